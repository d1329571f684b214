// SPDX-License-Identifier: GPL-3.0-or-later
// Block processing: parameter changes from the host's queues, then the signal chain
// (swap, polarity, width, mono blend, balance, gain times ducker gain), every control
// smoothed per sample, all arithmetic in double precision.
#include "plugin.h"

#include "ducker_curve.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A smoother that decays toward a target is put on it once this close, so that its
// state never reaches the subnormal range (slow on many processors), far below any
// audible difference.
constexpr double kSnap = 1e-20;
// Processing runs in chunks so that snapping happens long before any state could
// decay from the snap bound into the subnormal range, whatever the block size.
constexpr int kChunk = 256;
// The ducker works in shorter runs, so that little of a block waits for its first run.
constexpr int kDuckRun = 32;

inline void settle (double& state, double target)
{
	if (std::fabs (state - target) <= kSnap)
		state = target;
}

inline double smooth (double state, double target, double coef)
{
	return (state - target) * coef + target;
}

/**
 * An output sample as the next plug-in gets it: a subnormal result becomes zero, as
 * subnormals slow every stage after this one on many processors. A NaN stays a NaN. No
 * branch, so that the output loops stay vector code: a float through its bits (an exponent
 * field of zero means zero or subnormal), a double by a compare and a select.
 */
inline float flushSubnormal (float y)
{
	uint32_t bits;
	std::memcpy (&bits, &y, sizeof bits);
	bits &= 0u - static_cast<uint32_t> ((bits & 0x7F800000u) != 0);
	std::memcpy (&y, &bits, sizeof y);
	return y;
}

inline double flushSubnormal (double y)
{
	return std::fabs (y) < std::numeric_limits<double>::min () ? 0.0 : y;
}

/** Values derived once per block from the parameters and the sample rate. */
struct BlockValues
{
	double gain, panL, panR, width, mono, polL, polR;
	bool swap;
	bool duck;
	double amount, threshold;
	double gainCoef, smoothCoef, attackCoef, releaseCoef, duckGainCoef;
	bool attackNotSlower; // attackCoef <= releaseCoef
};

/** The chain's running state, held in locals while a block runs. */
struct ChainState
{
	double gain, panL, panR, width, mono, polL, polR, env, duckGain;
	float peakL, peakR;
	double minDuckGain;

	/**
	 * True when one more step would leave every smoother where it is: on its target, or on
	 * the value beside it where rounding holds a one-pole smoother for good. Steps are then
	 * no-ops and can be skipped without changing a bit of the result.
	 */
	bool settledOn (const BlockValues& v) const
	{
		return !v.duck && controlsSettledOn (v) && smooth (duckGain, 1.0, v.duckGainCoef) == duckGain;
	}

	/** The same for every smoother but the ducker's. */
	bool controlsSettledOn (const BlockValues& v) const
	{
		return smooth (gain, v.gain, v.gainCoef) == gain && shapeSettledOn (v);
	}

	/** The same for the smoothers of balance, width, mono and polarity. */
	bool shapeSettledOn (const BlockValues& v) const
	{
		return smooth (panL, v.panL, v.smoothCoef) == panL &&
		       smooth (panR, v.panR, v.smoothCoef) == panR &&
		       smooth (width, v.width, v.smoothCoef) == width &&
		       smooth (mono, v.mono, v.smoothCoef) == mono &&
		       smooth (polL, v.polL, v.smoothCoef) == polL &&
		       smooth (polR, v.polR, v.smoothCoef) == polR;
	}

	void settleOn (const BlockValues& v)
	{
		settle (gain, v.gain);
		settle (panL, v.panL);
		settle (panR, v.panR);
		settle (width, v.width);
		settle (mono, v.mono);
		settle (polL, v.polL);
		settle (polR, v.polR);
		if (!v.duck)
			settle (duckGain, 1.0);
		if (env < kSnap)
			env = 0.0; // far below the detector's 1e-9 floor: no effect on the gain
	}
};

/** |x| of a sidechain sample; a non-finite one counts as silence: an infinity would turn
    the envelope into NaN (inf - inf) and switch the ducker off for good. The compare drops
    NaN too. A select, not a branch. */
template <typename Sample>
inline double finiteMagnitude (Sample x)
{
	const double m = std::fabs (static_cast<double> (x));
	return m <= std::numeric_limits<double>::max () ? m : 0.0;
}

/** The detector at sidechain sample j: the envelope follows the loudest channel with the
    attack or the release coefficient. Returns the new envelope. SideChannels is 1 or 2 for
    those counts (the loop unrolled), 0 for any count. */
template <typename Sample, int SideChannels>
inline double detect (double env, const BlockValues& v, Sample* const* side, int sideChannels, int j)
{
	double e;
	if constexpr (SideChannels == 1)
		e = finiteMagnitude (side[0][j]);
	else if constexpr (SideChannels == 2)
		e = std::max (finiteMagnitude (side[0][j]), finiteMagnitude (side[1][j]));
	else
	{
		e = 0.0;
		for (int c = 0; c < sideChannels; ++c)
			e = std::max (e, finiteMagnitude (side[c][j]));
	}
	// (env - e) times the attack coefficient while rising (env < e), else the release one,
	// chosen without a branch: for noise or a voice it goes either way at random, and a
	// mispredicted branch costs more than the whole step. Of the two products the wanted
	// one is the larger when attack <= release (the smaller otherwise), as rounding keeps
	// the order of exact products: the same bits as the product with the chosen coefficient.
	const double d = env - e;
	const double a = d * v.attackCoef;
	const double r = d * v.releaseCoef;
	return (v.attackNotSlower ? std::max (a, r) : std::min (a, r)) + e;
}

/** One sample of the chain: the smoothers advanced (the ducker gain toward g; the others
    only with Controls, when they are not settled), then the output, whose subnormals the
    caller flushes afterwards (flushOutputs). Channels is 1, 2, or 0 for any other count
    (nothing is read or written). */
template <typename Sample, int Channels, bool Controls = true>
inline void chainStep (ChainState& s, const BlockValues& v, Sample** in, Sample** out, double g, int j)
{
	if constexpr (Controls)
	{
		s.gain = smooth (s.gain, v.gain, v.gainCoef);
		s.panL = smooth (s.panL, v.panL, v.smoothCoef);
		s.panR = smooth (s.panR, v.panR, v.smoothCoef);
		s.width = smooth (s.width, v.width, v.smoothCoef);
		s.mono = smooth (s.mono, v.mono, v.smoothCoef);
		s.polL = smooth (s.polL, v.polL, v.smoothCoef);
		s.polR = smooth (s.polR, v.polR, v.smoothCoef);
	}
	s.duckGain = smooth (s.duckGain, g, v.duckGainCoef);
	s.minDuckGain = std::min (s.minDuckGain, s.duckGain);
	const double G = s.gain * s.duckGain;

	if constexpr (Channels == 1)
	{
		const Sample y = static_cast<Sample> (G * (static_cast<double> (in[0][j]) * s.polL));
		out[0][j] = y;
		const float peak = std::fabs (static_cast<float> (y));
		s.peakL = std::max (s.peakL, peak);
		s.peakR = std::max (s.peakR, peak);
	}
	else if constexpr (Channels == 2)
	{
		// The caller has put the inputs in swapped order already (see inputsInOrder).
		const double a = in[0][j];
		const double b = in[1][j];
		const double l = a * s.polL;
		const double r = b * s.polR;
		const double M = (l + r) * 0.5;
		const double S = (l - r) * 0.5 * s.width;
		const double L2 = M + S;
		const double R2 = M - S;
		const double avg = (L2 + R2) * 0.5;
		const Sample yL = static_cast<Sample> ((G * s.panL) * (L2 + s.mono * (avg - L2)));
		const Sample yR = static_cast<Sample> ((G * s.panR) * (R2 + s.mono * (avg - R2)));
		out[0][j] = yL;
		out[1][j] = yR;
		s.peakL = std::max (s.peakL, std::fabs (static_cast<float> (yL)));
		s.peakR = std::max (s.peakR, std::fabs (static_cast<float> (yR)));
	}
}

/** Samples [begin, end) of the output with their subnormals flushed to zero, in one vector
    pass after the chain's scalar loop, which stays as short as it was. A subnormal's peak
    only ever reaches a meter hold, which is flushed too, so the meters come out the same. */
template <typename Sample, int Channels>
void flushOutputs (Sample** out, int begin, int end)
{
	for (int c = 0; c < (Channels == 2 ? 2 : Channels); ++c)
	{
		Sample* y = out[c];
		for (int j = begin; j < end; ++j)
			y[j] = flushSubnormal (y[j]);
	}
}

/** The two input channels in the order the chain reads them: exchanged when swapping.
    Both are read before anything is written, so in-place buffers stay safe. */
template <typename Sample>
struct InputsInOrder
{
	InputsInOrder (Sample** in, int channels, bool swap)
	{
		channel[0] = channels > 0 ? in[swap ? 1 : 0] : nullptr;
		channel[1] = channels > 1 ? in[swap ? 0 : 1] : nullptr;
	}
	Sample* channel[2];
};

/** Samples [begin, end) with the smoothers moving and the ducker off (its gain toward 1). */
template <typename Sample, int Channels>
void runChain (ChainState& state, const BlockValues& values, Sample** in, Sample** out, int begin,
               int end)
{
	// Local copies: the output stores cannot alias them, so they stay in registers.
	ChainState s = state;
	const BlockValues v = values;
	InputsInOrder<Sample> ordered (in, Channels, v.swap);
	for (int j = begin; j < end; ++j)
		chainStep<Sample, Channels> (s, v, ordered.channel, out, 1.0, j);
	flushOutputs<Sample, Channels> (out, begin, end);
	state = s;
}

/**
 * Samples [begin, end) with the ducker on, its gains given in duckGains[j - begin]. The
 * detector runs one chunk ahead in the same loop, over [aheadBegin, aheadEnd) into
 * levels, so that its chain of dependent operations overlaps the chain's own.
 */
template <typename Sample, int Channels, int SideChannels>
void runDuckedChain (ChainState& state, const BlockValues& values, Sample** in, Sample** out,
                     const double* duckGains, int begin, int end, Sample** side, int sideChannels,
                     int aheadBegin, int aheadEnd, double* levels)
{
	ChainState s = state;
	const BlockValues v = values;
	InputsInOrder<Sample> ordered (in, Channels, v.swap);
	in = ordered.channel;
	const int both = aheadEnd - aheadBegin; // never more than end - begin
	double env = s.env;
	for (int i = 0; i < both; ++i)
	{
		chainStep<Sample, Channels> (s, v, in, out, duckGains[i], begin + i);
		env = detect<Sample, SideChannels> (env, v, side, sideChannels, aheadBegin + i);
		levels[i] = env;
	}
	s.env = env;
	for (int j = begin + both; j < end; ++j)
		chainStep<Sample, Channels> (s, v, in, out, duckGains[j - begin], j);
	flushOutputs<Sample, Channels> (out, begin, end);
	state = s;
}

/** Bits of |y| as an unsigned integer, whose order is the order of the magnitudes; a NaN
    counts as 0, as it never wins a comparison. Lets the peak search run in vector code. */
inline uint32_t magnitudeBits (float y)
{
	uint32_t bits;
	std::memcpy (&bits, &y, sizeof bits);
	bits &= 0x7FFFFFFFu;
	return bits & (0u - static_cast<uint32_t> (bits <= 0x7F800000u)); // a mask, not a branch
}

inline float fromMagnitudeBits (uint32_t bits)
{
	float y;
	std::memcpy (&y, &bits, sizeof y);
	return y;
}

/**
 * Samples [begin, end) with every smoother settled: the chain with constant factors,
 * the same arithmetic as runChain in the same order. Buffers are distinct or the very
 * same (in place); either way sample j is read before it is written, so the loops
 * carry no dependence and may run in vector code. The peaks are taken before the flush:
 * a subnormal's peak only ever reaches a meter hold, which is flushed too.
 */
template <typename Sample, int Channels>
[[gnu::always_inline]] inline void settledLoop (ChainState& s, const BlockValues& v, Sample** in,
                                                Sample** out, int begin, int end)
{
	const double G = s.gain * s.duckGain;
	uint32_t peakL = 0;
	uint32_t peakR = 0;
	if constexpr (Channels == 1)
	{
		const Sample* x = in[0];
		Sample* y = out[0];
		const double pol = s.polL;
#pragma GCC ivdep
		for (int j = begin; j < end; ++j)
		{
			const Sample o = static_cast<Sample> (G * (static_cast<double> (x[j]) * pol));
			y[j] = flushSubnormal (o);
			peakL = std::max (peakL, magnitudeBits (static_cast<float> (o)));
		}
		peakR = peakL;
	}
	else if constexpr (Channels == 2)
	{
		const Sample* inA = in[v.swap ? 1 : 0];
		const Sample* inB = in[v.swap ? 0 : 1];
		Sample* outL = out[0];
		Sample* outR = out[1];
		const double polL = s.polL, polR = s.polR, width = s.width, mono = s.mono;
		const double gainL = G * s.panL, gainR = G * s.panR;
#pragma GCC ivdep
		for (int j = begin; j < end; ++j)
		{
			const double l = static_cast<double> (inA[j]) * polL;
			const double r = static_cast<double> (inB[j]) * polR;
			const double M = (l + r) * 0.5;
			const double S = (l - r) * 0.5 * width;
			const double L2 = M + S;
			const double R2 = M - S;
			const double avg = (L2 + R2) * 0.5;
			const Sample yL = static_cast<Sample> (gainL * (L2 + mono * (avg - L2)));
			const Sample yR = static_cast<Sample> (gainR * (R2 + mono * (avg - R2)));
			outL[j] = flushSubnormal (yL);
			outR[j] = flushSubnormal (yR);
			peakL = std::max (peakL, magnitudeBits (static_cast<float> (yL)));
			peakR = std::max (peakR, magnitudeBits (static_cast<float> (yR)));
		}
	}
	s.peakL = std::max (s.peakL, fromMagnitudeBits (peakL));
	s.peakR = std::max (s.peakR, fromMagnitudeBits (peakR));
	s.minDuckGain = std::min (s.minDuckGain, s.duckGain);
}

// Processors with AVX2 run the settled loops four doubles or eight floats at a time. Both
// builds do the same IEEE operations in the same order (no fused multiply-add), so they
// give the same bits. Not on Windows: MinGW-w64 cannot keep 32-byte stack slots aligned.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define OMBREL_SETTLED_AVX2 1

bool detectAvx2 ()
{
	__builtin_cpu_init ();
	return __builtin_cpu_supports ("avx2");
}

// Decided once when the module loads, never on the audio thread.
const bool hasAvx2 = detectAvx2 ();

template <typename Sample, int Channels>
[[gnu::target ("avx2")]] void settledLoopAvx2 (ChainState& s, const BlockValues& v, Sample** in,
                                               Sample** out, int begin, int end)
{
	settledLoop<Sample, Channels> (s, v, in, out, begin, end);
}
#endif

template <typename Sample, int Channels>
void runSettled (ChainState& s, const BlockValues& v, Sample** in, Sample** out, int begin, int end)
{
#ifdef OMBREL_SETTLED_AVX2
	if (hasAvx2)
	{
		settledLoopAvx2<Sample, Channels> (s, v, in, out, begin, end);
		return;
	}
#endif
	settledLoop<Sample, Channels> (s, v, in, out, begin, end);
}

/**
 * Output samples [begin, end) with every control settled and the gain of each sample given
 * in gains[j - begin] (the output gain times the ducker's): the arithmetic of chainStep in
 * the same order, with in already in swapped order. No dependence from sample to sample,
 * so the loops run in vector code.
 */
template <typename Sample, int Channels>
[[gnu::always_inline]] inline void duckedOutputLoop (ChainState& s, Sample** in, Sample** out,
                                                     const double* gains, int begin, int end)
{
	uint32_t peakL = 0;
	uint32_t peakR = 0;
	if constexpr (Channels == 1)
	{
		const Sample* x = in[0];
		Sample* y = out[0];
		const double pol = s.polL;
#pragma GCC ivdep
		for (int j = begin; j < end; ++j)
		{
			const Sample o = static_cast<Sample> (gains[j - begin] * (static_cast<double> (x[j]) * pol));
			y[j] = flushSubnormal (o);
			peakL = std::max (peakL, magnitudeBits (static_cast<float> (o)));
		}
		peakR = peakL;
	}
	else if constexpr (Channels == 2)
	{
		const Sample* inA = in[0];
		const Sample* inB = in[1];
		Sample* outL = out[0];
		Sample* outR = out[1];
		const double polL = s.polL, polR = s.polR, width = s.width, mono = s.mono;
		const double panL = s.panL, panR = s.panR;
#pragma GCC ivdep
		for (int j = begin; j < end; ++j)
		{
			const double G = gains[j - begin];
			const double l = static_cast<double> (inA[j]) * polL;
			const double r = static_cast<double> (inB[j]) * polR;
			const double M = (l + r) * 0.5;
			const double S = (l - r) * 0.5 * width;
			const double L2 = M + S;
			const double R2 = M - S;
			const double avg = (L2 + R2) * 0.5;
			const Sample yL = static_cast<Sample> ((G * panL) * (L2 + mono * (avg - L2)));
			const Sample yR = static_cast<Sample> ((G * panR) * (R2 + mono * (avg - R2)));
			outL[j] = flushSubnormal (yL);
			outR[j] = flushSubnormal (yR);
			peakL = std::max (peakL, magnitudeBits (static_cast<float> (yL)));
			peakR = std::max (peakR, magnitudeBits (static_cast<float> (yR)));
		}
	}
	s.peakL = std::max (s.peakL, fromMagnitudeBits (peakL));
	s.peakR = std::max (s.peakR, fromMagnitudeBits (peakR));
}

#ifdef OMBREL_SETTLED_AVX2
template <typename Sample, int Channels>
[[gnu::target ("avx2")]] void duckedOutputLoopAvx2 (ChainState& s, Sample** in, Sample** out,
                                                    const double* gains, int begin, int end)
{
	duckedOutputLoop<Sample, Channels> (s, in, out, gains, begin, end);
}
#endif

/**
 * runDuckedChain for controls that are all settled: first the ducker gain's smoother (with
 * the detector of the next run beside it, as there), then the output in one vector pass.
 */
template <typename Sample, int Channels, int SideChannels>
void runDuckedSettledChain (ChainState& state, const BlockValues& values, Sample** in, Sample** out,
                            const double* duckGains, int begin, int end, Sample** side,
                            int sideChannels, int aheadBegin, int aheadEnd, double* levels)
{
	ChainState s = state;
	const BlockValues v = values;
	InputsInOrder<Sample> ordered (in, Channels, v.swap);
	double gains[kDuckRun];
	const int both = aheadEnd - aheadBegin; // never more than end - begin
	double env = s.env;
	double duckGain = s.duckGain;
	double minDuckGain = s.minDuckGain;
	for (int i = 0; i < both; ++i)
	{
		duckGain = smooth (duckGain, duckGains[i], v.duckGainCoef);
		minDuckGain = std::min (minDuckGain, duckGain);
		gains[i] = s.gain * duckGain;
		env = detect<Sample, SideChannels> (env, v, side, sideChannels, aheadBegin + i);
		levels[i] = env;
	}
	for (int i = both; i < end - begin; ++i)
	{
		duckGain = smooth (duckGain, duckGains[i], v.duckGainCoef);
		minDuckGain = std::min (minDuckGain, duckGain);
		gains[i] = s.gain * duckGain;
	}
	s.env = env;
	s.duckGain = duckGain;
	s.minDuckGain = minDuckGain;
#ifdef OMBREL_SETTLED_AVX2
	if (hasAvx2)
		duckedOutputLoopAvx2<Sample, Channels> (s, ordered.channel, out, gains, begin, end);
	else
#endif
		duckedOutputLoop<Sample, Channels> (s, ordered.channel, out, gains, begin, end);
	state = s;
}

/** The detector over samples [begin, end) of the sidechain, its envelope into levels. */
template <typename Sample, int SideChannels>
double detectRun (double env, const BlockValues& v, Sample** side, int sideChannels, int begin, int end,
                  double* levels)
{
	for (int j = begin; j < end; ++j)
	{
		env = detect<Sample, SideChannels> (env, v, side, sideChannels, j);
		levels[j - begin] = env;
	}
	return env;
}

/**
 * A block with the ducker on, in short runs: the detector's envelope for a run, then its
 * gains in one vector pass, then the chain; the detector of the next run goes in the same
 * loop as the chain of this one, so that their dependent operations overlap. A run whose
 * gains are all one value that the ducker gain's smoother already sits on (the sidechain
 * quiet, or loud beyond the knee, for a while) leaves that smoother where it is, step after
 * step: with the controls settled too, it is the settled chain, and only the detector runs.
 */
template <typename Sample, int Channels, int SideChannels>
void runDuckedBlock (ChainState& s, const BlockValues& v, Sample** in, Sample** out, Sample** side,
                     int sideChannels, int numSamples)
{
	const DuckerCurve curve (v.amount, v.threshold);
	double levels[kDuckRun] = {};
	double duckGains[kDuckRun];

	const int first = std::min (numSamples, kDuckRun);
	s.env = detectRun<Sample, SideChannels> (s.env, v, side, sideChannels, 0, first, levels);
	bool constant = curve.gains (levels, duckGains, first);

	for (int begin = 0; begin < numSamples; begin += kDuckRun)
	{
		const int end = std::min (numSamples, begin + kDuckRun);
		const int aheadEnd = std::min (numSamples, end + kDuckRun);
		if (s.controlsSettledOn (v))
		{
			if (constant && smooth (s.duckGain, duckGains[0], v.duckGainCoef) == s.duckGain)
			{
				s.env = detectRun<Sample, SideChannels> (s.env, v, side, sideChannels, end, aheadEnd, levels);
				runSettled<Sample, Channels> (s, v, in, out, begin, end);
			}
			else
				runDuckedSettledChain<Sample, Channels, SideChannels> (s, v, in, out, duckGains, begin, end,
				                                                       side, sideChannels, end, aheadEnd, levels);
		}
		else
			runDuckedChain<Sample, Channels, SideChannels> (s, v, in, out, duckGains, begin, end, side,
			                                                sideChannels, end, aheadEnd, levels);
		constant = curve.gains (levels, duckGains, aheadEnd - end);
		s.settleOn (v);
	}
}

/** runDuckedBlock for the sidechain's channel count. */
template <typename Sample, int Channels>
void runDuckedBlock (ChainState& s, const BlockValues& v, Sample** in, Sample** out, Sample** side,
                     int sideChannels, int numSamples)
{
	if (sideChannels == 1)
		runDuckedBlock<Sample, Channels, 1> (s, v, in, out, side, sideChannels, numSamples);
	else if (sideChannels == 2)
		runDuckedBlock<Sample, Channels, 2> (s, v, in, out, side, sideChannels, numSamples);
	else
		runDuckedBlock<Sample, Channels, 0> (s, v, in, out, side, sideChannels, numSamples);
}

/**
 * Samples [begin, end) (at most kChunk) with the ducker off and only the gain and the ducker
 * gain moving (a glide): their smoothers first, the gain of each sample into an array, then
 * the output in one vector pass, as the chain computes it.
 */
template <typename Sample, int Channels>
void runGainChain (ChainState& state, const BlockValues& values, Sample** in, Sample** out, int begin,
                   int end)
{
	ChainState s = state;
	const BlockValues v = values;
	InputsInOrder<Sample> ordered (in, Channels, v.swap);
	double gains[kChunk];
	double gain = s.gain;
	double duckGain = s.duckGain;
	double minDuckGain = s.minDuckGain;
	for (int i = 0; i < end - begin; ++i)
	{
		gain = smooth (gain, v.gain, v.gainCoef);
		duckGain = smooth (duckGain, 1.0, v.duckGainCoef);
		minDuckGain = std::min (minDuckGain, duckGain);
		gains[i] = gain * duckGain;
	}
	s.gain = gain;
	s.duckGain = duckGain;
	s.minDuckGain = minDuckGain;
#ifdef OMBREL_SETTLED_AVX2
	if (hasAvx2)
		duckedOutputLoopAvx2<Sample, Channels> (s, ordered.channel, out, gains, begin, end);
	else
#endif
		duckedOutputLoop<Sample, Channels> (s, ordered.channel, out, gains, begin, end);
	state = s;
}

template <typename Sample, int Channels>
void runBlock (ChainState& s, const BlockValues& v, Sample** in, Sample** out, Sample** side,
               int sideChannels, int numSamples)
{
	if (v.duck)
	{
		runDuckedBlock<Sample, Channels> (s, v, in, out, side, sideChannels, numSamples);
		return;
	}
	for (int begin = 0; begin < numSamples; begin += kChunk)
	{
		const int end = std::min (numSamples, begin + kChunk);
		if (s.settledOn (v))
			runSettled<Sample, Channels> (s, v, in, out, begin, end);
		else if (s.shapeSettledOn (v))
			runGainChain<Sample, Channels> (s, v, in, out, begin, end);
		else
			runChain<Sample, Channels> (s, v, in, out, begin, end);
		s.settleOn (v);
	}
}

} // namespace

template <typename Sample>
void Plugin::apply (ProcessData& data, Sample** in, Sample** out, int numChannels, Sample** side,
                    int sideChannels)
{
	const int numSamples = data.numSamples;
	const double p[kNumParams] = {
	    paramValues[0].load (), paramValues[1].load (),  paramValues[2].load (),
	    paramValues[3].load (), paramValues[4].load (),  paramValues[5].load (),
	    paramValues[6].load (), paramValues[7].load (),  paramValues[8].load (),
	    paramValues[9].load (), paramValues[10].load (), paramValues[11].load (),
	};

	BlockValues v {};
	const bool bypassed = p[kBypass] > 0.5;
	if (bypassed)
	{
		v.gain = v.panL = v.panR = v.width = 1.0;
		v.mono = 0.0;
		v.polL = v.polR = 1.0;
	}
	else
	{
		const double p0 = p[kGain];
		v.gain = p0 <= 0 ? 0.0 : memos.gain.get (p0, 0, [p0] { return std::pow (10.0, gainDb (p0) / 20); });
		const double x = panValue (p[kPan]);
		v.panL = x > 0 ? 1 - x : 1.0;
		v.panR = x < 0 ? 1 + x : 1.0;
		v.width = normalOrZero (widthValue (p[kWidth]));
		v.mono = p[kMono] > 0.5 ? 1.0 : 0.0;
		v.polL = p[kInvertL] > 0.5 ? -1.0 : 1.0;
		v.polR = p[kInvertR] > 0.5 ? -1.0 : 1.0;
	}
	v.swap = !bypassed && p[kSwap] > 0.5 && numChannels == 2;
	v.amount = duckAmountDb (p[kDuckAmount]);
	v.threshold = duckThreshDb (p[kDuckThreshold]);
	v.duck = !bypassed && side != nullptr && sideChannels > 0 && v.amount < -0.01;

	const double rate = sampleRate;
	const double p8 = p[kGlide];
	const double p11 = p[kDuckRelease];
	v.gainCoef = memos.gainCoef.get (p8, rate, [p8, rate] {
		const double glide = glideMs (p8);
		const double gainTau = glide > 10 ? glide / 4.6 : 2.173913043478261;
		return std::exp (-1 / (gainTau * 0.001 * rate));
	});
	v.smoothCoef = memos.smoothCoef.get (rate, 0, [rate] { return std::exp (-1 / (rate * 0.0021739130434782613)); });
	v.attackCoef = memos.attackCoef.get (rate, 0, [rate] { return std::exp (-1 / (rate * 0.005)); });
	v.releaseCoef = memos.releaseCoef.get (p11, rate, [p11, rate] {
		return std::exp (-1 / (duckReleaseMs (p11) / 4.6 * 0.001 * rate));
	});
	v.attackNotSlower = v.attackCoef <= v.releaseCoef;
	v.duckGainCoef = memos.duckGainCoef.get (rate, 0, [rate] { return std::exp (-1 / (0.002 * rate)); });
	const auto meterDecay = static_cast<float> (memos.meterDecay.get (numSamples, rate, [numSamples, rate] {
		return static_cast<double> (static_cast<float> (std::exp (-numSamples / (0.3 * rate))));
	}));

	ChainState s {smoothGain, smoothPanL, smoothPanR, smoothWidth, smoothMono, smoothPolL,
	              smoothPolR, duckEnv,    smoothDuckGain, 0.0f,     0.0f,       1.0};
	if (numChannels == 1)
		runBlock<Sample, 1> (s, v, in, out, side, sideChannels, numSamples);
	else if (numChannels == 2)
		runBlock<Sample, 2> (s, v, in, out, side, sideChannels, numSamples);
	else
		runBlock<Sample, 0> (s, v, in, out, side, sideChannels, numSamples);

	smoothGain = s.gain;
	smoothPanL = s.panL;
	smoothPanR = s.panR;
	smoothWidth = s.width;
	smoothMono = s.mono;
	smoothPolL = s.polL;
	smoothPolR = s.polR;
	duckEnv = s.env;
	smoothDuckGain = s.duckGain;

	// The holds decay toward zero through silence: they stop at zero, not in the subnormals.
	meterHoldL = flushSubnormal (std::max (meterHoldL * meterDecay, s.peakL));
	meterHoldR = flushSubnormal (std::max (meterHoldR * meterDecay, s.peakR));
	meterL.store (meterHoldL);
	meterR.store (meterHoldR);
	duckMeter.store (static_cast<float> (s.minDuckGain));
}

template void Plugin::apply<float> (ProcessData&, float**, float**, int, float**, int);
template void Plugin::apply<double> (ProcessData&, double**, double**, int, double**, int);

namespace {

/** Channel pointers of a bus for the block's sample size; null when any is missing. */
template <typename Sample>
Sample** channelsOf (AudioBusBuffers& bus, int count)
{
	Sample** buffers;
	if constexpr (sizeof (Sample) == sizeof (double))
		buffers = bus.channelBuffers64;
	else
		buffers = bus.channelBuffers32;
	if (!buffers)
		return nullptr;
	for (int c = 0; c < count; ++c)
		if (!buffers[c])
			return nullptr;
	return buffers;
}

template <typename Sample>
void processBuffers (Plugin& plugin, ProcessData& data)
{
	AudioBusBuffers& inBus = data.inputs[0];
	AudioBusBuffers& outBus = data.outputs[0];
	const int channels = std::max (0, std::min (inBus.numChannels, outBus.numChannels));
	Sample** in = channelsOf<Sample> (inBus, channels);
	Sample** out = channelsOf<Sample> (outBus, channels);
	if (!in || !out)
		return; // a block without audio

	// Hosts pass an inactive sidechain as channels without buffers: that is no sidechain.
	Sample** side = nullptr;
	int sideChannels = 0;
	if (data.numInputs >= 2 && data.inputs[1].numChannels > 0)
	{
		side = channelsOf<Sample> (data.inputs[1], data.inputs[1].numChannels);
		sideChannels = side ? data.inputs[1].numChannels : 0;
	}

	plugin.apply<Sample> (data, in, out, channels, side, sideChannels);
	outBus.silenceFlags = 0;
}

} // namespace

tresult PLUGIN_API Plugin::process (ProcessData& data)
{
	if (IParameterChanges* changes = data.inputParameterChanges)
	{
		const int32 count = changes->getParameterCount ();
		for (int32 i = 0; i < count; ++i)
		{
			IParamValueQueue* queue = changes->getParameterData (i);
			if (!queue)
				continue;
			const int32 points = queue->getPointCount ();
			int32 offset = 0;
			ParamValue value = 0;
			if (points <= 0 || queue->getPoint (points - 1, offset, value) != kResultOk)
				continue;
			const ParamID id = queue->getParameterId ();
			if (id < kNumParams)
				storeParam (static_cast<int> (id), value);
		}
	}

	if (data.numInputs <= 0 || data.numOutputs <= 0 || data.numSamples <= 0 || !data.inputs ||
	    !data.outputs)
		return kResultOk;

	if (data.symbolicSampleSize != kSample32)
		processBuffers<double> (*this, data);
	else
		processBuffers<float> (*this, data);
	return kResultOk;
}

} // namespace Ombrel
