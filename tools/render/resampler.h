// SPDX-License-Identifier: GPL-3.0-or-later
// A stream of interleaved samples from one rate to another, by libsoxr at its very high
// quality (linear phase, its own delay taken out: a sample at time t comes out at t).
#pragma once

#include <vector>

struct soxr;

namespace Ombrel {

class Resampler
{
public:
	Resampler (int fromRate, int toRate, int channels);
	~Resampler ();
	Resampler (const Resampler&) = delete;
	Resampler& operator= (const Resampler&) = delete;

	/** Takes count interleaved frames and appends what comes out to out. */
	void process (const double* frames, int count, std::vector<double>& out);
	/** Appends the rest after the last input. */
	void finish (std::vector<double>& out);

private:
	void run (const double* frames, int count, std::vector<double>& out);

	soxr* state = nullptr;
	int channels;
	double ratio;
};

} // namespace Ombrel
