// SPDX-License-Identifier: GPL-3.0-or-later
// Declarations shared by every source file of the module: the class identifier,
// the parameter IDs, the default values and the mapping functions.
#pragma once

#include "pluginterfaces/base/funknown.h"

namespace Ombrel {

// Fixed forever: hosts store it in their projects to find the effect again.
// Internal linkage on purpose: each source file builds its own copy at load time.
static const Steinberg::FUID kOmbrelUID (0x6F6D6272, 0x656C2D48, 0x6172766F, 0x792D5658);

/** Parameter IDs: the index of a parameter in paramValues, the state record and the editor. */
enum ParamId : int
{
	kGain = 0,
	kBypass = 1,
	kPan = 2,
	kWidth = 3,
	kMono = 4,
	kSwap = 5,
	kInvertL = 6,
	kInvertR = 7,
	kGlide = 8,
	kDuckAmount = 9,
	kDuckThreshold = 10,
	kDuckRelease = 11,
	kNumParams = 12
};

/** Default normalized value of each parameter, indexed by ID. */
extern const double kDefaultValues[kNumParams];

// Normalized value (0..1) to plain value; evaluated exactly as written, without clamping.
double gainDb (double x);        // -60 .. 12 dB
double panValue (double x);      // -1 (left) .. 1 (right)
double widthValue (double x);    // side factor 0 .. 2
double glideMs (double x);       // 0 .. 10000 ms, cubic
double duckAmountDb (double x);  // 0 .. -40 dB
double duckThreshDb (double x);  // -60 .. 0 dB
double duckReleaseMs (double x); // 20 .. 2000 ms, quadratic

} // namespace Ombrel
