// SPDX-License-Identifier: GPL-3.0-or-later
#include "dither.h"

#include <cmath>

namespace Ombrel {

namespace {

// splitmix64: a small, fast generator whose streams need only a seed.
inline uint64_t splitmix (uint64_t& s)
{
	uint64_t z = (s += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

} // namespace

Quantizer::Quantizer (int bits, bool dither, int channels)
: scale (std::ldexp (1.0, bits - 1)), low (-(int32_t (1) << (bits - 1))), high ((int32_t (1) << (bits - 1)) - 1),
  shift (32 - bits), dither (dither), channels (channels), state {0x6f6d6272656c3031ull, 0x6f6d6272656c3032ull}
{
}

double Quantizer::next (int channel)
{
	// Two uniform values in [-½, ½) from one 64-bit draw: 32 bits each.
	const uint64_t r = splitmix (state[channel & 1]);
	const double a = static_cast<double> (static_cast<uint32_t> (r)) * (1.0 / 4294967296.0);
	const double b = static_cast<double> (static_cast<uint32_t> (r >> 32)) * (1.0 / 4294967296.0);
	return a - b; // triangular over (-1, 1) steps, mean 0
}

template <typename Sample>
void Quantizer::run (const Sample* in, int32_t* out, int frames)
{
	const int n = frames * channels;
	// A stretch whose samples all sit on steps already (digital silence, a source of this
	// word length at unity) stays exact; any other is dithered throughout.
	bool onSteps = true;
	for (int k = 0; k < n && onSteps; ++k)
	{
		const double v = static_cast<double> (in[k]) * scale;
		onSteps = v == std::nearbyint (v);
	}
	const bool dithered = dither && !onSteps;
	for (int k = 0; k < n; ++k)
	{
		double v = static_cast<double> (in[k]) * scale;
		if (dithered)
			v += next (k % channels);
		// Round to nearest (ties away from zero do not matter under dither); NaN counts as 0.
		double r = std::nearbyint (v);
		r = r < low ? low : r > high ? high : r == r ? r : 0.0;
		out[k] = static_cast<int32_t> (static_cast<uint32_t> (static_cast<int32_t> (r)) << shift);
	}
}

void Quantizer::convert (const double* in, int32_t* out, int frames) { run (in, out, frames); }
void Quantizer::convert (const float* in, int32_t* out, int frames) { run (in, out, frames); }

} // namespace Ombrel
