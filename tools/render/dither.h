// SPDX-License-Identifier: GPL-3.0-or-later
// Integer output: samples rounded to the nearest step of the output's word length, with
// TPDF dither (two uniform values of ±½ step summed: triangular over ±1 step) unless it is
// off, and clipped at full scale. The dither comes from a seeded generator, one stream per
// channel, so the same input gives the same bytes on every run. A stretch given to convert()
// whose samples all sit on steps already passes unchanged: digital silence stays silent, and
// a 16-bit source at unity comes back bit for bit.
#pragma once

#include <cstdint>

namespace Ombrel {

class Quantizer
{
public:
	/** bits: 16 or 24; dither: TPDF on, else plain rounding. */
	Quantizer (int bits, bool dither, int channels);

	/** Interleaved samples (full scale ±1) to integers left-aligned in 32 bits, as
	    libsndfile's sf_writef_int takes them: a 16-bit step is 65536. */
	void convert (const double* in, int32_t* out, int frames);
	void convert (const float* in, int32_t* out, int frames);

private:
	template <typename Sample>
	void run (const Sample* in, int32_t* out, int frames);
	double next (int channel);

	double scale; // steps per unit
	int32_t low, high;
	int shift;
	bool dither;
	int channels;
	uint64_t state[2];
};

} // namespace Ombrel
