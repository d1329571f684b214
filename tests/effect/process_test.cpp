// SPDX-License-Identifier: GPL-3.0-or-later
// Block processing: the processor against a literal reference of the chain, and the
// behaviours a user hears: glides, balance, width, mono, swap, polarity, ducking, bypass.
#include "host/test_host.h"
#include "reference_chain.h"

#include "plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

using namespace OmbrelTest;
using Ombrel::Plugin;

namespace {

constexpr double kPi = 3.14159265358979323846;

double dbToGain (double db) { return std::pow (10.0, db / 20); }

/** A deterministic test signal: two sines and a little hash noise per channel. */
double signal (int c, long j)
{
	const double t = static_cast<double> (j);
	// The product wraps modulo 2^32, and only those low bits are kept, so the noise does not
	// depend on how wide long is.
	unsigned h = static_cast<unsigned> (j * 2654435761u + static_cast<unsigned> (c) * 40503u);
	h ^= h >> 13;
	const double noise = (static_cast<double> (h % 2001) - 1000) / 1000.0;
	return 0.5 * std::sin (t * (0.013 + 0.004 * c)) + 0.2 * std::sin (t * 0.21) + 0.05 * noise;
}

struct Step
{
	int numSamples;
	// Sent at the start of the step's block and kept for the later steps, since neither side
	// forgets a value.
	std::map<int, double> changes; // parameter ID -> new normalized value
	double sideLevel = 0;          // constant sidechain magnitude (with sign flips)
	std::map<int, double> sideAt {}; // sample index -> value in every sidechain channel instead
};

/** Runs the same steps through the processor and the reference and compares every sample. */
void expectMatchesReference (int channels, bool is64, int sideChannels,
                             const std::map<int, double>& initial, const std::vector<Step>& steps)
{
	// Both sides keep their state over all the steps, so an error in one block also shows in the
	// blocks after it.
	PluginHolder plugin (44100.0, is64);
	ReferenceChain ref;
	ref.sampleRate = 44100.0;
	double p[12];
	for (int i = 0; i < 12; ++i)
		p[i] = Ombrel::kDefaultValues[i];
	for (auto [id, v] : initial)
	{
		p[id] = v;
		plugin->setParamNormalized (static_cast<ParamID> (id), v);
	}
	// Activation comes after the initial values, so both sides start settled on them; only the
	// changes made in a step cause a glide.
	plugin->setActive (true);
	ref.activate (p);

	long pos = 0;
	int stepIndex = 0;
	for (const Step& step : steps)
	{
		Block block (step.numSamples, channels, is64, sideChannels);
		for (auto [id, v] : step.changes)
		{
			block.changes.set (static_cast<ParamID> (id), {v});
			p[id] = v;
		}
		std::vector<std::vector<double>> in (static_cast<size_t> (channels)), side, out;
		for (int c = 0; c < channels; ++c)
			for (int j = 0; j < step.numSamples; ++j)
			{
				block.setIn (c, j, signal (c, pos + j));
				// Read back from the block, so that in 32-bit runs the reference gets the value as
				// the float buffer holds it.
				in[static_cast<size_t> (c)].push_back (block.in (c, j));
			}
		for (int c = 0; c < sideChannels; ++c)
		{
			side.emplace_back ();
			for (int j = 0; j < step.numSamples; ++j)
			{
				const auto at = step.sideAt.find (j);
				// Three of every seven samples are negative, which shows whether the detector
				// takes magnitudes. Channel 1 is 10 % louder than channel 0, so the loudest
				// channel decides: a level of 0.1 reaches the ducker as 0.11.
				const double s = at != step.sideAt.end () ? at->second
				                                          : ((pos + j) % 7 < 3 ? -1 : 1) * step.sideLevel * (1 + 0.1 * c);
				block.setSide (c, j, s);
				side.back ().push_back (is64 ? s : static_cast<double> (static_cast<float> (s)));
			}
		}
		plugin->process (block.data);
		ref.process (p, in, out, side, !is64);

		for (int c = 0; c < channels; ++c)
			for (int j = 0; j < step.numSamples; ++j)
			{
				const double want = out[static_cast<size_t> (c)][static_cast<size_t> (j)];
				// Absolute up to magnitude 1 and relative above it. In 32-bit runs the reference
				// is already rounded to float, and neighbouring floats near 0.5 lie about 6e-8
				// apart, so there the tolerance demands the very same float.
				const double tol = 1e-12 * std::max (1.0, std::fabs (want));
				ASSERT_NEAR (block.out (c, j), want, tol)
				    << "step " << stepIndex << " channel " << c << " sample " << j;
			}
		EXPECT_FLOAT_EQ (plugin->meterL.load (), ref.meterL) << "step " << stepIndex;
		EXPECT_FLOAT_EQ (plugin->meterR.load (), ref.meterR) << "step " << stepIndex;
		EXPECT_NEAR (plugin->duckMeter.load (), ref.duckMeter, 1e-6) << "step " << stepIndex;
		// The signal goes on where the last block ended; a restart at 0 would put a jump at each
		// border.
		pos += step.numSamples;
		++stepIndex;
	}
}

struct Scenario
{
	const char* name;
	std::map<int, double> initial;
	std::vector<Step> steps;
	// 0 means no sidechain at all, which the reference takes as a ducker that is off, not as a
	// silent sidechain.
	int sideChannels;
};

// Gain values follow 72 * v - 60 dB: 0.75 is -6 dB, 5/6 is 0 dB, 1 is +12 dB, and 0 is true
// silence rather than -60 dB. The odd lengths, down to a single sample, put block borders in the
// middle of glides.
std::vector<Scenario> scenarios ()
{
	using namespace Ombrel;
	const double inf = std::numeric_limits<double>::infinity ();
	return {
	    {"defaults", {}, {{512, {}}, {64, {}}}, 0},
	    {"gain glide down and up", {}, {{700, {{kGain, 0.75}}}, {1, {}}, {1500, {{kGain, 1.0}}}}, 0},
	    {"long glide", {{kGlide, 0.3}}, {{4096, {{kGain, 0.2}}}, {333, {{kGlide, 0.0}}}}, 0},
	    {"silence and back", {}, {{3000, {{kGain, 0.0}}}, {3000, {{kGain, 5.0 / 6}}}}, 0},
	    {"balance both ways", {}, {{800, {{kPan, 0.1}}}, {800, {{kPan, 0.93}}}}, 0},
	    {"width and mono", {}, {{600, {{kWidth, 0.0}}}, {600, {{kWidth, 1.0}, {kMono, 1.0}}}, {900, {{kMono, 0.0}}}}, 0},
	    {"swap and polarity", {}, {{500, {{kSwap, 1.0}, {kInvertL, 1.0}}}, {500, {{kInvertR, 1.0}, {kSwap, 0.0}}}}, 0},
	    {"bypass in and out", {{kGain, 0.6}, {kSwap, 1.0}, {kWidth, 0.2}}, {{400, {{kBypass, 1.0}}}, {2000, {}}, {700, {{kBypass, 0.0}}}}, 0},
	    {"ducker knee", {{kDuckAmount, 1.0}, {kDuckThreshold, 0.8}}, {{2048, {}, 0.07}, {2048, {}, 0.12}, {4096, {}, 0.0}}, 2},
	    {"ducker mono sidechain", {{kDuckAmount, 0.5}, {kDuckRelease, 0.1}}, {{1024, {}, 0.5}, {3000, {}, 0.01}}, 1},
	    {"ducker bypassed", {{kDuckAmount, 1.0}}, {{1000, {}, 0.9}, {1000, {{kBypass, 1.0}}, 0.9}}, 2},
	    // Threshold -22.8 dB: both sidechain levels lie inside the knee.
	    {"ducker through non-finite sidechain samples", {{kDuckAmount, 1.0}, {kDuckThreshold, 0.62}},
	     {{600, {}, 0.1, {{5, inf}, {70, -inf}, {71, std::nan ("")}}}, {900, {}, 0.08, {{0, -inf}, {899, inf}}}}, 2},
	    {"everything at once", {{kGlide, 0.1}, {kDuckAmount, 0.7}}, {{257, {{kGain, 0.9}, {kPan, 0.3}, {kWidth, 0.8}, {kMono, 1.0}, {kInvertR, 1.0}}, 0.3}, {1031, {{kMono, 0.0}, {kSwap, 1.0}}, 0.05}}, 2},
	};
}

} // namespace

// The tuple holds the number of main channels and whether samples are 64-bit.
class ReferenceMatch : public testing::TestWithParam<std::tuple<int, bool>>
{
};

TEST_P (ReferenceMatch, EveryScenarioMatchesTheReferenceChain)
{
	const auto [channels, is64] = GetParam ();
	for (const Scenario& s : scenarios ())
	{
		// Adds the scenario's name to each failure message, as all scenarios run inside one test.
		SCOPED_TRACE (s.name);
		expectMatchesReference (channels, is64, s.sideChannels, s.initial, s.steps);
	}
}

// Four layouts, named Mono32, Mono64, Stereo32 and Stereo64. GoogleTest needs these names to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P (Layouts, ReferenceMatch,
                          testing::Combine (testing::Values (1, 2), testing::Bool ()),
                          [] (const auto& info) {
	                          return std::string (std::get<0> (info.param) == 1 ? "Mono" : "Stereo") +
	                                 (std::get<1> (info.param) ? "64" : "32");
                          });

namespace {

/** Runs numSamples of constant input v (per channel) in blocks of blockSize; returns the last block. */
struct Runner
{
	explicit Runner (int channels = 2, bool is64 = true, int sideChannels = 0)
	: channels (channels), is64 (is64), sideChannels (sideChannels) {}

	// Held back until the first block of the next run. A second change of the same parameter
	// before that replaces the first.
	void change (int id, double v) { pending[id] = v; }

	/** Processes count samples of constant input in blocks; returns the output of the last sample. */
	std::vector<double> run (long count, int blockSize = 256, double inL = 0.5, double inR = -0.25,
	                         double side = 0)
	{
		// Stays at zero when count is 0, since then no block is processed.
		std::vector<double> last (static_cast<size_t> (channels), 0);
		while (count > 0)
		{
			const int n = static_cast<int> (std::min<long> (count, blockSize));
			Block block (n, channels, is64, sideChannels);
			for (auto [id, v] : pending)
				block.changes.set (static_cast<ParamID> (id), {v});
			// Each change is sent once; later blocks carry no queues and must go on with the value
			// the processor kept.
			pending.clear ();
			for (int j = 0; j < n; ++j)
			{
				block.setIn (0, j, inL);
				if (channels == 2)
					block.setIn (1, j, inR);
			}
			block.fillSide (side);
			plugin->process (block.data);
			for (int c = 0; c < channels; ++c)
				last[static_cast<size_t> (c)] = block.out (c, n - 1);
			count -= n;
		}
		return last;
	}

	int channels;
	bool is64;
	int sideChannels;
	PluginHolder plugin {48000.0, true};
	std::map<int, double> pending;
};

} // namespace

// The glide time is the time until 1 % of the way is left. With a time constant of T / 4.6, 90 %
// of T leaves e^-4.14, about 1.6 %, and 105 % of T leaves e^-4.83, about 0.8 %, so the two checks
// enclose T from both sides.
TEST (Glide, GainSettlesWithinOnePercentInTheGlideTime)
{
	struct Case
	{
		double glide;    // normalized
		// 480 samples are 10 ms, the shortest glide; 480000 are 10 s, the longest.
		long settleAt;   // samples at 48 kHz within which 1 % is reached
	};
	for (Case c : {Case {0.0, 480}, Case {1.0, 480000}})
	{
		Runner r (1);
		r.change (Ombrel::kGlide, c.glide);
		// Delivers the glide time while the gain still rests at 0 dB, so the fade below starts
		// from an output of 0.5.
		r.run (64);
		r.change (Ombrel::kGain, 0.75); // 0 dB -> -6 dB ... target below
		const double target = 0.5 * dbToGain (-6);
		const double start = 0.5;
		const double early = r.run (c.settleAt * 9 / 10, 128)[0];
		EXPECT_GT (std::fabs (early - target), 0.01 * std::fabs (start - target)) << c.glide;
		const double settled = r.run (c.settleAt / 10 + c.settleAt / 20, 128)[0]; // "about" T
		EXPECT_LT (std::fabs (settled - target), 0.01 * std::fabs (start - target)) << c.glide;
	}
}

TEST (Queues, OnlyTheLastPointCountsFromTheFirstSample)
{
	PluginHolder plugin (48000.0, false);
	Block block (16, 2, false);
	block.fillIn (1.0);
	block.changes.set (Ombrel::kPan, {0.0, 1.0, 0.25}); // last point: left at 50 %
	plugin->process (block.data);
	EXPECT_EQ (plugin->paramValues[Ombrel::kPan].load (), 0.25);
	// The right channel starts moving down at once; the left stays at unity.
	EXPECT_LT (block.out (1, 0), 1.0);
	// The middle point, 1.0, would pull the left channel down. Exact unity on the first sample
	// shows that it had no effect.
	EXPECT_DOUBLE_EQ (block.out (0, 0), 1.0);
}

TEST (Queues, EmptyBlockTakesChangesAndTouchesNothingElse)
{
	PluginHolder plugin;
	// Gives the meter a value above zero, so that a reset or a decay in the empty block would be
	// noticed.
	Block warm (64, 2, false);
	warm.fillIn (0.5);
	plugin->process (warm.data);
	const float meter = plugin->meterL.load ();
	const double gain = plugin->smoothGain;

	// Hosts send blocks of zero samples to hand over parameter changes while no audio runs. The
	// new value must be stored, but no smoother may move, since no time has passed.
	Block empty (0, 2, false);
	empty.changes.set (Ombrel::kGain, {0.5});
	EXPECT_EQ (plugin->process (empty.data), kResultOk);
	EXPECT_EQ (plugin->paramValues[Ombrel::kGain].load (), 0.5);
	EXPECT_EQ (plugin->meterL.load (), meter);
	EXPECT_EQ (plugin->smoothGain, gain);
}

TEST (Queues, OutOfRangeValuesAreClampedAndNaNIgnored)
{
	PluginHolder plugin;
	Block block (8, 2, false);
	block.changes.set (Ombrel::kGain, {1.3});
	block.changes.set (Ombrel::kPan, {-0.5});
	// NaN has no nearest legal value to clamp to, so the default of 0.5 must stay.
	block.changes.set (Ombrel::kWidth, {std::nan ("")});
	block.changes.set (42, {0.7}); // no such parameter
	plugin->process (block.data);
	EXPECT_EQ (plugin->paramValues[Ombrel::kGain].load (), 1.0);
	EXPECT_EQ (plugin->paramValues[Ombrel::kPan].load (), 0.0);
	EXPECT_EQ (plugin->paramValues[Ombrel::kWidth].load (), 0.5);
	// A NaN that got into a smoother would feed back into itself and never leave, so checking the
	// output covers the state as well.
	for (int j = 0; j < 8; ++j)
		EXPECT_FALSE (std::isnan (block.out (0, j)) || std::isnan (block.out (1, j)));
}

TEST (Chain, GainAtZeroFadesToExactSilence)
{
	Runner r;
	r.change (Ombrel::kGain, 0.0);
	const auto out = r.run (48000);
	// Compared exactly on purpose: an exponential glide only nears its target, so the end of the
	// fade has to be cut to a real zero.
	EXPECT_EQ (out[0], 0.0);
	EXPECT_EQ (out[1], 0.0);
}

TEST (Chain, BalanceLowersOnlyTheOppositeChannel)
{
	Runner r;
	// At the defaults the chain must hand constant input through without changing a bit.
	EXPECT_EQ (r.run (256), (std::vector<double> {0.5, -0.25}));
	r.change (Ombrel::kPan, 0.0);
	// 4800 samples are 100 ms, or 46 time constants of the 2.17 ms smoothing, which leaves about
	// 1e-20 of the way and so lies far inside the 1e-12 tolerance.
	auto out = r.run (4800);
	EXPECT_EQ (out[0], 0.5);
	EXPECT_NEAR (out[1], 0.0, 1e-12);
	r.change (Ombrel::kPan, 1.0);
	out = r.run (4800);
	EXPECT_NEAR (out[0], 0.0, 1e-12);
	EXPECT_NEAR (out[1], -0.25, 1e-12);
}

// With inputs 0.5 and -0.25 the mid is (0.5 - 0.25) / 2 = 0.125 and the side 0.375.
TEST (Chain, WidthZeroAndMonoGiveTheMidSignal)
{
	Runner r;
	r.change (Ombrel::kWidth, 0.0);
	auto out = r.run (4800);
	EXPECT_NEAR (out[0], 0.125, 1e-12);
	EXPECT_NEAR (out[1], 0.125, 1e-12);

	r.change (Ombrel::kWidth, 1.0); // 200 %: mono still folds to the mid signal
	r.change (Ombrel::kMono, 1.0);
	// At width 2 the channels would be 0.125 + 0.75 and 0.125 - 0.75. Their average is still
	// 0.125, so the fold does not depend on the width.
	out = r.run (4800);
	EXPECT_NEAR (out[0], 0.125, 1e-12);
	EXPECT_NEAR (out[1], 0.125, 1e-12);
}

TEST (Chain, SwapAndPolarity)
{
	Runner r;
	r.change (Ombrel::kSwap, 1.0);
	// Swap is a switch without a glide, which is why 64 samples are enough for an exact
	// comparison.
	auto out = r.run (64);
	EXPECT_EQ (out, (std::vector<double> {-0.25, 0.5})); // swaps at the block boundary
	r.change (Ombrel::kInvertL, 1.0);                    // acts on what the swap routes left
	out = r.run (4800);
	// The left output now carries the right input, -0.25, so its inversion gives +0.25, while the
	// right output keeps the 0.5 it got from the left input.
	EXPECT_NEAR (out[0], 0.25, 1e-12);
	EXPECT_NEAR (out[1], 0.5, 1e-12);
}

// A single channel has no partner to swap with and takes its polarity from the left switch alone.
TEST (Chain, MonoBusIgnoresSwapAndRightPolarity)
{
	Runner r (1);
	r.change (Ombrel::kSwap, 1.0);
	r.change (Ombrel::kInvertR, 1.0);
	EXPECT_EQ (r.run (4800)[0], 0.5);
	r.change (Ombrel::kInvertL, 1.0);
	EXPECT_NEAR (r.run (4800)[0], -0.5, 1e-12);
}

// The knee starts at the threshold, is 6 dB wide and rises in a straight line in dB: 3 dB above
// gives half of the 40 dB, 6 dB gives all of it, and 12 dB gives no more than that.
TEST (Ducker, SettlesToTheReductionOfItsKnee)
{
	struct Case
	{
		double aboveThresholdDb;
		double reductionDb;
	};
	for (Case c : {Case {-3, 0}, Case {0, 0}, Case {3, 20}, Case {6, 40}, Case {12, 40}})
	{
		Runner r (2, true, 2);
		r.change (Ombrel::kDuckAmount, 1.0);   // -40 dB
		r.change (Ombrel::kDuckThreshold, 0.5); // -30 dB
		// With the threshold at -30 dB, the case 3 dB above it needs a sidechain at -27 dB, a
		// magnitude of about 0.045.
		const double side = dbToGain (-30 + c.aboveThresholdDb);
		const auto out = r.run (48000, 512, 0.5, -0.25, side);
		EXPECT_NEAR (20 * std::log10 (out[0] / 0.5), -c.reductionDb, 0.01) << c.aboveThresholdDb;
		// The readout is the lowest linear gain of the last block. Once settled, that equals the
		// gain on the output, so both give the same figure in dB.
		EXPECT_NEAR (20 * std::log10 (r.plugin->duckMeter.load ()), -c.reductionDb, 0.01);
	}
}

TEST (Ducker, NoSidechainMeansNoDucking)
{
	Runner r (2, true, 0);
	r.change (Ombrel::kDuckAmount, 1.0);
	EXPECT_EQ (r.run (4800)[0], 0.5);
	// 1 means no reduction. It must be exact, because the duck gain starts at 1 and has no reason
	// to leave it.
	EXPECT_EQ (r.plugin->duckMeter.load (), 1.0f);
}

TEST (Ducker, InactiveSidechainWithoutBuffersIsNoSidechain)
{
	// Some hosts pass an inactive sidechain as channels whose pointers are null.
	PluginHolder plugin;
	plugin->setParamNormalized (Ombrel::kDuckAmount, 1.0);
	Block block (128, 2, false, 2);
	block.fillIn (0.5);
	// The array of channels exists and only its entries are null, so checking the outer pointer
	// alone would not catch this.
	float* nullChannels[2] = {nullptr, nullptr};
	block.data.inputs[1].channelBuffers32 = nullChannels;
	// One bit per channel: 3 marks both sidechain channels as silent.
	block.data.inputs[1].silenceFlags = 3;
	plugin->process (block.data);
	EXPECT_EQ (block.out (0, 127), 0.5);
	EXPECT_EQ (plugin->duckMeter.load (), 1.0f);
}

// Even without usable audio a block must succeed and deliver its parameter changes; only the sound
// and the meters are left out.
TEST (Buffers, NullMainBuffersAreABlockWithoutAudio)
{
	for (int which = 0; which < 4; ++which)
	{
		PluginHolder plugin;
		Block block (32, 2, false);
		block.fillIn (0.5);
		// Both entries start as null. The block points to this array during process, so it must
		// live at least until that call returns.
		float* oneMissing[2] = {nullptr, nullptr};
		switch (which)
		{
			case 0: block.data.inputs[0].channelBuffers32 = nullptr; break;
			case 1: block.data.outputs[0].channelBuffers32 = nullptr; break;
			// The input has its array, but neither channel has a buffer.
			case 2: block.data.inputs[0].channelBuffers32 = oneMissing; break;
			case 3:
				// Only the second output channel is missing here. The whole block then counts as
				// having no audio, instead of being processed for the first channel alone.
				oneMissing[0] = block.data.outputs[0].channelBuffers32[0];
				block.data.outputs[0].channelBuffers32 = oneMissing;
				break;
		}
		block.changes.set (Ombrel::kGain, {0.5});
		EXPECT_EQ (plugin->process (block.data), kResultOk);
		EXPECT_EQ (plugin->paramValues[Ombrel::kGain].load (), 0.5) << which;
		EXPECT_EQ (plugin->meterL.load (), 0.0f) << which;
		if (which == 3)
		{
			EXPECT_EQ (block.out (0, 0), 0.0); // nothing written to the channel that exists
		}
	}
}

// With shared buffers, writing the left output destroys the left input. Swap and width both need
// the two inputs for each output, so the processor must read both samples of a frame before it
// writes either.
TEST (Buffers, InPlaceEqualsSeparateBuffers)
{
	for (bool is64 : {false, true})
	{
		PluginHolder a (48000.0, is64), b (48000.0, is64);
		Block separate (300, 2, is64), inPlace (300, 2, is64);
		for (int j = 0; j < 300; ++j)
			for (int c = 0; c < 2; ++c)
			{
				separate.setIn (c, j, signal (c, j));
				inPlace.setIn (c, j, signal (c, j));
			}
		for (Block* block : {&separate, &inPlace})
		{
			block->changes.set (Ombrel::kSwap, {1.0});
			block->changes.set (Ombrel::kWidth, {0.8});
			block->changes.set (Ombrel::kPan, {0.3});
		}
		inPlace.makeInPlace ();
		a->process (separate.data);
		b->process (inPlace.data);
		for (int j = 0; j < 300; ++j)
			for (int c = 0; c < 2; ++c)
				ASSERT_EQ (separate.out (c, j), inPlace.out (c, j)) << is64 << " " << c << " " << j;
	}
}

TEST (Buffers, ChannelCountsThatDifferProcessTheSmaller)
{
	PluginHolder plugin;
	Block block (16, 2, false);
	block.fillIn (0.5);
	// The second output buffer still exists, but the bus no longer announces it.
	block.data.outputs[0].numChannels = 1;
	// A marker that stereo processing would overwrite; it must survive the block.
	block.data.outputs[0].channelBuffers32[1][0] = 7.0f;
	plugin->process (block.data);
	EXPECT_EQ (block.out (0, 15), 0.5);
	EXPECT_EQ (block.data.outputs[0].channelBuffers32[1][0], 7.0f);
}

TEST (Bypass, SettlesToTheInputAndDropsSwapAtTheBoundary)
{
	Runner r;
	r.change (Ombrel::kGain, 0.5);
	r.change (Ombrel::kSwap, 1.0);
	r.change (Ombrel::kWidth, 0.0);
	// Settles at -24 dB with the width at 0, so the output stands near 0.125 * 0.063 = 0.008, far
	// from the input.
	r.run (9600);
	r.change (Ombrel::kBypass, 1.0);
	// This block goes to the plugin without the Runner, so it has to carry the bypass change
	// itself. The pending copy goes out with the next run and only repeats the same value.
	Block first (1, 2, true);
	first.setIn (0, 0, 0.5);
	first.setIn (1, 0, -0.25);
	first.changes.set (Ombrel::kBypass, {1.0});
	r.plugin->process (first.data);
	// Swap is gone at once; gain and width still glide from their old values.
	EXPECT_LT (std::fabs (first.out (0, 0)), 0.5);
	const auto settled = r.run (9600);
	EXPECT_NEAR (settled[0], 0.5, 1e-12);
	EXPECT_NEAR (settled[1], -0.25, 1e-12);
}

// Each block scales the hold by exp(-n / 14400) at 48 kHz. The factors multiply to e^-1, about
// 0.368, over 14400 samples, however they are split: 450 blocks of 32, 30 of 480, or 14 of 1000
// and one of 400.
TEST (Meters, DecayByEEvery300MillisecondsWhateverTheBlockSize)
{
	for (int blockSize : {32, 480, 1000})
	{
		Runner r;
		r.run (480, blockSize, 1.0, 1.0);
		const float peak = r.plugin->meterL.load ();
		r.run (14400, blockSize, 0.0, 0.0); // 300 ms of silence
		EXPECT_NEAR (r.plugin->meterL.load () / peak, std::exp (-1.0), 1e-4) << blockSize;
	}
}

TEST (Meters, ReadoutsBeforeAnyBlock)
{
	Plugin* plugin = new Plugin ();
	EXPECT_EQ (plugin->meterL.load (), 0.0f);
	EXPECT_EQ (plugin->meterR.load (), 0.0f);
	EXPECT_EQ (plugin->duckMeter.load (), 1.0f);
	// The plugin is reference counted and deletes itself when its last reference goes, so it is
	// released and not deleted.
	plugin->release ();
}

TEST (Precision, ThirtyTwoAndSixtyFourBitAgreeUpToSampleRounding)
{
	PluginHolder p32 (48000.0, false), p64 (48000.0, true);
	Block b32 (1024, 2, false, 2), b64 (1024, 2, true, 2);
	for (Block* b : {&b32, &b64})
	{
		for (int j = 0; j < 1024; ++j)
			for (int c = 0; c < 2; ++c)
			{
				// Rounded to float for both plugins, so that they start from equal input and only
				// the processing can make a difference.
				b->setIn (c, j, static_cast<float> (signal (c, j)));
				b->setSide (c, j, static_cast<float> (0.3 * signal (c + 5, j)));
			}
		b->changes.set (Ombrel::kDuckAmount, {0.8});
		b->changes.set (Ombrel::kGain, {0.7});
	}
	p32->process (b32.data);
	p64->process (b64.data);
	for (int j = 0; j < 1024; ++j)
		for (int c = 0; c < 2; ++c)
			ASSERT_EQ (static_cast<float> (b64.out (c, j)), static_cast<float> (b32.out (c, j)));
	// The meters can be compared exactly only if both plugins take their peaks after rounding to
	// float.
	EXPECT_EQ (p32->meterL.load (), p64->meterL.load ());
	EXPECT_EQ (p32->duckMeter.load (), p64->duckMeter.load ());
}

TEST (Subnormals, FadesEndExactlyOnTheirTargets)
{
	Runner r (2, true, 2);
	r.change (Ombrel::kMono, 1.0);
	r.change (Ombrel::kDuckAmount, 1.0);
	r.run (4800, 512, 0.5, -0.25, 0.9);
	r.change (Ombrel::kMono, 0.0);
	r.change (Ombrel::kGain, 0.0);
	r.run (5 * 48000, 512, 0.5, -0.25, 0.0); // the sidechain falls silent too
	// These targets are zero, so equality is exact. A plain decay would never get there: the
	// smallest subnormal times a coefficient above one half rounds back to itself.
	EXPECT_EQ (r.plugin->smoothMono, 0.0);
	EXPECT_EQ (r.plugin->smoothGain, 0.0);
	EXPECT_EQ (r.plugin->duckEnv, 0.0);
	EXPECT_NEAR (r.plugin->smoothDuckGain, 1.0, 1e-12);

	// A smoother that was cut to its target must still be able to leave it again.
	r.change (Ombrel::kGain, 5.0 / 6);
	const auto out = r.run (48000);
	EXPECT_NEAR (r.plugin->smoothGain, 1.0, 1e-12);
	EXPECT_NEAR (out[0], 0.5, 1e-12);
	EXPECT_NEAR (out[1], -0.25, 1e-12);
	for (double v : {r.plugin->smoothGain, r.plugin->smoothPanL, r.plugin->smoothWidth, r.plugin->smoothMono,
	                 r.plugin->duckEnv, r.plugin->smoothDuckGain})
		EXPECT_NE (std::fpclassify (v), FP_SUBNORMAL);
}

TEST (Subnormals, NoSubnormalSamplesWhileFadingOut)
{
	for (bool is64 : {false, true})
	{
		PluginHolder plugin (48000.0, is64);
		Block block (512, 2, is64);
		block.fillIn (0.9);
		block.changes.set (Ombrel::kGain, {0.0});
		for (int i = 0; i < 400; ++i)
		{
			plugin->process (block.data);
			// The fade is asked for once; the other 399 blocks only let it run on, for about 4.3
			// seconds in all.
			block.changes.clear ();
			for (int j = 0; j < 512; ++j)
				for (int c = 0; c < 2; ++c)
				{
					const double v = block.out (c, j);
					ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << i << " " << j;
					if (!is64)
					{
						// A float subnormal such as 1e-40 is a normal number as a double, so the
						// value has to go back to float before it is classified.
						ASSERT_NE (std::fpclassify (static_cast<float> (v)), FP_SUBNORMAL);
					}
				}
		}
		EXPECT_EQ (block.out (0, 511), 0.0);
	}
}

TEST (Ducker, NonFiniteSidechainSamplesCountAsSilence)
{
	// One bad sample in a loud sidechain must not switch the ducker off for good.
	const double inf = std::numeric_limits<double>::infinity ();
	for (bool is64 : {false, true})
		for (double bad : {inf, -inf, std::nan ("")})
		{
			Runner r (2, is64, 2);
			r.change (Ombrel::kDuckAmount, 1.0);    // -40 dB
			r.change (Ombrel::kDuckThreshold, 0.5); // -30 dB
			const double side = dbToGain (-20);     // well above the knee: the full amount
			r.run (4800, 256, 0.5, -0.25, side);

			Block block (256, 2, is64, 2);
			block.fillIn (0.5);
			block.fillSide (side);
			// Hits one sample of one channel only; the other sidechain channel stays loud, so the
			// level over both channels hardly has a reason to change.
			block.setSide (1, 100, bad);
			r.plugin->process (block.data);
			for (int j = 0; j < 256; ++j)
				ASSERT_TRUE (std::isfinite (block.out (0, j))) << is64 << " " << bad << " " << j;

			const auto out = r.run (4800, 256, 0.5, -0.25, side);
			// The envelope is computed from its own last value, so a single infinity or NaN taken
			// in would stay there for good.
			EXPECT_TRUE (std::isfinite (r.plugin->duckEnv)) << is64 << " " << bad;
			EXPECT_NEAR (20 * std::log10 (out[0] / 0.5), -40, 0.01) << is64 << " " << bad;
			EXPECT_NEAR (20 * std::log10 (r.plugin->duckMeter.load ()), -40, 0.01);
		}
}

TEST (Subnormals, NoSubnormalOutputSampleInTheKnownCases)
{
	using namespace Ombrel;
	struct Case
	{
		const char* name;
		bool is64;
		std::map<int, double> changes;
		double inL, inR;
	};
	// Doubles are subnormal below about 2.2e-308 and floats below about 1.2e-38, so the input
	// cases use different values for the two sample sizes.
	const Case cases[] = {
	    // The two smoothers decay together; their product would reach 1e-38 after about 94 ms.
	    {"gain to -inf, pan hard right, 32-bit", false, {{kGain, 0.0}, {kPan, 1.0}}, 0.5, 0.5},
	    {"gain to -inf, pan hard right, 64-bit", true, {{kGain, 0.0}, {kPan, 1.0}}, 0.5, 0.5},
	    // A legal normalized value whose width target is subnormal.
	    {"width 1e-310, 64-bit", true, {{kWidth, 1e-310}}, 0.5, -0.25},
	    {"width 1e-310, 32-bit", false, {{kWidth, 1e-310}}, 0.5, -0.25},
	    {"subnormal input at the defaults, 64-bit", true, {}, 1e-310, -3e-320},
	    {"subnormal input at the defaults, 32-bit", false, {}, 1e-40, -1e-45},
	};
	for (const Case& c : cases)
	{
		PluginHolder plugin (48000.0, c.is64);
		Block block (480, 2, c.is64);
		for (int j = 0; j < 480; ++j)
		{
			block.setIn (0, j, c.inL);
			block.setIn (1, j, c.inR);
		}
		for (auto [id, v] : c.changes)
			block.changes.set (static_cast<ParamID> (id), {v});
		for (int i = 0; i < 100; ++i) // one second
		{
			plugin->process (block.data);
			block.changes.clear ();
			for (int j = 0; j < 480; ++j)
				for (int ch = 0; ch < 2; ++ch)
				{
					const double v = block.out (ch, j);
					const int kind = c.is64 ? std::fpclassify (v) : std::fpclassify (static_cast<float> (v));
					ASSERT_NE (kind, FP_SUBNORMAL) << c.name << " block " << i << " sample " << j;
				}
		}
		for (double state : {plugin->smoothGain, plugin->smoothPanL, plugin->smoothPanR, plugin->smoothWidth})
			EXPECT_NE (std::fpclassify (state), FP_SUBNORMAL) << c.name;
		// The meters are floats and get a loop of their own, since as doubles their subnormals
		// would pass for normal numbers.
		for (float meter : {plugin->meterL.load (), plugin->meterR.load ()})
			EXPECT_NE (std::fpclassify (meter), FP_SUBNORMAL) << c.name;
	}
}

// Activation sets the smoothers straight to their targets without a glide, so a target of 2 *
// 1e-310 has to be flushed there too, not only while processing.
TEST (Subnormals, ActivationDoesNotPutAnySmootherOnASubnormal)
{
	PluginHolder plugin (48000.0, true);
	plugin->setActive (false);
	plugin->setParamNormalized (Ombrel::kWidth, 1e-310);
	plugin->setActive (true);
	EXPECT_EQ (plugin->smoothWidth, 0.0);
}

TEST (Subnormals, MeterHoldsDecayToZeroNotIntoSubnormals)
{
	Runner r;
	r.run (480, 480, 1.0, 1.0);
	r.run (48000 * 40, 4800, 0.0, 0.0); // 40 s of silence: e^-133, past every float normal
	// Each block of 4800 samples scales the hold by e^(-1/3), about 0.72. Without a flush it would
	// stick at the smallest float subnormal, because that product rounds back up to it.
	EXPECT_EQ (r.plugin->meterL.load (), 0.0f);
	EXPECT_EQ (r.plugin->meterHoldR, 0.0f);
}

/**
 * The ducker's fast paths against their own past: the output of a noise sidechain that
 * swings across the threshold, hashed bit for bit, with the controls settled and moving,
 * in both sample sizes, both channel counts and ragged block sizes. A change to the
 * ducking path that alters any bit of the output or the readouts changes the hash; the
 * reference match above only bounds the error.
 */
TEST (Ducker, NoiseSidechainGivesTheSameBitsAsBefore)
{
	using namespace Ombrel;
	struct Case
	{
		const char* name;
		bool is64;
		int channels, sideChannels;
		std::map<int, double> initial;
		std::map<int, double> halfway; // changed in the middle of the run
		uint64_t hash;
	};
	const Case cases[] = {
	    {"float stereo, settled", false, 2, 2, {{kWidth, 0.6}}, {}, 0xd91542b8752020b0},
	    {"double stereo, settled", true, 2, 2, {{kWidth, 0.6}}, {}, 0x58a7295563dcaf86},
	    {"float stereo, gain and mono moving", false, 2, 1, {{kPan, 0.4}}, {{kGain, 0.7}, {kMono, 1.0}}, 0x0d6587d27997a030},
	    {"double mono, gain moving", true, 1, 2, {{kGlide, 0.2}}, {{kGain, 0.9}, {kInvertL, 1.0}}, 0x16f1086d99a45eb1},
	    {"float stereo, swap, release short", false, 2, 2, {{kSwap, 1.0}, {kDuckRelease, 0.05}}, {{kDuckAmount, 0.3}}, 0xaed268ddc9826807},
	    // A release of 20 ms lets go faster than the 5 ms attack rises (4.3 ms time constant).
	    {"double stereo, release faster than attack", true, 2, 2, {{kDuckRelease, 0.0}}, {{kGain, 0.8}}, 0x07bc39947fcf2f90},
	    // The ducker off: its gain glides back to 1 while the output gain glides too.
	    {"float stereo, ducker off, gain gliding", false, 2, 2, {{kGlide, 0.5}, {kWidth, 0.3}}, {{kDuckAmount, 0.0}, {kGain, 0.5}}, 0x5ab88434e805bc43},
	    {"double mono, no sidechain, gain gliding", true, 1, 0, {{kGlide, 0.4}}, {{kGain, 0.2}}, 0x32bd1501361d49d7},
	};
#ifdef _WIN32
	GTEST_SKIP () << "the hashes hold for glibc's exp (the smoothing coefficients)";
#endif
	// One round has 4671 samples, so block borders fall at different places within the 1500-sample
	// bursts each time.
	const int sizes[] = {512, 512, 37, 1, 700, 512, 256, 93, 2048};
	for (const Case& c : cases)
	{
		PluginHolder plugin (48000.0, c.is64);
		plugin->setParamNormalized (kDuckAmount, 0.75);    // -30 dB
		plugin->setParamNormalized (kDuckThreshold, 0.5); // -30 dB
		// Applied after the common ducker settings, so a case can override them, and before
		// activation, so the run starts settled.
		for (auto [id, v] : c.initial)
			plugin->setParamNormalized (static_cast<ParamID> (id), v);
		plugin->setActive (true);

		uint64_t hash = 14695981039346656037ull; // FNV-1a
		// Works on the bytes as they lie in memory, so the order of the calls and the byte order
		// of the machine are both part of the result.
		auto mix = [&hash] (const void* p, size_t n) {
			for (size_t i = 0; i < n; ++i)
			{
				hash ^= static_cast<const unsigned char*> (p)[i];
				hash *= 1099511628211ull;
			}
		};
		uint32_t noise = 1;
		long pos = 0;
		for (int round = 0; round < 4; ++round)
			for (size_t b = 0; b < std::size (sizes); ++b)
			{
				const int n = sizes[b];
				Block block (n, c.channels, c.is64, c.sideChannels);
				// Two of the four rounds have run by now, so the changes meet a ducker that is
				// already at work.
				if (round == 2 && b == 0)
					for (auto [id, v] : c.halfway)
						block.changes.set (static_cast<ParamID> (id), {v});
				// Noise everywhere, made without the maths library; the sidechain's in bursts
				// that step by factors of 2 (6 dB) from 2^-9 (-54 dB) to 2^-1 and back.
				auto next = [&noise] {
					noise = noise * 1664525u + 1013904223u;
					return static_cast<double> (noise >> 8) / 8388608.0 - 1.0;
				};
				for (int j = 0; j < n; ++j, ++pos)
				{
					for (int ch = 0; ch < c.channels; ++ch)
						block.setIn (ch, j, 0.5 * next ());
					// Burst 0 gives 2^-9 and burst 8, from sample 12000, gives 2^-1. The peaks
					// pass the -30 dB threshold near 2^-5, in burst 4.
					const double level = std::ldexp (1.0, -1 - std::abs (static_cast<int> ((pos / 1500) % 16) - 8));
					for (int ch = 0; ch < c.sideChannels; ++ch)
						block.setSide (ch, j, level * next ());
				}
				plugin->process (block.data);
				for (int ch = 0; ch < c.channels; ++ch)
					for (int j = 0; j < n; ++j)
					{
						// Hashed in the delivered type, so only bits that a host would receive
						// count.
						if (c.is64)
						{
							const double y = block.out (ch, j);
							mix (&y, sizeof y);
						}
						else
						{
							const auto y = static_cast<float> (block.out (ch, j));
							mix (&y, sizeof y);
						}
					}
				const float readouts[] = {plugin->meterL.load (), plugin->meterR.load (), plugin->duckMeter.load ()};
				mix (readouts, sizeof readouts);
			}
		// The final state is hashed too, since a small drift in it could be lost in the rounding
		// of the output.
		const double state[] = {plugin->duckEnv, plugin->smoothDuckGain, plugin->smoothGain};
		mix (state, sizeof state);
		EXPECT_EQ (hash, c.hash) << c.name << ": 0x" << std::hex << hash;
	}
}
