// ombrel-lv2-ttl <bundle folder> <DSP binary name> <UI binary name>: writes the bundle's
// Turtle files at build time.
#include "lv2_ttl.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
	if (argc != 4)
	{
		std::fprintf (stderr, "usage: ombrel-lv2-ttl <bundle folder> <DSP binary> <UI binary>\n");
		return 2;
	}
	const std::string dir = argv[1];
	const std::pair<const char*, std::string> files[] = {
	    {"manifest.ttl", Ombrel::Lv2::manifestTtl (argv[2], argv[3])},
	    {"ombrel.ttl", Ombrel::Lv2::pluginTtl ()},
	    {"presets.ttl", Ombrel::Lv2::presetsTtl ()},
	};
	for (const auto& [name, text] : files)
	{
		std::ofstream out (dir + "/" + name, std::ios::binary);
		out << text;
		if (!out.flush ())
		{
			std::fprintf (stderr, "ombrel-lv2-ttl: cannot write %s/%s\n", dir.c_str (), name);
			return 1;
		}
	}
	return 0;
}
