// SPDX-License-Identifier: GPL-3.0-or-later
#include "ducker_curve.h"

namespace Ombrel {

// Processors with AVX2 run the loop four gains at a time. Both builds do the same IEEE
// operations in the same order (no fused multiply-add), so they give the same bits.
// Not on Windows: MinGW-w64 cannot keep 32-byte stack slots aligned.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define OMBREL_DUCKER_AVX2 1

namespace {

bool detectAvx2 ()
{
	__builtin_cpu_init ();
	return __builtin_cpu_supports ("avx2");
}

// Decided once when the module loads, never on the audio thread.
const bool hasAvx2 = detectAvx2 ();

} // namespace

[[gnu::target ("avx2")]] static void gainsAvx2 (const DuckerCurve& curve, const double* levels,
                                                double* gains, int count)
{
	curve.gainsLoop (levels, gains, count);
}
#endif

bool DuckerCurve::gains (const double* levels, double* gains, int count) const
{
	// Counts rather than early exits, so that the scan is vector code too. A NaN level
	// counts as neither and goes through the series, as before.
	int quiet = 0;
	int loud = 0;
	for (int i = 0; i < count; ++i)
	{
		quiet += levels[i] <= quietBelow;
		loud += levels[i] >= loudAbove;
	}
	if (quiet == count || loud == count)
	{
		const double g = quiet == count ? 1.0 : deepestGain;
		for (int i = 0; i < count; ++i)
			gains[i] = g;
		return true;
	}
#ifdef OMBREL_DUCKER_AVX2
	if (hasAvx2)
	{
		gainsAvx2 (*this, levels, gains, count);
		return false;
	}
#endif
	gainsLoop (levels, gains, count);
	return false;
}

} // namespace Ombrel
