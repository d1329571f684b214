// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <cstdarg>
#include <cstdio>

namespace OmbrelJuceHost {

// Prints results as they come and keeps the pass and fail counts. Each line is flushed at once, so
// it is already out if the plug-in later crashes the process.
bool Report::check (bool ok, const std::string& name, const std::string& detail)
{
	if (ok)
	{
		++numPassed;
		std::printf ("[  OK  ] %s\n", name.c_str ());
	}
	else
	{
		++numFailed;
		std::printf ("[FAILED] %s%s%s\n", name.c_str (), detail.empty () ? "" : ": ", detail.c_str ());
	}
	std::fflush (stdout);
	return ok;
}

void Report::note (const std::string& line)
{
	std::printf ("         %s\n", line.c_str ());
	std::fflush (stdout);
}

void Report::printSummary () const
{
	std::printf ("%d passed, %d failed\n", numPassed, numFailed);
	std::fflush (stdout);
}

std::string format (const char* fmt, ...)
{
	// Longer text is cut to 1023 characters, leaving room for the terminator.
	char text[1024];
	va_list args;
	va_start (args, fmt);
	std::vsnprintf (text, sizeof (text), fmt, args);
	va_end (args);
	return text;
}

} // namespace OmbrelJuceHost
