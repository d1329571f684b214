// SPDX-License-Identifier: GPL-3.0-or-later
// Remembers per-block values that cost transcendental functions, so that blocks whose
// inputs did not change reuse them: the same inputs give the same bits.
#pragma once

#include <limits>

namespace Ombrel {

class CoefficientMemo
{
public:
	/** f() for the inputs (x, y), computed again only when they differ from last time. */
	template <typename F>
	double get (double x, double y, F f)
	{
		if (x != lastX || y != lastY) // a NaN input never matches: computed every time
		{
			lastX = x;
			lastY = y;
			value = f ();
		}
		return value;
	}

private:
	double lastX = std::numeric_limits<double>::quiet_NaN ();
	double lastY = std::numeric_limits<double>::quiet_NaN ();
	double value = 0.0;
};

/** The memos of the signal chain's per-block values. */
struct ChainMemos
{
	CoefficientMemo gain, gainCoef, smoothCoef, attackCoef, releaseCoef, duckGainCoef, meterDecay;
};

} // namespace Ombrel
