// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the face snapshot tool, parsed without touching the effect.
#pragma once

#include <string>
#include <vector>

namespace Ombrel {

struct SnapshotArgs
{
	struct Setting
	{
		std::string name;  // parameter ID or title
		std::string value; // in the parameter's display units
	};

	std::string outPath;
	std::vector<Setting> settings; // in command-line order
	bool hasMeters = false;
	// Linear, as the audio thread publishes them: peaks (1 = full scale) and the ducker's gain.
	float meterL = 0.0f;
	float meterR = 0.0f;
	float duckMeter = 1.0f;
	double scale = 1.0; // content scale factor, 1 to 4
	// The ducking hint: the host named (--host), or where the sidechain comes from
	// (--sidechain); neither: "your host", as in a host that gives no name.
	enum class Hint { unknownHost, host, source } hint = Hint::unknownHost;
	std::string hintName;
	bool help = false;
	bool version = false;
	bool list = false;
};

/** Parses the arguments that follow the program name; false with a message in error. */
bool parseSnapshotArgs (const std::vector<std::string>& args, SnapshotArgs& out, std::string& error);

/** The text that --help prints. */
const char* snapshotUsage ();

} // namespace Ombrel
