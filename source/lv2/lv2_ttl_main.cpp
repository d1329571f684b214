// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-lv2-ttl <bundle folder> <DSP binary name> <UI binary name> <preset table>: writes
// the bundle's Turtle files at build time.
#include "lv2_ttl.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Reads the preset table, builds all three documents in memory and then writes them to the bundle
// folder. Nothing is written before the whole table has been read, so a bad table leaves the
// folder as it was. It returns 2 for wrong arguments, 1 when reading or writing fails and 0 on
// success.
int main (int argc, char** argv)
{
	if (argc != 5)
	{
		std::fprintf (stderr, "usage: ombrel-lv2-ttl <bundle folder> <DSP binary> <UI binary> <preset table>\n");
		return 2;
	}
	std::ifstream table (argv[4], std::ios::binary);
	std::stringstream text;
	text << table.rdbuf ();
	std::vector<Ombrel::Lv2::Preset> presets;
	std::string error;
	if (!table || !Ombrel::Lv2::readPresetTable (text.str (), presets, error))
	{
		std::fprintf (stderr, "ombrel-lv2-ttl: %s: %s\n", argv[4], table ? error.c_str () : "cannot read it");
		return 1;
	}
	const std::string dir = argv[1];
	const std::pair<const char*, std::string> files[] = {
	    {"manifest.ttl", Ombrel::Lv2::manifestTtl (argv[2], argv[3], presets)},
	    {"ombrel.ttl", Ombrel::Lv2::pluginTtl ()},
	    {"presets.ttl", Ombrel::Lv2::presetsTtl (presets)},
	};
	for (const auto& [name, ttl] : files)
	{
		std::ofstream out (dir + "/" + name, std::ios::binary);
		out << ttl;
		// Flushing here brings out a failed open or a full disk while it can still be reported;
		// the destructor would drop the error.
		if (!out.flush ())
		{
			std::fprintf (stderr, "ombrel-lv2-ttl: cannot write %s/%s\n", dir.c_str (), name);
			return 1;
		}
	}
	return 0;
}
