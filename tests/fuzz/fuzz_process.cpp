// SPDX-License-Identifier: GPL-3.0-or-later
// A byte stream decides a sequence of blocks and what happens between them: block sizes,
// sample size, channel counts, in place or not, the sidechain absent, null or present,
// parameter changes with any IDs, offsets and values, samples of every kind, activation
// toggles, state loads and new processing set-ups. After every block: the parameter values
// lie in [0, 1]; with finite input no output sample is subnormal, and with input no larger
// than 1e30 every output sample is finite.
#include "fuzz_support.h"
#include "host/test_host.h"

#include "plugin.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace OmbrelTest;
using OmbrelFuzz::Bytes;

namespace {

constexpr int kMaxBlock = 2048;

/** Buffers for up to two main channels, two outputs and two sidechain channels. */
struct Buffers
{
	std::vector<double> in64[2], out64[2], side64[2];
	std::vector<float> in32[2], out32[2], side32[2];
	double* inPtr64[2];
	double* outPtr64[2];
	double* sidePtr64[2];
	float* inPtr32[2];
	float* outPtr32[2];
	float* sidePtr32[2];

	Buffers ()
	{
		for (int c = 0; c < 2; ++c)
		{
			for (auto* v : {&in64[c], &out64[c], &side64[c]})
				v->assign (kMaxBlock, 0.0);
			for (auto* v : {&in32[c], &out32[c], &side32[c]})
				v->assign (kMaxBlock, 0.0f);
			inPtr64[c] = in64[c].data ();
			outPtr64[c] = out64[c].data ();
			sidePtr64[c] = side64[c].data ();
			inPtr32[c] = in32[c].data ();
			outPtr32[c] = out32[c].data ();
			sidePtr32[c] = side32[c].data ();
		}
	}
};

/** One channel's samples: a constant, a sine, raw bit patterns or values from the table. */
template <typename Sample>
void fill (Bytes& bytes, Sample* samples, int n)
{
	const uint8_t kind = bytes.u8 () % 4;
	const double level = bytes.interesting ();
	for (int j = 0; j < n; ++j)
	{
		double v = level;
		if (kind == 1)
			v = level * std::sin (0.01 * j);
		else if (kind == 2)
			v = j < 64 ? bytes.rawDouble () : level; // raw bits for the first few samples
		else if (kind == 3)
			v = j % 16 == 0 ? bytes.interesting () : 0.5;
		samples[j] = static_cast<Sample> (v);
	}
}

/** Finiteness and size of the main input samples that the block will read. */
template <typename Sample>
void surveyInput (Sample** in, int channels, int n, bool& finite, bool& moderate)
{
	for (int c = 0; c < channels; ++c)
		for (int j = 0; j < n; ++j)
		{
			const double v = in[c][j];
			finite = finite && std::isfinite (v);
			moderate = moderate && std::fabs (v) <= 1e30;
		}
}

template <typename Sample>
void checkOutput (Sample** out, int channels, int n, bool finite, bool moderate)
{
	for (int c = 0; c < channels; ++c)
		for (int j = 0; j < n; ++j)
		{
			const Sample y = out[c][j];
			if (finite)
				OMBREL_FUZZ_CHECK (std::fpclassify (y) != FP_SUBNORMAL);
			if (finite && moderate)
				OMBREL_FUZZ_CHECK (std::isfinite (y));
		}
}

template <typename Sample>
void runBlock (Bytes& bytes, Ombrel::Plugin& plugin, Buffers& b)
{
	constexpr bool is64 = sizeof (Sample) == 8;
	Sample** in = nullptr;
	Sample** out = nullptr;
	Sample** side = nullptr;
	if constexpr (is64)
	{
		in = b.inPtr64;
		out = b.outPtr64;
		side = b.sidePtr64;
	}
	else
	{
		in = b.inPtr32;
		out = b.outPtr32;
		side = b.sidePtr32;
	}

	const int n = bytes.u16 () % (kMaxBlock + 1);
	const int channels = 1 + (bytes.u8 () & 1);
	const uint8_t layout = bytes.u8 ();
	const bool inPlace = layout & 1;
	const int outChannels = layout & 2 ? 3 - channels : channels; // now and then they differ
	const int sideMode = (layout >> 2) % 6; // absent, null array, 0 channels, null channel, 1, 2

	for (int c = 0; c < channels; ++c)
		fill (bytes, in[c], n);
	const int sideChannels = sideMode >= 3 ? (sideMode == 5 ? 2 : 1) : 0;
	for (int c = 0; c < sideChannels; ++c)
		fill (bytes, side[c], n);
	for (int c = 0; c < 2; ++c)
		for (int j = 0; j < n; ++j)
			out[c][j] = static_cast<Sample> (0.125); // anything but a result

	ParamChanges changes;
	const int queues = bytes.u8 () % 5;
	for (int q = 0; q < queues; ++q)
	{
		const uint8_t idPick = bytes.u8 ();
		const ParamID id = idPick < 200 ? idPick % 12 : bytes.u32 (); // known and unknown IDs
		ParamQueue& queue = changes.set (id, {});
		const int points = bytes.u8 () % 4;
		for (int p = 0; p < points; ++p)
		{
			const uint8_t offsetPick = bytes.u8 ();
			const int32 offset = offsetPick < 128 ? offsetPick % (n + 1) : static_cast<int32> (bytes.u32 ());
			const double value = bytes.interesting ();
			queue.add (offset, value);
		}
	}

	AudioBusBuffers inputs[2] {};
	AudioBusBuffers output {};
	inputs[0].numChannels = channels;
	output.numChannels = outChannels;
	Sample* nullChannels[2] = {nullptr, nullptr};
	if constexpr (is64)
	{
		inputs[0].channelBuffers64 = in;
		output.channelBuffers64 = inPlace ? in : out;
		inputs[1].channelBuffers64 = sideMode == 1 ? nullptr : sideMode == 3 ? nullChannels : side;
	}
	else
	{
		inputs[0].channelBuffers32 = in;
		output.channelBuffers32 = inPlace ? in : out;
		inputs[1].channelBuffers32 = sideMode == 1 ? nullptr : sideMode == 3 ? nullChannels : side;
	}
	inputs[1].numChannels = sideMode == 2 ? 0 : sideMode == 3 ? 2 : sideChannels;

	ProcessData data {};
	data.processMode = kRealtime;
	data.symbolicSampleSize = is64 ? kSample64 : kSample32;
	data.numSamples = n;
	data.numInputs = sideMode == 0 ? 1 : 2;
	data.numOutputs = 1;
	data.inputs = inputs;
	data.outputs = &output;
	data.inputParameterChanges = queues > 0 || bytes.flag () ? &changes : nullptr;

	const int processed = std::min (channels, outChannels);
	bool finite = true;
	bool moderate = true;
	surveyInput (in, processed, n, finite, moderate);

	OMBREL_FUZZ_CHECK (plugin.process (data) == kResultOk);

	for (int id = 0; id < Ombrel::kNumParams; ++id)
	{
		const double v = plugin.paramValues[id].load ();
		OMBREL_FUZZ_CHECK (v >= 0.0 && v <= 1.0);
	}
	checkOutput (inPlace ? in : out, processed, n, finite, moderate);
	for (float meter : {plugin.meterL.load (), plugin.meterR.load (), plugin.duckMeter.load ()})
		OMBREL_FUZZ_CHECK (std::fpclassify (meter) != FP_SUBNORMAL);
}

void loadState (Bytes& bytes, Ombrel::Plugin& plugin)
{
	// A well-formed record with values from the table, or raw bytes.
	std::vector<unsigned char> record;
	if (bytes.flag ())
	{
		auto put = [&record] (const void* p, size_t size) {
			const auto* c = static_cast<const unsigned char*> (p);
			record.insert (record.end (), c, c + size);
		};
		const double marker = -2.0;
		const int32 count = bytes.u8 () % 16;
		put (&marker, 8);
		put (&count, 4);
		for (int32 i = 0; i < count; ++i)
		{
			const double v = bytes.interesting ();
			put (&v, 8);
		}
	}
	else
	{
		const int size = bytes.u8 () % 120;
		for (int i = 0; i < size; ++i)
			record.push_back (bytes.u8 ());
	}
	plugin.setState (streamOf (record));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
	static Buffers buffers;
	Bytes bytes (data, size);
	PluginHolder plugin (48000.0, bytes.flag ());

	int steps = 0;
	while (!bytes.empty () && steps++ < 64)
	{
		switch (bytes.u8 () % 8)
		{
			case 0:
			case 1:
			case 2: runBlock<float> (bytes, *plugin, buffers); break;
			case 3:
			case 4: runBlock<double> (bytes, *plugin, buffers); break;
			case 5:
				// Activation toggled between blocks, on the control side.
				plugin->setActive (false);
				plugin->setActive (true);
				break;
			case 6: loadState (bytes, *plugin); break;
			case 7:
			{
				// A new set-up while inactive: any rate, the non-finite ones included.
				static const double kRates[] = {44100, 48000, 96000, 192000, 22050, 8000, 0, -1};
				const uint8_t pick = bytes.u8 ();
				const int32 sampleSize = bytes.flag () ? kSample64 : kSample32;
				const double rate = pick < 200 ? kRates[pick % 8] : bytes.interesting ();
				ProcessSetup setup {kRealtime, sampleSize, kMaxBlock, rate};
				plugin->setActive (false);
				plugin->setupProcessing (setup);
				plugin->setActive (true);
				break;
			}
		}
	}
	return 0;
}
