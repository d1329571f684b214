// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of ombrel-render, parsed without touching the effect.
#pragma once

#include <string>
#include <vector>

namespace Ombrel {

struct RenderArgs
{
	struct Setting
	{
		std::string option; // as given, for messages
		std::string name;   // parameter title or ID
		std::string value;  // in the parameter's display units
	};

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
	int jobs = 0;            // 0: one per core
	bool doublePrecision = false;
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
