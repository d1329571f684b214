// SPDX-License-Identifier: GPL-3.0-or-later
#include "loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace Ombrel {

namespace {

// Measures loudness with a libebur128 state held behind an untyped pointer. The constructor picks
// the measuring modes, add() feeds interleaved frames, and the readers query what has gathered so
// far without resetting it. A refused query or a non-finite answer becomes -inf or 0 instead of an
// error. loudnessGain() is separate arithmetic on two such readings.
ebur128_state* meterOf (void* p) { return static_cast<ebur128_state*> (p); }

} // namespace

// A reading left out of what stays callable: range() then gives 0 and truePeak() -inf.
LoudnessMeter::LoudnessMeter (int channels, int sampleRate, What what)
: state (ebur128_init (static_cast<unsigned> (channels), static_cast<unsigned long> (sampleRate),
                       EBUR128_MODE_I | (what.range ? EBUR128_MODE_LRA : 0) |
                           (what.truePeak ? EBUR128_MODE_TRUE_PEAK : 0) | (what.shortTerm ? EBUR128_MODE_S : 0))),
  channels (channels)
{
	if (!state)
		throw std::bad_alloc ();
}

LoudnessMeter::~LoudnessMeter ()
{
	// ebur128_destroy wants the address of a typed pointer, which it nulls, so it gets a local
	// copy.
	ebur128_state* s = meterOf (state);
	ebur128_destroy (&s);
}

void LoudnessMeter::add (const float* frames, int count)
{
	ebur128_add_frames_float (meterOf (state), frames, static_cast<size_t> (count));
}

void LoudnessMeter::add (const double* frames, int count)
{
	ebur128_add_frames_double (meterOf (state), frames, static_cast<size_t> (count));
}

double LoudnessMeter::integrated () const
{
	double lufs = -HUGE_VAL;
	if (ebur128_loudness_global (meterOf (state), &lufs) != EBUR128_SUCCESS || !std::isfinite (lufs))
		return -HUGE_VAL;
	return lufs;
}

bool LoudnessMeter::measured () const
{
	return std::isfinite (integrated ());
}

double LoudnessMeter::range () const
{
	double lu = 0.0;
	if (ebur128_loudness_range (meterOf (state), &lu) != EBUR128_SUCCESS || !std::isfinite (lu))
		return 0.0;
	return lu;
}

double LoudnessMeter::truePeak () const
{
	// The largest linear peak is kept and converted once at the end: 1.0 gives 0 dBTP, 0.5 about
	// -6.02.
	double peak = 0.0;
	for (int c = 0; c < channels; ++c)
	{
		double p = 0.0;
		if (ebur128_true_peak (meterOf (state), static_cast<unsigned> (c), &p) == EBUR128_SUCCESS)
			peak = std::max (peak, p);
	}
	return peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
}

double LoudnessMeter::shortTerm () const
{
	double lufs = -HUGE_VAL;
	if (ebur128_loudness_shortterm (meterOf (state), &lufs) != EBUR128_SUCCESS || !std::isfinite (lufs))
		return -HUGE_VAL;
	return lufs;
}

LoudnessGain loudnessGain (double integratedLufs, double truePeakDbtp, double targetLufs, double ceilingDbtp)
{
	// For -23 LUFS with a peak of -3 dBTP, target -14 and ceiling -1, the wish is 9 dB but the
	// headroom 2, so the gain is 2 and the shortfall 7. Headroom can be negative and then lowers
	// the level. integratedLufs must be finite, or the gain is not.
	LoudnessGain g;
	g.gainDb = targetLufs - integratedLufs;
	const double headroom = ceilingDbtp - truePeakDbtp;
	if (g.gainDb > headroom)
	{
		g.shortfallDb = g.gainDb - headroom;
		g.gainDb = headroom;
	}
	return g;
}

} // namespace Ombrel
