// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the signal chain per stereo sample at 48 kHz.
//   off:   default settings, ducker off
//   knee:  ducker running with its sidechain held inside the soft knee
//   faded: ducker off, after Mono on/off and Gain to silence and back, 10 s later
//   ducked: ducker running with its sidechain loud, beyond the knee (the usual voice-over)
//   gliding: ducker off, the gain moving all the time (a 10 s glide, its target flipped
//            between -60 and +12 dB every 2 s)
//   noise:  ducker running on a noise sidechain whose level wanders from 15 dB below the
//           threshold to 15 dB above it and back once a second: the detector crosses the
//           threshold and the knee over and over, as with a voice
#include "plugin.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

enum Scenario
{
	kOff,
	kKnee,
	kFaded,
	kDucked,
	kGliding,
	kNoise
};

// The noise sidechain: 4 s, long enough that the level's swings repeat exactly.
constexpr int kNoiseSeconds = 4;

template <typename Sample>
struct Rig
{
	Rig (int blockSize, bool withSidechain, double sideDb, bool noise = false)
	: n (blockSize), in (2, std::vector<Sample> (static_cast<size_t> (blockSize))),
	  out (in), side (in)
	{
		if (noise)
		{
			// Uniform noise, its level a sine in dB: -45 to -15 dB against a -30 dB threshold.
			const size_t length = kNoiseSeconds * 48000;
			side.assign (2, std::vector<Sample> (length));
			uint32_t state = 1;
			for (size_t j = 0; j < length; ++j)
			{
				const double db = -30 + 15 * std::sin (2 * 3.14159265358979 * static_cast<double> (j) / 48000);
				for (int c = 0; c < 2; ++c)
				{
					state = state * 1664525u + 1013904223u;
					const double u = static_cast<double> (state >> 8) / 8388608.0 - 1.0;
					side[static_cast<size_t> (c)][j] = static_cast<Sample> (std::sqrt (3.0) * u * std::pow (10.0, db / 20));
				}
			}
		}
		for (int c = 0; c < 2; ++c)
			for (int j = 0; j < n; ++j)
			{
				in[static_cast<size_t> (c)][static_cast<size_t> (j)] =
				    static_cast<Sample> (0.5 * std::sin (0.01 * j + c));
				// Constant magnitude against the -30 dB threshold.
				if (!noise)
					side[static_cast<size_t> (c)][static_cast<size_t> (j)] =
					    static_cast<Sample> ((j % 2 ? 1 : -1) * std::pow (10.0, sideDb / 20));
			}
		for (int c = 0; c < 2; ++c)
		{
			inPtr[c] = in[static_cast<size_t> (c)].data ();
			outPtr[c] = out[static_cast<size_t> (c)].data ();
			sidePtr[c] = side[static_cast<size_t> (c)].data ();
		}
		buses[0].numChannels = 2;
		buses[1].numChannels = withSidechain ? 2 : 0;
		output.numChannels = 2;
		if constexpr (sizeof (Sample) == 8)
		{
			buses[0].channelBuffers64 = inPtr;
			buses[1].channelBuffers64 = withSidechain ? sidePtr : nullptr;
			output.channelBuffers64 = outPtr;
			data.symbolicSampleSize = kSample64;
		}
		else
		{
			buses[0].channelBuffers32 = inPtr;
			buses[1].channelBuffers32 = withSidechain ? sidePtr : nullptr;
			output.channelBuffers32 = outPtr;
			data.symbolicSampleSize = kSample32;
		}
		data.numSamples = n;
		data.numInputs = 2;
		data.numOutputs = 1;
		data.inputs = buses;
		data.outputs = &output;
	}

	/** Moves the sidechain on by one block, through the whole noise and round again. */
	void advanceSidechain ()
	{
		if (side[0].size () <= static_cast<size_t> (n))
			return;
		offset += static_cast<size_t> (n);
		if (offset + static_cast<size_t> (n) > side[0].size ())
			offset = 0;
		for (int c = 0; c < 2; ++c)
			sidePtr[c] = side[static_cast<size_t> (c)].data () + offset;
	}

	int n;
	size_t offset = 0;
	std::vector<std::vector<Sample>> in, out, side;
	Sample* inPtr[2];
	Sample* outPtr[2];
	Sample* sidePtr[2];
	AudioBusBuffers buses[2] {};
	AudioBusBuffers output {};
	ProcessData data {};
};

template <typename Sample>
void runFor (Ombrel::Plugin& plugin, Rig<Sample>& rig, double seconds)
{
	const long blocks = static_cast<long> (seconds * 48000 / rig.n);
	for (long i = 0; i < blocks; ++i)
	{
		plugin.process (rig.data);
		rig.advanceSidechain ();
	}
}

template <typename Sample>
void processBlock (benchmark::State& state)
{
	const int blockSize = static_cast<int> (state.range (0));
	const auto scenario = static_cast<Scenario> (state.range (1));
	auto* plugin = new Ombrel::Plugin ();
	plugin->initialize (nullptr);
	ProcessSetup setup {kRealtime, sizeof (Sample) == 8 ? kSample64 : kSample32, blockSize, 48000.0};
	plugin->setupProcessing (setup);
	plugin->setActive (true);
	const bool ducking = scenario == kKnee || scenario == kDucked || scenario == kNoise;
	// 3 dB above the threshold is inside the knee; 18 dB above is well beyond it.
	Rig<Sample> rig (blockSize, ducking, scenario == kKnee ? -27.0 : -12.0, scenario == kNoise);

	if (scenario == kNoise)
	{
		plugin->setParamNormalized (Ombrel::kDuckAmount, 0.3); // -12 dB
		plugin->setParamNormalized (Ombrel::kWidth, 0.6);      // 120 %
		runFor (*plugin, rig, 0.5);
	}
	else if (ducking)
	{
		plugin->setParamNormalized (Ombrel::kDuckAmount, 1.0);
		runFor (*plugin, rig, 0.5);
	}
	if (scenario == kGliding)
	{
		// The 10 s glide from -60 dB to +12 dB does not settle while the benchmark runs.
		plugin->setParamNormalized (Ombrel::kGlide, 1.0);
		plugin->setParamNormalized (Ombrel::kGain, 1.0 / 72);
		runFor (*plugin, rig, 0.1);
		plugin->setParamNormalized (Ombrel::kGain, 1.0);
	}
	if (scenario == kFaded)
	{
		plugin->setParamNormalized (Ombrel::kMono, 1.0);
		runFor (*plugin, rig, 0.5);
		plugin->setParamNormalized (Ombrel::kMono, 0.0);
		plugin->setParamNormalized (Ombrel::kGain, 0.0);
		runFor (*plugin, rig, 0.5);
		plugin->setParamNormalized (Ombrel::kGain, 5.0 / 6.0);
		runFor (*plugin, rig, 10.0);
	}

	// Gliding: the target flips every 2 s of audio, so the gain never settles.
	const long flipEvery = 2 * 48000 / blockSize;
	long blocks = 0;
	bool up = true;
	for (auto _ : state)
	{
		if (scenario == kGliding && ++blocks % flipEvery == 0)
		{
			up = !up;
			plugin->setParamNormalized (Ombrel::kGain, up ? 1.0 : 1.0 / 72);
		}
		plugin->process (rig.data);
		rig.advanceSidechain ();
		benchmark::DoNotOptimize (rig.out[0][0]);
		benchmark::ClobberMemory ();
	}
	state.counters["ns_per_sample"] = benchmark::Counter (
	    static_cast<double> (state.iterations ()) * blockSize * 1e-9,
	    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	plugin->terminate ();
	plugin->release ();
}

void scenarios (benchmark::internal::Benchmark* b)
{
	b->ArgNames ({"block", "scenario"});
	// On a busy machine the fastest of several repetitions is the steadiest figure
	// (--benchmark_repetitions=9 --benchmark_report_aggregates_only=true).
	b->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin (), v.end ()); });
	for (int block : {64, 512})
		for (int scenario : {kOff, kKnee, kFaded, kDucked, kGliding, kNoise})
			b->Args ({block, scenario});
}

} // namespace

BENCHMARK_TEMPLATE (processBlock, float)->Apply (scenarios);
BENCHMARK_TEMPLATE (processBlock, double)->Apply (scenarios);

BENCHMARK_MAIN ();
