// SPDX-License-Identifier: GPL-3.0-or-later
// A literal, sample-by-sample transcription of the effect's signal chain, without any
// of the processor's shortcuts, to check the processor's results against.
#pragma once

#include <vector>

namespace OmbrelTest {

struct ReferenceChain
{
	double sampleRate = 48000.0;
	double gain = 1, panL = 1, panR = 1, width = 1, mono = 0, polL = 1, polR = 1;
	double env = 0, duckGain = 1;
	float holdL = 0, holdR = 0;
	float meterL = 0, meterR = 0, duckMeter = 1;

	/** The state that activation sets for the parameter values p. */
	void activate (const double p[12]);

	/**
	 * One block: in/out are channel-major (in[c][j]); side may be empty.
	 * Output is computed in double and handed back unrounded.
	 */
	void process (const double p[12], const std::vector<std::vector<double>>& in,
	              std::vector<std::vector<double>>& out,
	              const std::vector<std::vector<double>>& side, bool roundTo32);
};

} // namespace OmbrelTest
