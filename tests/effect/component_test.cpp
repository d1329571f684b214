// SPDX-License-Identifier: GPL-3.0-or-later
// The effect component: busses, arrangements, sample sizes, set-up and activation.
#include "host/test_host.h"

#include "plugin.h"

#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace OmbrelTest;
using Ombrel::Plugin;

namespace {

// Unqualified kMono is the speaker arrangement in these tests; the parameter of the same name is
// written Ombrel::kMono.
constexpr SpeakerArrangement kMono = SpeakerArr::kMono;
constexpr SpeakerArrangement kStereo = SpeakerArr::kStereo;

} // namespace

TEST (Busses, ThreeAudioBussesAndNoEventBusses)
{
	// The holder hands over a plug-in that is already initialized; a bare Plugin still reports
	// zero busses, as the next test shows.
	PluginHolder plugin;
	ASSERT_EQ (plugin->getBusCount (kAudio, kInput), 2);
	ASSERT_EQ (plugin->getBusCount (kAudio, kOutput), 1);
	EXPECT_EQ (plugin->getBusCount (kEvent, kInput), 0);
	EXPECT_EQ (plugin->getBusCount (kEvent, kOutput), 0);

	struct Expected
	{
		BusDirection dir;
		int32 index;
		const char* name;
		BusType type;
		uint32 flags;
	};
	// Flags of 0 on the sidechain mean it is inactive by default, so a host has to activate it
	// explicitly, whereas the two main busses start active.
	for (Expected e : {Expected {kInput, 0, "Input", kMain, BusInfo::kDefaultActive},
	                   Expected {kInput, 1, "Sidechain", kAux, 0},
	                   Expected {kOutput, 0, "Output", kMain, BusInfo::kDefaultActive}})
	{
		BusInfo info {};
		ASSERT_EQ (plugin->getBusInfo (kAudio, e.dir, e.index, info), kResultTrue);
		EXPECT_EQ (narrow (info.name), e.name);
		EXPECT_EQ (info.busType, e.type);
		EXPECT_EQ (info.flags, e.flags);
		EXPECT_EQ (info.channelCount, 2);
		EXPECT_EQ (info.mediaType, kAudio);
		EXPECT_EQ (info.direction, e.dir);
	}
	EXPECT_EQ (plugin->getLatencySamples (), 0u);
	EXPECT_EQ (plugin->getTailSamples (), kNoTail);
	EXPECT_EQ (plugin->getProcessContextRequirements (), 0u);
}

TEST (Busses, TerminateRemovesAndInitializeRegistersAfresh)
{
	// Held by a raw pointer because the test drives initialize and terminate itself. The object
	// starts with one reference, which the release at the end gives up.
	Plugin* plugin = new Plugin ();
	EXPECT_EQ (plugin->getBusCount (kAudio, kInput), 0); // nothing before initialize
	EXPECT_EQ (plugin->getParameterCount (), 0);
	// The second round shows that terminate really emptied the lists: if anything were left over,
	// the counts would grow to 4 busses and 24 parameters.
	for (int round = 0; round < 2; ++round)
	{
		ASSERT_EQ (plugin->initialize (nullptr), kResultOk);
		EXPECT_EQ (plugin->getBusCount (kAudio, kInput), 2);
		EXPECT_EQ (plugin->getParameterCount (), 12);
		ASSERT_EQ (plugin->terminate (), kResultOk);
		EXPECT_EQ (plugin->getBusCount (kAudio, kInput), 0);
		EXPECT_EQ (plugin->getParameterCount (), 0);
	}
	plugin->release ();
}

TEST (Arrangements, AcceptedAndRefusedCombinations)
{
	const SpeakerArrangement k51 = SpeakerArr::k51;
	struct Case
	{
		const char* name;
		// ins[0] is the main input and ins[1], where given, the sidechain.
		std::vector<SpeakerArrangement> ins, outs;
		tresult result;
	};
	// The main input and the output must agree and be mono or stereo, while the sidechain is free
	// to be either. So mono with a stereo sidechain into mono passes, but mono into stereo is
	// refused.
	const Case cases[] = {
	    {"stereo", {kStereo}, {kStereo}, kResultTrue},
	    {"mono", {kMono}, {kMono}, kResultTrue},
	    {"stereo + mono sidechain", {kStereo, kMono}, {kStereo}, kResultTrue},
	    {"mono + stereo sidechain", {kMono, kStereo}, {kMono}, kResultTrue},
	    {"mono in, stereo out", {kMono}, {kStereo}, kResultFalse},
	    {"5.1", {k51}, {k51}, kResultFalse},
	    {"5.1 sidechain", {kStereo, k51}, {kStereo}, kResultFalse},
	    {"three inputs", {kStereo, kStereo, kStereo}, {kStereo}, kResultFalse},
	    {"no inputs", {}, {kStereo}, kResultFalse},
	    {"two outputs", {kStereo}, {kStereo, kStereo}, kResultFalse},
	    {"no outputs", {kStereo}, {}, kResultFalse},
	};
	for (const Case& c : cases)
	{
		// A new plug-in for each case, so that a refused call is compared with the default stereo
		// layout and not with what an earlier case left.
		PluginHolder plugin;
		// setBusArrangements takes pointers to non-const, so it gets copies of the constant case
		// data.
		auto ins = c.ins;
		auto outs = c.outs;
		EXPECT_EQ (plugin->setBusArrangements (ins.data (), static_cast<int32> (ins.size ()), outs.data (),
		                                       static_cast<int32> (outs.size ())),
		           c.result)
		    << c.name;
		// 0 is none of the expected arrangements, so a query that wrote nothing would be noticed.
		SpeakerArrangement main = 0, side = 0, out = 0;
		plugin->getBusArrangement (kInput, 0, main);
		plugin->getBusArrangement (kInput, 1, side);
		plugin->getBusArrangement (kOutput, 0, out);
		if (c.result == kResultTrue)
		{
			EXPECT_EQ (main, c.ins[0]) << c.name;
			EXPECT_EQ (out, c.outs[0]) << c.name;
			EXPECT_EQ (side, c.ins.size () == 2 ? c.ins[1] : kStereo) << c.name;
		}
		else
		{
			// A refusal changes no bus at all. With mono in and stereo out, the main input must
			// still be stereo although mono alone would be acceptable there.
			EXPECT_EQ (main, kStereo) << c.name;
			EXPECT_EQ (side, kStereo) << c.name;
			EXPECT_EQ (out, kStereo) << c.name;
		}
	}
}

TEST (Arrangements, OneInputLeavesTheSidechainAsItWas)
{
	PluginHolder plugin;
	// The sidechain is first moved to mono, away from its default. Otherwise a sidechain left
	// alone could not be told from one reset to stereo.
	SpeakerArrangement ins[] = {kStereo, kMono}, outs[] = {kStereo};
	ASSERT_EQ (plugin->setBusArrangements (ins, 2, outs, 1), kResultTrue);
	SpeakerArrangement monoIns[] = {kMono}, monoOuts[] = {kMono};
	ASSERT_EQ (plugin->setBusArrangements (monoIns, 1, monoOuts, 1), kResultTrue);
	SpeakerArrangement side = 0;
	plugin->getBusArrangement (kInput, 1, side);
	EXPECT_EQ (side, kMono);
	BusInfo info {};
	plugin->getBusInfo (kAudio, kInput, 0, info);
	EXPECT_EQ (info.channelCount, 1);
}

TEST (SampleSizes, ThirtyTwoAndSixtyFourBitOnly)
{
	PluginHolder plugin;
	EXPECT_EQ (plugin->canProcessSampleSize (kSample32), kResultTrue);
	EXPECT_EQ (plugin->canProcessSampleSize (kSample64), kResultTrue);
	EXPECT_EQ (plugin->canProcessSampleSize (2), kResultFalse);
	// The fields are process mode, sample size, largest block and rate. Only the sample size is
	// unacceptable here: 2 is the first value past kSample64.
	ProcessSetup bad {kRealtime, 2, 512, 96000.0};
	EXPECT_EQ (plugin->setupProcessing (bad), kResultFalse);
	EXPECT_EQ (plugin->sampleRate, 96000.0); // the rate is taken even so
	ProcessSetup good {kOffline, kSample64, 512, 44100.0};
	EXPECT_EQ (plugin->setupProcessing (good), kResultOk);
	EXPECT_EQ (plugin->getProcessSetup ().sampleRate, 44100.0);
	EXPECT_EQ (plugin->getProcessSetup ().symbolicSampleSize, kSample64);
}

TEST (Setup, NonPositiveAndNonFiniteSampleRatesFallBackTo48k)
{
	const double inf = std::numeric_limits<double>::infinity ();
	for (double rate : {0.0, -44100.0, std::nan (""), inf, -inf})
	{
		// Starts at 96 kHz so that the 48000 checked below must come from the fallback and cannot
		// be a rate left from before.
		PluginHolder plugin (96000.0);
		ProcessSetup setup {kRealtime, kSample32, 512, rate};
		plugin->setupProcessing (setup);
		EXPECT_EQ (plugin->sampleRate, 48000.0) << rate;

		// The smoothers keep moving: a gain change settles in about 10 ms, as at 48 kHz.
		Block block (480, 2, false);
		block.fillIn (0.5);
		block.changes.set (Ombrel::kGain, {0.75});
		plugin->process (block.data);
		// 480 samples are 10 ms at 48 kHz. The gain falls from 1 (0 dB, the default) towards about
		// 0.501, and the tolerance of 0.01 allows some 2% of that step to be still outstanding.
		EXPECT_NEAR (plugin->smoothGain, std::pow (10.0, -6.0 / 20), 0.02 * 0.5) << rate;
	}
}

TEST (Activation, SmoothersStartAtTheCurrentSettings)
{
	PluginHolder plugin;
	plugin->setActive (false);
	plugin->setParamNormalized (Ombrel::kGain, 0.75);  // -6 dB
	plugin->setParamNormalized (Ombrel::kPan, 0.25);   // half left
	plugin->setParamNormalized (Ombrel::kWidth, 0.8);
	plugin->setParamNormalized (Ombrel::kMono, 1.0);
	plugin->setParamNormalized (Ombrel::kInvertR, 1.0);
	plugin->setParamNormalized (Ombrel::kBypass, 1.0); // not consulted
	// No block is processed in this test, so activation alone must put the smoothers on their
	// targets. The exact comparisons below would fail for a ramp that had merely come close.
	ASSERT_EQ (plugin->setActive (true), kResultOk);
	EXPECT_EQ (plugin->smoothGain, std::pow (10.0, -6.0 / 20));
	// Panning left keeps the left channel at full level and lowers the right one: 0.25 is half
	// left, so the right factor is 1 - 0.5 = 0.5. Width 0.8 is 160%, hence 1.6.
	EXPECT_EQ (plugin->smoothPanL, 1.0);
	EXPECT_EQ (plugin->smoothPanR, 0.5);
	EXPECT_EQ (plugin->smoothWidth, 1.6);
	EXPECT_EQ (plugin->smoothMono, 1.0);
	EXPECT_EQ (plugin->smoothPolL, 1.0);
	EXPECT_EQ (plugin->smoothPolR, -1.0);

	plugin->setActive (false);
	plugin->setParamNormalized (Ombrel::kGain, 0.0);
	plugin->setActive (true);
	// The lowest setting is true silence, exactly 0, and not the factor 0.001 that -60 dB would
	// give.
	EXPECT_EQ (plugin->smoothGain, 0.0);
}

TEST (Activation, ReactivationResetsTheDuckerButNotTheMeters)
{
	PluginHolder plugin;
	plugin->setParamNormalized (Ombrel::kDuckAmount, 1.0);
	Block block (2048, 2, false, 2);
	block.fillIn (0.8);
	// 0.9 is about -0.9 dB, far above the default threshold of -30 dB and past the 6 dB knee, so
	// the ducker heads for its full -40 dB.
	block.fillSide (0.9);
	plugin->process (block.data);
	// These assertions make sure that the ducker and the meter have left their rest values;
	// without them the checks after reactivation could pass without a reset having happened.
	ASSERT_GT (plugin->duckEnv, 0.5);
	ASSERT_LT (plugin->smoothDuckGain, 0.5);
	const float hold = plugin->meterHoldL;
	ASSERT_GT (hold, 0.0f);

	plugin->setActive (false);
	EXPECT_GT (plugin->duckEnv, 0.5); // deactivation changes nothing
	plugin->setActive (true);
	EXPECT_EQ (plugin->duckEnv, 0.0);
	EXPECT_EQ (plugin->smoothDuckGain, 1.0);
	EXPECT_EQ (plugin->meterHoldL, hold);
	EXPECT_EQ (plugin->meterL.load (), hold);
}

TEST (Interfaces, OneObjectServesComponentProcessorAndController)
{
	PluginHolder plugin;
	// The cast goes by way of one interface because the class inherits FUnknown through several,
	// which makes a direct conversion ambiguous.
	FUnknown* unknown = static_cast<IAudioProcessor*> (plugin.plugin);
	for (const FUID* iid : {&IComponent::iid, &IAudioProcessor::iid, &IEditController::iid,
	                        &IEditController2::iid, &IUnitInfo::iid, &IProcessContextRequirements::iid})
	{
		void* obj = nullptr;
		EXPECT_EQ (unknown->queryInterface (iid->toTUID (), &obj), kResultOk);
		ASSERT_NE (obj, nullptr);
		// A successful query adds a reference, which has to be given back here or the object would
		// outlive its holder.
		static_cast<FUnknown*> (obj)->release ();
	}
	// A non-null dummy that is never dereferenced: it shows that a failed query clears the pointer
	// itself.
	void* obj = reinterpret_cast<void*> (1);
	EXPECT_EQ (unknown->queryInterface (IConnectionPoint::iid.toTUID (), &obj), kNoInterface);
	EXPECT_EQ (obj, nullptr);
}
