// SPDX-License-Identifier: GPL-3.0-or-later
// The ducker's gain as a function of the detector level, computed for a whole run of
// samples at once. The loops here have no branches, calls or table look-ups, so the
// compiler turns them into vector code; log2 and exp2 are evaluated by short series
// accurate to a few units in the last place, which keeps each gain within 1e-14 of
// 10^(t * amount / 20) with t = (20 log10(level) - threshold) / 6 clamped to [0, 1].
#pragma once

#include <cstdint>
#include <cstring>

namespace Ombrel {

class DuckerCurve
{
public:
	/** amountDb: 0 down to -40 dB; thresholdDb: -60 to 0 dB. */
	DuckerCurve (double amountDb, double thresholdDb)
	{
		// g = 2^u with u = slope * log2(level) + offset, clamped to [deepest, 0].
		slope = amountDb / 6;
		offset = -kLog2Of10 * amountDb * thresholdDb / 120;
		deepest = kLog2Of10 * amountDb / 20;
		// Outside the knee the gain is a constant: none at or below the threshold, the
		// deepest from 6 dB above it. The bounds keep a margin of 1e-6 relative, far beyond
		// the series' error, so that a level past them gives the same bits by either way.
		quietBelow = exp2Small (kLog2Of10 * thresholdDb / 20) * (1 - 1e-6);
		loudAbove = exp2Small (kLog2Of10 * (thresholdDb + 6) / 20) * (1 + 1e-6);
		deepestGain = exp2Small (deepest < 0.0 ? deepest : 0.0);
	}

	/** gains[i] = the ducker gain for detector level levels[i], for i in [0, count). A run
	    that lies wholly below the threshold or wholly beyond the knee (most runs: the
	    sidechain is mostly quiet or mostly loud) takes its constant gain without the series;
	    returns true then (and for count 0), false when the gains came from the series. */
	bool gains (const double* levels, double* gains, int count) const;

	/** The loop of gains, inlined into one build per instruction set. */
	[[gnu::always_inline]] inline void gainsLoop (const double* levels, double* gains, int count) const
	{
		const double a = slope, b = offset, lowest = deepest; // locals: no aliasing with gains
		for (int i = 0; i < count; ++i)
		{
			// A level of 1e-9 or less counts as -180 dB: below every threshold, so u
			// comes out positive and the clamp gives no reduction, as it should.
			const double level = levels[i] > 1e-9 ? levels[i] : 1e-9;
			double u = a * log2Normal (level) + b;
			u = u < lowest ? lowest : u;
			u = u > 0.0 ? 0.0 : u;
			gains[i] = exp2Small (u);
		}
	}

	/** log2 of a positive normal number. */
	[[gnu::always_inline]] static inline double log2Normal (double x)
	{
		const uint64_t bits = toBits (x);
		// Exponent field as a double, without an integer-to-double conversion.
		const double exponent = fromBits (0x4330000000000000ull | (bits >> 52)) - 0x1p52 - 1023;
		double m = fromBits ((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull); // [1, 2)
		const double half = m * 0.5;
		const double next = exponent + 1;
		const double e = m > kSqrt2 ? next : exponent;
		m = m > kSqrt2 ? half : m; // [sqrt(1/2), sqrt(2))
		// ln(m) = 2 atanh(s) = 2 (s + s^3/3 + ... + s^19/19), |s| < 0.172: the next term
		// is below 1e-16. Estrin's scheme keeps the chain of dependent operations short.
		const double s = (m - 1) / (m + 1);
		const double z = s * s;
		const double z2 = z * z;
		const double z4 = z2 * z2;
		const double z8 = z4 * z4;
		const double q0 = (1.0 + z * (1.0 / 3)) + z2 * (1.0 / 5 + z * (1.0 / 7));
		const double q1 = (1.0 / 9 + z * (1.0 / 11)) + z2 * (1.0 / 13 + z * (1.0 / 15));
		const double q2 = 1.0 / 17 + z * (1.0 / 19);
		const double p = (q0 + z4 * q1) + z8 * q2;
		return e + (s + s) * p * kLog2OfE;
	}

	/** 2^u for u in [-1000, 1000]. */
	[[gnu::always_inline]] static inline double exp2Small (double u)
	{
		// Adding 1.5 * 2^52 rounds u to an integer n held in the low mantissa bits.
		const double shifted = u + 0x1.8p52;
		const double n = shifted - 0x1.8p52;
		const double y = (u - n) * kLn2; // |y| <= ln(2) / 2
		// e^y to y^12/12!: the next term is below 1e-15 relative. Estrin's scheme again.
		const double y2 = y * y;
		const double y4 = y2 * y2;
		const double y8 = y4 * y4;
		const double r0 = (1.0 + y) + y2 * (1.0 / 2 + y * (1.0 / 6));
		const double r1 = (1.0 / 24 + y * (1.0 / 120)) + y2 * (1.0 / 720 + y * (1.0 / 5040));
		const double r2 = (1.0 / 40320 + y * (1.0 / 362880)) + y2 * (1.0 / 3628800 + y * (1.0 / 39916800));
		const double r3 = 1.0 / 479001600;
		const double p = (r0 + y4 * r1) + y8 * (r2 + y4 * r3);
		// 2^n from the low bits of the shifted value: the biased exponent n + 1023.
		const double scale = fromBits ((toBits (shifted) + 1023) << 52);
		return p * scale;
	}

private:
	static constexpr double kLog2Of10 = 3.321928094887362347870319429489390175864831393;
	static constexpr double kLog2OfE = 1.442695040888963407359924681001892137426645954;
	static constexpr double kLn2 = 0.693147180559945309417232121458176568075500134;
	static constexpr double kSqrt2 = 1.414213562373095048801688724209698078569671875;

	[[gnu::always_inline]] static inline uint64_t toBits (double x)
	{
		uint64_t b;
		std::memcpy (&b, &x, sizeof b);
		return b;
	}
	[[gnu::always_inline]] static inline double fromBits (uint64_t b)
	{
		double x;
		std::memcpy (&x, &b, sizeof x);
		return x;
	}

	double slope, offset, deepest;
	double quietBelow, loudAbove, deepestGain;
};

} // namespace Ombrel
