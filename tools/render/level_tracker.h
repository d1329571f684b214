// SPDX-License-Identifier: GPL-3.0-or-later
// What the renderer measures on the audio it passes through the effect: peak levels of
// input and output, the ducker's gain, per 10 ms window for --levels, over the whole file
// for the summary, and the editor meters' readouts at the end for --face.
//
// The ducker's gain is measured against a reference: the same effect with the same
// settings but the ducker off. The ducker scales both channels by one gain after the rest
// of the chain, so out / reference is that gain, sample by sample, whatever the other
// controls do. Samples where the reference is too quiet to divide by carry the last gain.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Ombrel {

class LevelTracker
{
public:
	struct Row
	{
		double time;     // start of the window, seconds
		float inPeak;    // linear, largest magnitude of any channel
		float outPeak;
		double duckGain; // linear, smallest in the window; 1 = no ducking
	};

	/** keepRows: whether to keep the 10 ms rows (for --levels). */
	LevelTracker (int sampleRate, bool keepRows);

	/** Adds one processed block: in and out with channels channels, ref (may be null: no
	    ducking measured) the reference output. */
	template <typename Sample>
	void add (Sample* const* in, Sample* const* out, Sample* const* ref, int channels, int frames);

	/** Closes the last, partial window. */
	void finish ();

	const std::vector<Row>& rows () const { return windows; }
	int64_t frames () const { return position; }
	float peakIn () const { return totalIn; }
	float peakOut () const { return totalOut; }
	double deepestGain () const { return deepest; }

	// The editor meters as they stand after the last block: decaying peak holds of the
	// left and right output (300 ms time constant, one step per block) and the smallest
	// ducker gain of the last block.
	float meterL () const { return holdL; }
	float meterR () const { return holdR; }
	float duckMeter () const { return lastBlockGain; }

	/** Decibels of a linear level, -120 dB for anything at or below 1e-6. */
	static double toDb (double linear) { return linear > 1e-6 ? 20.0 * std::log10 (linear) : -120.0; }

private:
	void closeWindow ();

	int rate;
	bool keepRows;
	int64_t position = 0;  // frames added so far
	int64_t windowIndex = 0;
	int64_t windowEnd;     // first frame of the next window
	float windowIn = 0.0f;
	float windowOut = 0.0f;
	double windowGain = 2.0; // smallest gain measured in the window; above 1 while none
	double gain = 1.0;     // the last measured ducker gain
	float totalIn = 0.0f;
	float totalOut = 0.0f;
	double deepest = 1.0;
	float holdL = 0.0f;
	float holdR = 0.0f;
	float lastBlockGain = 1.0f;
	std::vector<Row> windows;
};

namespace LevelMath {

// A reference sample below this (-120 dBFS) is too quiet to divide the output by.
inline constexpr double kQuietReference = 1e-6;

/** Largest magnitude in p[0, n), at least start. SSE maxima: the compiler does not form
    them from comparisons itself, as they treat NaN differently. */
inline double peak (const float* p, int n, double start)
{
	const __m128 sign = _mm_set1_ps (-0.0f);
	__m128 a = _mm_set1_ps (static_cast<float> (start)), b = a;
	int k = 0;
	for (; k + 8 <= n; k += 8)
	{
		a = _mm_max_ps (a, _mm_andnot_ps (sign, _mm_loadu_ps (p + k)));
		b = _mm_max_ps (b, _mm_andnot_ps (sign, _mm_loadu_ps (p + k + 4)));
	}
	alignas (16) float lanes[4];
	_mm_store_ps (lanes, _mm_max_ps (a, b));
	float m = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
	for (; k < n; ++k)
		m = std::max (m, std::fabs (p[k]));
	return m;
}

inline double peak (const double* p, int n, double start)
{
	const __m128d sign = _mm_set1_pd (-0.0);
	__m128d a = _mm_set1_pd (start), b = a;
	int k = 0;
	for (; k + 4 <= n; k += 4)
	{
		a = _mm_max_pd (a, _mm_andnot_pd (sign, _mm_loadu_pd (p + k)));
		b = _mm_max_pd (b, _mm_andnot_pd (sign, _mm_loadu_pd (p + k + 2)));
	}
	alignas (16) double lanes[2];
	_mm_store_pd (lanes, _mm_max_pd (a, b));
	double m = std::max (lanes[0], lanes[1]);
	for (; k < n; ++k)
		m = std::max (m, std::fabs (p[k]));
	return m;
}

/** The gain out / ref at frame k, from the louder reference channel; a negative value when
    the reference is too quiet to divide by. */
template <typename Sample>
inline double gainAt (const Sample* o0, const Sample* o1, const Sample* r0, const Sample* r1, int k)
{
	const double a = static_cast<double> (r0[k]);
	const double b = static_cast<double> (r1[k]);
	const bool second = std::fabs (b) > std::fabs (a);
	const double r = second ? b : a;
	const double o = static_cast<double> (second ? o1[k] : o0[k]);
	return std::fabs (r) > kQuietReference ? o / r : -1.0;
}

/** The smallest gainAt over [0, n) that can be measured; 2 when none can. Four frames at
    a time: selects by masks, the quotient in the sample's precision. */
inline double leastGain (const float* o0, const float* o1, const float* r0, const float* r1, int n)
{
	const __m128 sign = _mm_set1_ps (-0.0f), quiet = _mm_set1_ps (static_cast<float> (kQuietReference));
	const __m128 one = _mm_set1_ps (1.0f), none = _mm_set1_ps (2.0f);
	__m128 least = none;
	int k = 0;
	for (; k + 4 <= n; k += 4)
	{
		const __m128 a = _mm_loadu_ps (r0 + k), b = _mm_loadu_ps (r1 + k);
		const __m128 second = _mm_cmpgt_ps (_mm_andnot_ps (sign, b), _mm_andnot_ps (sign, a));
		const __m128 r = _mm_or_ps (_mm_and_ps (second, b), _mm_andnot_ps (second, a));
		const __m128 o = _mm_or_ps (_mm_and_ps (second, _mm_loadu_ps (o1 + k)), _mm_andnot_ps (second, _mm_loadu_ps (o0 + k)));
		const __m128 valid = _mm_cmpgt_ps (_mm_andnot_ps (sign, r), quiet);
		const __m128 g = _mm_div_ps (o, _mm_or_ps (_mm_and_ps (valid, r), _mm_andnot_ps (valid, one)));
		least = _mm_min_ps (least, _mm_or_ps (_mm_and_ps (valid, g), _mm_andnot_ps (valid, none)));
	}
	alignas (16) float lanes[4];
	_mm_store_ps (lanes, least);
	double m = std::min (std::min (lanes[0], lanes[1]), std::min (lanes[2], lanes[3]));
	for (; k < n; ++k)
	{
		const double g = gainAt (o0, o1, r0, r1, k);
		m = g >= 0 && g < m ? g : m;
	}
	return m;
}

inline double leastGain (const double* o0, const double* o1, const double* r0, const double* r1, int n)
{
	const __m128d sign = _mm_set1_pd (-0.0), quiet = _mm_set1_pd (kQuietReference);
	const __m128d one = _mm_set1_pd (1.0), none = _mm_set1_pd (2.0);
	__m128d least = none;
	int k = 0;
	for (; k + 2 <= n; k += 2)
	{
		const __m128d a = _mm_loadu_pd (r0 + k), b = _mm_loadu_pd (r1 + k);
		const __m128d second = _mm_cmpgt_pd (_mm_andnot_pd (sign, b), _mm_andnot_pd (sign, a));
		const __m128d r = _mm_or_pd (_mm_and_pd (second, b), _mm_andnot_pd (second, a));
		const __m128d o = _mm_or_pd (_mm_and_pd (second, _mm_loadu_pd (o1 + k)), _mm_andnot_pd (second, _mm_loadu_pd (o0 + k)));
		const __m128d valid = _mm_cmpgt_pd (_mm_andnot_pd (sign, r), quiet);
		const __m128d g = _mm_div_pd (o, _mm_or_pd (_mm_and_pd (valid, r), _mm_andnot_pd (valid, one)));
		least = _mm_min_pd (least, _mm_or_pd (_mm_and_pd (valid, g), _mm_andnot_pd (valid, none)));
	}
	alignas (16) double lanes[2];
	_mm_store_pd (lanes, least);
	double m = std::min (lanes[0], lanes[1]);
	for (; k < n; ++k)
	{
		const double g = gainAt (o0, o1, r0, r1, k);
		m = g >= 0 && g < m ? g : m;
	}
	return m;
}

} // namespace LevelMath

template <typename Sample>
void LevelTracker::add (Sample* const* in, Sample* const* out, Sample* const* ref, int channels, int frames)
{
	const int second = channels > 1 ? 1 : 0;
	double blockL = 0.0, blockR = 0.0;
	double blockGain = 2.0; // above any gain: none seen yet in this block

	// In stretches that end at a window's end, so that the loops carry no bookkeeping.
	for (int j = 0; j < frames;)
	{
		const int n = static_cast<int> (std::min<int64_t> (frames - j, windowEnd - position));
		double inPeak = windowIn;
		for (int c = 0; c < channels; ++c)
			inPeak = LevelMath::peak (in[c] + j, n, inPeak);
		const double left = LevelMath::peak (out[0] + j, n, 0.0);
		const double right = LevelMath::peak (out[second] + j, n, 0.0);
		blockL = std::max (blockL, left);
		blockR = std::max (blockR, right);
		windowIn = static_cast<float> (inPeak);
		windowOut = std::max (windowOut, static_cast<float> (std::max (left, right)));

		if (ref)
		{
			const Sample *o0 = out[0] + j, *o1 = out[second] + j, *r0 = ref[0] + j, *r1 = ref[second] + j;
			double least = LevelMath::leastGain (o0, o1, r0, r1, n);
			// Frames before the first measurable one carry the last gain.
			if (LevelMath::gainAt (o0, o1, r0, r1, 0) < 0)
				least = std::min (least, gain);
			for (int k = n - 1; k >= 0; --k)
			{
				const double g = LevelMath::gainAt (o0, o1, r0, r1, k);
				if (g >= 0)
				{
					gain = std::min (1.0, g);
					break;
				}
			}
			least = std::min (1.0, least);
			blockGain = std::min (blockGain, least);
			windowGain = std::min (windowGain, least);
			deepest = std::min (deepest, least);
		}

		j += n;
		position += n;
		if (position == windowEnd)
			closeWindow ();
	}
	totalIn = std::max (totalIn, windowIn);
	totalOut = std::max (totalOut, windowOut);

	const float decay = static_cast<float> (std::exp (-frames / (0.3 * rate)));
	holdL = std::max (holdL * decay, static_cast<float> (blockL));
	holdR = std::max (holdR * decay, static_cast<float> (blockR));
	lastBlockGain = ref ? static_cast<float> (blockGain > 1.0 ? gain : blockGain) : 1.0f;
}

} // namespace Ombrel
