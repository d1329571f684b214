// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target over every file of its corpus folders, as the ordinary test run's
// regression test: what fuzzing once found keeps being checked without the fuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

int main (int argc, char** argv)
{
	namespace fs = std::filesystem;
	std::vector<fs::path> files;
	for (int i = 1; i < argc; ++i)
	{
		const fs::path path (argv[i]);
		std::error_code error;
		if (fs::is_directory (path, error))
		{
			for (const auto& entry : fs::directory_iterator (path))
				if (entry.is_regular_file ())
					files.push_back (entry.path ());
		}
		else if (fs::is_regular_file (path, error))
			files.push_back (path);
		else
		{
			std::fprintf (stderr, "no such corpus: %s\n", argv[i]);
			return 2;
		}
	}
	if (files.empty ())
	{
		std::fprintf (stderr, "usage: %s <corpus folder or file>...  (found no input)\n", argv[0]);
		return 2;
	}
	std::sort (files.begin (), files.end ());
	for (const fs::path& file : files)
	{
		std::ifstream in (file, std::ios::binary);
		const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char> ());
		std::fprintf (stderr, "%s (%zu bytes)\n", file.filename ().string ().c_str (), bytes.size ());
		// A copy of its own, so that a read past the end is one (under AddressSanitizer).
		std::vector<uint8_t> data (bytes.begin (), bytes.end ());
		LLVMFuzzerTestOneInput (data.empty () ? nullptr : data.data (), data.size ());
	}
	std::printf ("%zu inputs replayed\n", files.size ());
	return 0;
}
