// Block processing: parameter changes from the host's queues, then the signal chain
// (swap, polarity, width, mono blend, balance, gain times ducker gain), every control
// smoothed per sample, all arithmetic in double precision.
#include "plugin.h"

#include "ducker_curve.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cmath>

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

inline void settle (double& state, double target)
{
	if (std::fabs (state - target) <= kSnap)
		state = target;
}

inline double smooth (double state, double target, double coef)
{
	return (state - target) * coef + target;
}

/** Values derived once per block from the parameters and the sample rate. */
struct BlockValues
{
	double gain, panL, panR, width, mono, polL, polR;
	bool swap;
	bool duck;
	double amount, threshold;
	double gainCoef, smoothCoef, attackCoef, releaseCoef, duckGainCoef;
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
		return !v.duck && smooth (gain, v.gain, v.gainCoef) == gain &&
		       smooth (panL, v.panL, v.smoothCoef) == panL &&
		       smooth (panR, v.panR, v.smoothCoef) == panR &&
		       smooth (width, v.width, v.smoothCoef) == width &&
		       smooth (mono, v.mono, v.smoothCoef) == mono &&
		       smooth (polL, v.polL, v.smoothCoef) == polL &&
		       smooth (polR, v.polR, v.smoothCoef) == polR &&
		       smooth (duckGain, 1.0, v.duckGainCoef) == duckGain;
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

/**
 * The detector over samples [begin, end): the envelope follows the loudest sidechain
 * channel with the attack or release coefficient. levels[j - begin] gets the envelope.
 */
template <typename Sample>
void runDetector (ChainState& s, const BlockValues& v, Sample** side, int sideChannels, int begin,
                  int end, double* levels)
{
	double env = s.env;
	for (int j = begin; j < end; ++j)
	{
		double e = 0.0;
		for (int c = 0; c < sideChannels; ++c)
			e = std::max (e, std::fabs (static_cast<double> (side[c][j])));
		env = smooth (env, e, env < e ? v.attackCoef : v.releaseCoef);
		levels[j - begin] = env;
	}
	s.env = env;
}

/**
 * Runs samples [begin, end). Channels is 1, 2, or 0 for any other count (nothing is
 * read or written). Moving advances the smoothers, toward the ducker gains duckGains[j -
 * begin] when given, else toward 1; without Moving they sit where they are, which gives
 * the same results since a settled one-pole smoother stays put.
 */
template <typename Sample, int Channels, bool Moving>
void runChain (ChainState& s, const BlockValues& v, Sample** in, Sample** out,
               const double* duckGains, int begin, int end)
{
	for (int j = begin; j < end; ++j)
	{
		if constexpr (Moving)
		{
			const double g = duckGains ? duckGains[j - begin] : 1.0;
			s.gain = smooth (s.gain, v.gain, v.gainCoef);
			s.panL = smooth (s.panL, v.panL, v.smoothCoef);
			s.panR = smooth (s.panR, v.panR, v.smoothCoef);
			s.width = smooth (s.width, v.width, v.smoothCoef);
			s.mono = smooth (s.mono, v.mono, v.smoothCoef);
			s.polL = smooth (s.polL, v.polL, v.smoothCoef);
			s.polR = smooth (s.polR, v.polR, v.smoothCoef);
			s.duckGain = smooth (s.duckGain, g, v.duckGainCoef);
			s.minDuckGain = std::min (s.minDuckGain, s.duckGain);
		}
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
			const double a = v.swap ? in[1][j] : in[0][j];
			const double b = v.swap ? in[0][j] : in[1][j];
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
}

template <typename Sample, int Channels>
void runBlock (ChainState& s, const BlockValues& v, Sample** in, Sample** out, Sample** side,
               int sideChannels, int numSamples)
{
	const DuckerCurve curve (v.amount, v.threshold);
	double levels[kChunk];
	double duckGains[kChunk];
	for (int begin = 0; begin < numSamples; begin += kChunk)
	{
		const int end = std::min (numSamples, begin + kChunk);
		if (v.duck)
		{
			runDetector (s, v, side, sideChannels, begin, end, levels);
			curve.gains (levels, duckGains, end - begin);
			runChain<Sample, Channels, true> (s, v, in, out, duckGains, begin, end);
		}
		else if (!s.settledOn (v))
		{
			runChain<Sample, Channels, true> (s, v, in, out, nullptr, begin, end);
		}
		else
		{
			runChain<Sample, Channels, false> (s, v, in, out, nullptr, begin, end);
			s.minDuckGain = std::min (s.minDuckGain, s.duckGain);
		}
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
		v.gain = p[kGain] <= 0 ? 0.0 : std::pow (10.0, gainDb (p[kGain]) / 20);
		const double x = panValue (p[kPan]);
		v.panL = x > 0 ? 1 - x : 1.0;
		v.panR = x < 0 ? 1 + x : 1.0;
		v.width = widthValue (p[kWidth]);
		v.mono = p[kMono] > 0.5 ? 1.0 : 0.0;
		v.polL = p[kInvertL] > 0.5 ? -1.0 : 1.0;
		v.polR = p[kInvertR] > 0.5 ? -1.0 : 1.0;
	}
	v.swap = !bypassed && p[kSwap] > 0.5 && numChannels == 2;
	v.amount = duckAmountDb (p[kDuckAmount]);
	v.threshold = duckThreshDb (p[kDuckThreshold]);
	v.duck = !bypassed && side != nullptr && sideChannels > 0 && v.amount < -0.01;

	const double glide = glideMs (p[kGlide]);
	const double gainTau = glide > 10 ? glide / 4.6 : 2.173913043478261;
	v.gainCoef = std::exp (-1 / (gainTau * 0.001 * sampleRate));
	v.smoothCoef = std::exp (-1 / (sampleRate * 0.0021739130434782613));
	v.attackCoef = std::exp (-1 / (sampleRate * 0.005));
	v.releaseCoef = std::exp (-1 / (duckReleaseMs (p[kDuckRelease]) / 4.6 * 0.001 * sampleRate));
	v.duckGainCoef = std::exp (-1 / (0.002 * sampleRate));
	const auto meterDecay = static_cast<float> (std::exp (-numSamples / (0.3 * sampleRate)));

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

	meterHoldL = std::max (meterHoldL * meterDecay, s.peakL);
	meterHoldR = std::max (meterHoldR * meterDecay, s.peakR);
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
