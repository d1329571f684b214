// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OmbrelTest {

namespace {

/** Zero for a subnormal x (of the type the value is delivered in), x otherwise. */
template <typename T>
T flushSubnormal (T x)
{
	// min is the smallest normal number, not the most negative one. NaN fails the comparison and
	// is passed on.
	return std::fabs (x) < std::numeric_limits<T>::min () ? T (0) : x;
}

} // namespace

// Puts each smoother on its target, so the first block does not glide. The formulas must stay
// equal to those for the targets in process. The meter holds are left alone.
void ReferenceChain::activate (const double p[12])
{
	gain = p[0] <= 0 ? 0 : std::pow (10.0, (p[0] * 72 - 60) / 20);
	const double x = (p[2] + p[2]) - 1;
	panL = x > 0 ? 1 - x : 1;
	panR = x < 0 ? 1 + x : 1;
	width = flushSubnormal (p[3] + p[3]);
	mono = p[4] > 0.5 ? 1 : 0;
	polL = p[6] > 0.5 ? -1 : 1;
	polR = p[7] > 0.5 ? -1 : 1;
	env = 0;
	duckGain = 1;
}

// Works out the targets once per block, then moves each smoother one step per sample before it is
// used, so a change already acts on the first sample. Smoothers, envelope and meter holds live in
// the members and carry over to the next block.
void ReferenceChain::process (const double p[12], const std::vector<std::vector<double>>& in,
                              std::vector<std::vector<double>>& out,
                              const std::vector<std::vector<double>>& side, bool roundTo32)
{
	const int channels = static_cast<int> (in.size ());
	const int n = channels ? static_cast<int> (in[0].size ()) : 0;
	const bool bypassed = p[1] > 0.5;
	const double x = (p[2] + p[2]) - 1;
	const double tGain = bypassed ? 1 : p[0] <= 0 ? 0 : std::pow (10.0, (p[0] * 72 - 60) / 20);
	const double tPanL = bypassed ? 1 : x > 0 ? 1 - x : 1;
	const double tPanR = bypassed ? 1 : x < 0 ? 1 + x : 1;
	const double tWidth = bypassed ? 1 : flushSubnormal (p[3] + p[3]);
	const double tMono = bypassed ? 0 : p[4] > 0.5 ? 1 : 0;
	const double tPolL = bypassed ? 1 : p[6] > 0.5 ? -1 : 1;
	const double tPolR = bypassed ? 1 : p[7] > 0.5 ? -1 : 1;
	const bool swap = !bypassed && p[5] > 0.5 && channels == 2;
	const double amount = p[9] * (-40);
	const double threshold = p[10] * 60 - 60;
	const bool duck = !bypassed && !side.empty () && amount < -0.01;
	// Cubic in the parameter: 0.3 gives 270 ms and 1 gives 10 s.
	const double glide = p[8] * ((10000 * p[8]) * p[8]);
	// Dividing by 4.6 makes the given time the point where about 1 % is left, as e^-4.6 is 0.01.
	// Times below 10 ms count as 10 ms.
	const double tau = glide > 10 ? glide / 4.6 : 2.173913043478261;
	const double gainCoef = std::exp (-1 / (tau * 0.001 * sampleRate));
	const double smoothCoef = std::exp (-1 / (sampleRate * 0.0021739130434782613));
	const double attack = std::exp (-1 / (sampleRate * 0.005));
	const double release = std::exp (-1 / ((p[11] * (1980 * p[11]) + 20) / 4.6 * 0.001 * sampleRate));
	const double duckCoef = std::exp (-1 / (0.002 * sampleRate));
	const float decay = static_cast<float> (std::exp (-n / (0.3 * sampleRate)));

	// Rounded to the delivered sample type, then a subnormal result flushed to zero.
	auto round = [roundTo32] (double v) {
		return roundTo32 ? static_cast<double> (flushSubnormal (static_cast<float> (v))) : flushSubnormal (v);
	};
	float peakL = 0, peakR = 0;
	double minDuck = 1;
	out.assign (static_cast<size_t> (channels), std::vector<double> (static_cast<size_t> (n), 0.0));
	for (int j = 0; j < n; ++j)
	{
		// While the ducker is off, the envelope keeps its last value and the duck gain glides back
		// to 1.
		double g = 1;
		if (duck)
		{
			double e = 0;
			for (const auto& s : side)
			{
				const double m = std::fabs (s[static_cast<size_t> (j)]);
				if (std::isfinite (m)) // a non-finite sample counts as silence
					e = std::max (e, m);
			}
			const double k = env < e ? attack : release;
			env = (env - e) * k + e;
			// The floor keeps log10 away from zero, where it would give minus infinity.
			const double level = env > 1e-9 ? 20 * std::log10 (env) : -180;
			// With a threshold of -30 dB and an amount of -40 dB, a level of -27 dB gives t = 0.5,
			// so -20 dB and g = 0.1.
			const double t = std::min (1.0, std::max (0.0, (level - threshold) / 6));
			g = std::pow (10.0, t * amount / 20);
		}
		gain = (gain - tGain) * gainCoef + tGain;
		panL = (panL - tPanL) * smoothCoef + tPanL;
		panR = (panR - tPanR) * smoothCoef + tPanR;
		width = (width - tWidth) * smoothCoef + tWidth;
		mono = (mono - tMono) * smoothCoef + tMono;
		polL = (polL - tPolL) * smoothCoef + tPolL;
		polR = (polR - tPolR) * smoothCoef + tPolR;
		duckGain = (duckGain - g) * duckCoef + g;
		const double G = gain * duckGain;
		const auto sj = static_cast<size_t> (j);
		if (channels == 1)
		{
			out[0][sj] = round (G * (in[0][sj] * polL));
			const float m = std::fabs (static_cast<float> (out[0][sj]));
			peakL = std::max (peakL, m);
			peakR = std::max (peakR, m);
		}
		else if (channels == 2)
		{
			// Swap comes before polarity, so each inversion acts on the signal routed to its side.
			const double a = swap ? in[1][sj] : in[0][sj];
			const double b = swap ? in[0][sj] : in[1][sj];
			const double l = a * polL, r = b * polR;
			const double M = (l + r) * 0.5, S = (l - r) * 0.5 * width;
			const double L2 = M + S, R2 = M - S, avg = (L2 + R2) * 0.5;
			// At mono 0 this is the channel itself, at 1 the average, and in between a blend, so
			// the switch does not click.
			out[0][sj] = round ((G * panL) * (L2 + mono * (avg - L2)));
			out[1][sj] = round ((G * panR) * (R2 + mono * (avg - R2)));
			peakL = std::max (peakL, std::fabs (static_cast<float> (out[0][sj])));
			peakR = std::max (peakR, std::fabs (static_cast<float> (out[1][sj])));
		}
		minDuck = std::min (minDuck, duckGain);
	}
	// The hold falls by the decay of the whole block and jumps up to any higher peak.
	holdL = flushSubnormal (std::max (holdL * decay, peakL));
	holdR = flushSubnormal (std::max (holdR * decay, peakR));
	meterL = holdL;
	meterR = holdR;
	duckMeter = static_cast<float> (minDuck);
}

} // namespace OmbrelTest
