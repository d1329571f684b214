// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 face of the effect: its URIs, its ports in index order, and the conversions
// between a control port's value in display units and the parameter's normalized value.
// The Turtle files, the DSP entry and the UI entry all read this one table.
#pragma once

#include "ombrel.h"

#include <cstdint>

namespace Ombrel::Lv2 {

// Fixed forever: hosts store them in their sessions.
inline constexpr const char* kPluginUri = "https://www.harvoy.com/plugins/ombrel";
inline constexpr const char* kUiUri = "https://www.harvoy.com/plugins/ombrel#ui";

/** Port indexes. Audio first: lv2apply feeds a file's channels to the audio inputs in
    index order. */
enum PortIndex : uint32_t
{
	kInL = 0,
	kInR,
	kSideL,
	kSideR,
	kOutL,
	kOutR,
	kFirstControl, // the twelve control inputs follow, one per parameter
	kLevelL = kFirstControl + kNumParams,
	kLevelR,
	kDucking,
	kNumPorts
};

enum class PortKind
{
	audioIn,
	sidechainIn,
	audioOut,
	controlIn,
	controlOut
};

/** How a control input's display value maps onto its parameter. */
enum class Curve
{
	linear,    // the parameter's own linear mapping, inverted exactly
	cubic,     // Glide
	quadratic, // Duck Release
	toggle,    // off at 0 and below, on above
	enabled,   // the inverse of Bypass
	none       // not a control input
};

struct ScalePoint
{
	float value;
	const char* label;
};

struct Port
{
	const char* symbol;
	const char* name;
	PortKind kind;
	int param; // ParamId of a control input, -1 otherwise
	Curve curve;
	float minimum;
	float maximum;
	float defaultValue;
	const char* unit; // units: local name ("db", "ms", "pc"), or null
	bool logarithmic;
	ScalePoint points[3];
	const char* comment;
};

extern const Port kPorts[kNumPorts];

/** The control input port of a parameter. */
constexpr uint32_t portOfParam (int param) { return kFirstControl + static_cast<uint32_t> (param); }

/** A control input's value as its parameter's normalized value: a value beyond the range
    is taken as its nearest end, and the port's default value gives the parameter's default
    exactly. A non-finite value gives NaN, for the caller to keep the last good value. */
double toNormalized (uint32_t port, float value);

/** A parameter's normalized value in its control input's display units, within range. */
float fromNormalized (uint32_t port, double normalized);

/** The output readouts from the effect's meters (linear peak, linear ducker gain). */
float levelDb (float peak);    // dBFS, -60 for -60 dBFS and below (silence included); finite
float duckingDb (float gain);  // dB, 0 for none, down to -40
/** And back, for a face that shows them. */
float peakOfLevelDb (float db);
float gainOfDuckingDb (float db);

} // namespace Ombrel::Lv2
