// SPDX-License-Identifier: GPL-3.0-or-later
// The ducker's gain curve: runs that lie wholly below the threshold or beyond the knee take
// a constant, and that constant must be what the series gives for each level, bit for bit,
// also for levels a hair past the bounds where the short cut starts.
#include "ducker_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using Ombrel::DuckerCurve;

namespace {

/** The gain by the formula: 10^(t * amount / 20), t = (dB(level) - threshold) / 6 in [0, 1]. */
double formulaGain (double level, double amountDb, double thresholdDb)
{
	const double db = 20 * std::log10 (std::max (level, 1e-9));
	const double t = std::clamp ((db - thresholdDb) / 6, 0.0, 1.0);
	return std::pow (10.0, t * amountDb / 20);
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

} // namespace

TEST (DuckerCurve, RunsOutsideTheKneeGiveTheSeriesGainBitForBit)
{
	struct Setting
	{
		double amountDb, thresholdDb;
	};
	const Setting settings[] = {{-0.02, -30}, {-6, -30}, {-15, -60}, {-40, -30}, {-40, 0}, {-23.7, -17.3}};
	for (const Setting& c : settings)
	{
		const DuckerCurve curve (c.amountDb, c.thresholdDb);
		const double quiet = std::pow (10.0, c.thresholdDb / 20);
		const double loud = std::pow (10.0, (c.thresholdDb + 6) / 20);
		// Each run: wholly quiet, wholly loud, straddling; levels on both sides of the point
		// where the short cut begins (1e-6 relative past the knee's ends).
		const std::vector<std::vector<double>> runs = {
		    {0.0, 1e-12, 1e-9, quiet * 0.5, quiet * (1 - 2e-6), quiet * (1 - 1.0000001e-6)},
		    {loud * (1 + 1.0000001e-6), loud * (1 + 2e-6), loud * 2, 1.0, 1e10},
		    {quiet * (1 - 2e-6), loud * (1 + 2e-6), 1e10},
		    {quiet * (1 - 2e-7), quiet, quiet * 1.5, loud * 0.9, loud, loud * (1 + 2e-7)},
		    {std::sqrt (quiet * loud)},
		};
		for (size_t r = 0; r < runs.size (); ++r)
		{
			const std::vector<double>& levels = runs[r];
			const int n = static_cast<int> (levels.size ());
			std::vector<double> gains (levels.size ());
			curve.gains (levels.data (), gains.data (), n);
			for (int i = 0; i < n; ++i)
			{
				const std::string where = "amount " + std::to_string (c.amountDb) + ", threshold " +
				                          std::to_string (c.thresholdDb) + ", run " + std::to_string (r) +
				                          ", level " + std::to_string (levels[i]);
				double series = 0;
				curve.gainsLoop (&levels[i], &series, 1);
				EXPECT_TRUE (sameBits (gains[i], series)) << where << ": " << gains[i] << " vs " << series;
				EXPECT_NEAR (gains[i], formulaGain (levels[i], c.amountDb, c.thresholdDb), 1e-14) << where;
			}
		}
	}
}
