// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of ombrel-render, parsed without touching the effect.
#pragma once

#include "option_reader.h"

#include <string>
#include <vector>

namespace Ombrel {

struct RenderArgs
{
	using Setting = SettingArg;

	std::vector<std::string> inputs;
	std::string output;      // -o: folder, or file for a single input
	std::string plugin;      // --plugin; empty: the default bundle
	std::string sidechain;
	std::string preset;      // --preset FILE or name in the preset folder
	std::string savePreset;
	std::string face;        // --face PNG
	std::string levels;      // --levels CSV
	std::vector<Setting> settings; // in command-line order
	int blockSize = 512;
	int bits = 0;            // 0: 32-bit float
	bool dither = true;      // --dither tpdf|none, for integer output
	bool mix = false;        // --mix [DB]: the sidechain added to the output
	double mixDb = 0.0;
	bool hasLoudness = false; // --loudness LUFS
	double loudness = -16.0;
	double truePeak = -1.0;  // --true-peak DBTP, the ceiling of --loudness
	bool hasTruePeak = false;
	int rate = 0;            // --rate HZ; 0: the input's rate
	std::string format;      // --format NAME; empty: by extension or the input's type
	int bitrate = 0;         // --bitrate KBPS for lossy outputs; 0: the format's default
	int jobs = 0;            // 0: one per core
	bool doublePrecision = false;
	bool quiet = false;      // -q: no summary
	bool list = false;
	bool presetFolder = false;
	bool help = false;
	bool version = false;
};

/** Parses the arguments after the program name; false with a one-line message in error. */
bool parseRenderArgs (const std::vector<std::string>& args, RenderArgs& out, std::string& error);

/** The text that --help prints. */
const char* renderUsage ();

} // namespace Ombrel
