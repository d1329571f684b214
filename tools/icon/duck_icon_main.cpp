// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck-icon SIZE FILE.png: writes ombrel-duck's icon at SIZE pixels (16 to 1024) as
// an RGBA PNG. The build runs it for the icon theme's sizes.
#include "duck_icon.h"
#include "png_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
	char* end = nullptr;
	const long size = argc == 3 ? std::strtol (argv[1], &end, 10) : 0;
	if (argc != 3 || *end != '\0' || size < 16 || size > 1024)
	{
		std::fputs ("usage: ombrel-duck-icon SIZE FILE.png (SIZE from 16 to 1024)\n", stderr);
		return 2;
	}
	const int pixels = static_cast<int> (size);
	std::string error;
	if (!Ombrel::writePngWithAlpha (argv[2], Ombrel::drawDuckIcon (pixels, 0x000000),
	                                Ombrel::drawDuckIcon (pixels, 0xFFFFFF), error))
	{
		std::fprintf (stderr, "ombrel-duck-icon: %s\n", error.c_str ());
		return 1;
	}
	return 0;
}
