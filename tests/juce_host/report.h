// SPDX-License-Identifier: GPL-3.0-or-later
// Results of the host's checks, printed one line each as they are made, and counted.
#pragma once

#include <string>

namespace OmbrelJuceHost {

class Report
{
public:
	/** Prints "[  OK  ] name" or "[FAILED] name: detail" and counts the result. */
	bool check (bool ok, const std::string& name, const std::string& detail = {});
	/** A line of information (parameter listings, measured figures) that is no check. */
	void note (const std::string& line);

	int passed () const { return numPassed; }
	int failed () const { return numFailed; }
	/** Prints "N passed, N failed". */
	void printSummary () const;

private:
	int numPassed = 0;
	int numFailed = 0;
};

/** printf-style formatting into a std::string. */
std::string format (const char* fmt, ...) __attribute__ ((format (printf, 1, 2)));

} // namespace OmbrelJuceHost
