// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of ombrel-duck, parsed without touching the effect or PipeWire.
#pragma once

#include "option_reader.h"

#include <string>
#include <vector>

namespace Ombrel {

struct DuckArgs
{
	using Setting = SettingArg;

	std::string name = "ombrel-duck"; // the sink's node.name
	std::string mic;                  // --mic: node name or id; empty: the default source
	std::string to;                   // --to: node name or id; empty: the default sink
	std::string preset;               // --preset FILE or name
	std::vector<Setting> settings;    // in command-line order
	bool list = false;
	bool meter = false;
	bool window = false;              // --window: the effect's face in a window of its own
	bool help = false;
	bool version = false;
};

/** Parses the arguments after the program name; false with a one-line message in error. */
bool parseDuckArgs (const std::vector<std::string>& args, DuckArgs& out, std::string& error);

/** The text that --help prints. */
const char* duckUsage ();

} // namespace Ombrel
