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
	}

	/** gains[i] = the ducker gain for detector level levels[i], for i in [0, count). */
	void gains (const double* levels, double* gains, int count) const
	{
		const double a = slope, b = offset, lowest = deepest; // locals: no aliasing with gains
		// Independent iterations side by side hide the latency of the series.
#pragma GCC unroll 4
		for (int i = 0; i < count; ++i)
		{
			const double level = levels[i];
			// Below 1e-9 the level counts as -180 dB: no reduction.
			double u = a * log2Normal (level > 1e-9 ? level : 1.0) + b;
			u = u < lowest ? lowest : u;
			u = u > 0.0 ? 0.0 : u;
			const double g = exp2Small (u);
			gains[i] = level > 1e-9 ? g : 1.0;
		}
	}

	/** log2 of a positive normal number. */
	static double log2Normal (double x)
	{
		const uint64_t bits = toBits (x);
		// Exponent field as a double, without an integer-to-double conversion.
		const double exponent = fromBits (0x4330000000000000ull | (bits >> 52)) - 0x1p52 - 1023;
		double m = fromBits ((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull); // [1, 2)
		const double half = m * 0.5;
		const double next = exponent + 1;
		const double e = m > kSqrt2 ? next : exponent;
		m = m > kSqrt2 ? half : m; // [sqrt(1/2), sqrt(2))
		// ln(m) = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), |s| < 0.172
		const double s = (m - 1) / (m + 1);
		const double s2 = s * s;
		double p = 1.0 / 23;
		p = p * s2 + 1.0 / 21;
		p = p * s2 + 1.0 / 19;
		p = p * s2 + 1.0 / 17;
		p = p * s2 + 1.0 / 15;
		p = p * s2 + 1.0 / 13;
		p = p * s2 + 1.0 / 11;
		p = p * s2 + 1.0 / 9;
		p = p * s2 + 1.0 / 7;
		p = p * s2 + 1.0 / 5;
		p = p * s2 + 1.0 / 3;
		p = p * s2 + 1.0;
		return e + (s + s) * p * kLog2OfE;
	}

	/** 2^u for u in [-1000, 1000]. */
	static double exp2Small (double u)
	{
		// Adding 1.5 * 2^52 rounds u to an integer n held in the low mantissa bits.
		const double shifted = u + 0x1.8p52;
		const double n = shifted - 0x1.8p52;
		const double y = (u - n) * kLn2; // |y| <= ln(2) / 2
		double p = 1.0 / 6227020800.0;    // 1/13!
		p = p * y + 1.0 / 479001600.0;
		p = p * y + 1.0 / 39916800.0;
		p = p * y + 1.0 / 3628800.0;
		p = p * y + 1.0 / 362880.0;
		p = p * y + 1.0 / 40320.0;
		p = p * y + 1.0 / 5040.0;
		p = p * y + 1.0 / 720.0;
		p = p * y + 1.0 / 120.0;
		p = p * y + 1.0 / 24.0;
		p = p * y + 1.0 / 6.0;
		p = p * y + 0.5;
		p = p * y + 1.0;
		p = p * y + 1.0;
		// 2^n from the low bits of the shifted value: the biased exponent n + 1023.
		const double scale = fromBits ((toBits (shifted) + 1023) << 52);
		return p * scale;
	}

private:
	static constexpr double kLog2Of10 = 3.321928094887362347870319429489390175864831393;
	static constexpr double kLog2OfE = 1.442695040888963407359924681001892137426645954;
	static constexpr double kLn2 = 0.693147180559945309417232121458176568075500134;
	static constexpr double kSqrt2 = 1.414213562373095048801688724209698078569671875;

	static uint64_t toBits (double x)
	{
		uint64_t b;
		std::memcpy (&b, &x, sizeof b);
		return b;
	}
	static double fromBits (uint64_t b)
	{
		double x;
		std::memcpy (&x, &b, sizeof x);
		return x;
	}

	double slope, offset, deepest;
};

} // namespace Ombrel
