// SPDX-License-Identifier: GPL-3.0-or-later
// run() of the LV2 entry against process() of the VST 3 path for the same stereo block at
// 48 kHz, 32-bit samples (all LV2 has):
//   off:    default settings, ducker off
//   ducked: ducker running with its sidechain loud, beyond the knee
//   moving: a new Gain port value every block (a parameter change each time)
// The LV2 side adds reading the twelve ports, a change queue and the three readouts.
#include "lv2_ports.h"
#include "lv2_processor.h"
#include "plugin.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace Lv2 = Ombrel::Lv2;

namespace {

// Times one signal chain behind two plug-in interfaces, so that the two figures can be set side by
// side. vst3Process and lv2Run each build a processor, point it at the buffers of their own
// Signals, run 100 blocks untimed and then time one block per iteration. Both take block size and
// scenario from the arguments that scenarios registers, and both report through counters. Each
// function sets up a scenario in its own interface's units, so a change to one must be matched in
// the other or the figures no longer compare.
enum Scenario
{
	kOff,
	kDucked,
	kMoving
};

struct Signals
{
	// Members are built in order of declaration, so out copies channels[0] while it still holds n
	// zeros; channels must stay declared first. The sidechain alternates between about +0.251 and
	// -0.251 (10^(-12/20)), which holds its magnitude at -12 dB on each sample.
	explicit Signals (int n) : channels (4, std::vector<float> (static_cast<size_t> (n))), out (2, channels[0])
	{
		for (int j = 0; j < n; ++j)
		{
			channels[0][j] = static_cast<float> (0.5 * std::sin (0.01 * j));
			channels[1][j] = static_cast<float> (0.5 * std::sin (0.01 * j + 1));
			channels[2][j] = channels[3][j] = static_cast<float> ((j % 2 ? 1 : -1) * std::pow (10.0, -12.0 / 20));
		}
	}
	std::vector<std::vector<float>> channels, out; // in L, in R, sidechain L, R; out L, R
};

/** One Gain change per block, as a host's queue carries it. */
class OneChange : public IParameterChanges, public IParamValueQueue
{
public:
	double value = 0.8;
	int32 PLUGIN_API getParameterCount () override { return 1; }
	IParamValueQueue* PLUGIN_API getParameterData (int32) override { return this; }
	IParamValueQueue* PLUGIN_API addParameterData (const ParamID&, int32&) override { return nullptr; }
	ParamID PLUGIN_API getParameterId () override { return Ombrel::kGain; }
	int32 PLUGIN_API getPointCount () override { return 1; }
	tresult PLUGIN_API getPoint (int32, int32& offset, ParamValue& v) override
	{
		offset = 0;
		v = value;
		return kResultOk;
	}
	tresult PLUGIN_API addPoint (int32, ParamValue, int32&) override { return kResultFalse; }
	tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
	// The counts are constant because the object lives on the stack of vst3Process: a release must
	// not delete it.
	uint32 PLUGIN_API addRef () override { return 1; }
	uint32 PLUGIN_API release () override { return 1; }
};

void counters (benchmark::State& state, int block)
{
	// A rate divides by the elapsed time and kInvert turns the result over, which leaves
	// nanoseconds per sample. 1000 iterations of 64 samples in 64 us give 64000 * 1e-9 = 6.4e-5,
	// and 6.4e-5 s over that is 1 ns.
	state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations ()) * block * 1e-9,
	                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void vst3Process (benchmark::State& state)
{
	const int block = static_cast<int> (state.range (0));
	const auto scenario = static_cast<Scenario> (state.range (1));
	auto* plugin = new Ombrel::Plugin ();
	plugin->initialize (nullptr);
	ProcessSetup setup {kRealtime, kSample32, block, 48000.0};
	plugin->setupProcessing (setup);
	if (scenario == kDucked)
		plugin->setParamNormalized (Ombrel::kDuckAmount, 1.0);
	plugin->setActive (true);
	Signals s (block);
	float* in[2] = {s.channels[0].data (), s.channels[1].data ()};
	float* side[2] = {s.channels[2].data (), s.channels[3].data ()};
	float* out[2] = {s.out[0].data (), s.out[1].data ()};
	AudioBusBuffers buses[2] {};
	AudioBusBuffers output {};
	buses[0].numChannels = 2;
	buses[0].channelBuffers32 = in;
	// The bus is still counted in numInputs without ducking, but has no channels, as the LV2 side
	// then connects null.
	buses[1].numChannels = scenario == kDucked ? 2 : 0;
	buses[1].channelBuffers32 = scenario == kDucked ? side : nullptr;
	output.numChannels = 2;
	output.channelBuffers32 = out;
	OneChange change;
	ProcessData data {};
	data.symbolicSampleSize = kSample32;
	data.numSamples = block;
	data.numInputs = 2;
	data.numOutputs = 1;
	data.inputs = buses;
	data.outputs = &output;
	data.inputParameterChanges = scenario == kMoving ? &change : nullptr;
	// Warm-up outside the timing: 6400 samples (0.13 s) at a block of 64, 51200 (1.07 s) at 512.
	for (int i = 0; i < 100; ++i)
		plugin->process (data);
	for (auto _ : state)
	{
		// The warm-up ran with 0.8, so the first timed block already brings a change. The
		// comparison is exact because both values come from the same literals. Outside kMoving no
		// queue is attached and the flip has no effect.
		change.value = change.value == 0.8 ? 0.81 : 0.8;
		plugin->process (data);
		benchmark::DoNotOptimize (s.out[0][0]);
		benchmark::ClobberMemory ();
	}
	counters (state, block);
	plugin->setActive (false);
	plugin->terminate ();
	plugin->release ();
}

void lv2Run (benchmark::State& state)
{
	const int block = static_cast<int> (state.range (0));
	const auto scenario = static_cast<Scenario> (state.range (1));
	std::unique_ptr<Lv2::Processor> dsp (Lv2::Processor::create (48000.0, block));
	Signals s (block);
	float controls[Lv2::kNumPorts] = {};
	// Ports are connected by address, so values written to controls later are seen by run()
	// without connecting again. The array must outlive the last run.
	for (uint32_t p = Lv2::kFirstControl; p < Lv2::kNumPorts; ++p)
	{
		controls[p] = Lv2::kPorts[p].defaultValue;
		dsp->connect (p, &controls[p]);
	}
	// The port takes decibels: -40 is the full amount, the normalized 1.0 that vst3Process sets.
	if (scenario == kDucked)
		controls[Lv2::portOfParam (Ombrel::kDuckAmount)] = -40;
	dsp->connect (Lv2::kInL, s.channels[0].data ());
	dsp->connect (Lv2::kInR, s.channels[1].data ());
	dsp->connect (Lv2::kSideL, scenario == kDucked ? s.channels[2].data () : nullptr);
	dsp->connect (Lv2::kSideR, scenario == kDucked ? s.channels[3].data () : nullptr);
	dsp->connect (Lv2::kOutL, s.out[0].data ());
	dsp->connect (Lv2::kOutR, s.out[1].data ());
	dsp->activate ();
	float& gain = controls[Lv2::portOfParam (Ombrel::kGain)];
	for (int i = 0; i < 100; ++i)
		dsp->run (static_cast<uint32_t> (block));
	for (auto _ : state)
	{
		// With 72 dB above -60, 0.8 gives -60 + 57.6 = -2.4 and 0.81 gives -1.68. Whatever the
		// port held in the warm-up, the first pass writes a different value.
		if (scenario == kMoving)
			gain = gain == -2.4f ? -1.68f : -2.4f; // normalized 0.8 and 0.81
		dsp->run (static_cast<uint32_t> (block));
		benchmark::DoNotOptimize (s.out[0][0]);
		benchmark::ClobberMemory ();
	}
	counters (state, block);
	dsp->deactivate ();
}

// The order of the arguments must match range (0) and range (1) in the benchmarks. Two sizes by
// three scenarios make six runs of each function.
void scenarios (benchmark::internal::Benchmark* b)
{
	b->ArgNames ({"block", "scenario"});
	for (int block : {64, 512})
		for (int scenario : {kOff, kDucked, kMoving})
			b->Args ({block, scenario});
}

} // namespace

BENCHMARK (vst3Process)->Apply (scenarios);
BENCHMARK (lv2Run)->Apply (scenarios);

BENCHMARK_MAIN ();
