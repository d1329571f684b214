// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck without PipeWire: its command line, the links it wants in a graph, the
// "default" metadata's values, and one graph cycle through the effect.
#include "duck_args.h"
#include "duck_cycle.h"
#include "duck_setup.h"
#include "graph_view.h"
#include "link_plan.h"
#include "plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

using namespace Ombrel;

namespace {

TEST (DuckArgs, ReadsTheOptions)
{
	DuckArgs args;
	std::string error;
	ASSERT_TRUE (parseDuckArgs ({"--mic", "usb-mic", "--to=42", "--name", "bed", "--set", "Duck Amount=-20",
	                             "--preset", "Podcast Music Bed", "--set=Gain=-3", "--meter"},
	                            args, error))
	    << error;
	EXPECT_EQ (args.mic, "usb-mic");
	EXPECT_EQ (args.to, "42");
	EXPECT_EQ (args.name, "bed");
	EXPECT_EQ (args.preset, "Podcast Music Bed");
	ASSERT_EQ (args.settings.size (), 2u);
	EXPECT_EQ (args.settings[0].name, "Duck Amount");
	EXPECT_EQ (args.settings[0].value, "-20");
	EXPECT_EQ (args.settings[1].name, "Gain");
	EXPECT_EQ (args.settings[1].value, "-3");
	EXPECT_TRUE (args.meter);

	ASSERT_TRUE (parseDuckArgs ({}, args, error));
	EXPECT_EQ (args.name, "ombrel-duck");
	EXPECT_TRUE (args.mic.empty () && args.to.empty () && args.settings.empty ());
}

TEST (DuckArgs, RejectsMalformedCommandLines)
{
	const std::vector<std::vector<std::string>> cases = {
	    {"--mic"}, {"--mic", ""}, {"--to="}, {"--set", "Gain"}, {"--set", "=3"}, {"--meter=yes"},
	    {"--bogus"}, {"stray"}, {"--name"},
	};
	for (const auto& c : cases)
	{
		DuckArgs args;
		std::string error;
		EXPECT_FALSE (parseDuckArgs (c, args, error)) << c[0];
		EXPECT_FALSE (error.empty ()) << c[0];
	}
}

TEST (DuckSetup, AppliesEverySettingAndStopsAtABadOne)
{
	std::unique_ptr<EmbeddedEffect> effect (EmbeddedEffect::create (48000, 1024));
	ASSERT_NE (effect, nullptr);
	DuckArgs args;
	args.settings = {{"--set 'Gain=-6'", "Gain", "-6"}, {"--set 'Width=50'", "Width", "50"}};
	std::string error;
	ASSERT_TRUE (setUpEffect (*effect, args, error)) << error;
	EXPECT_NEAR (gainDb (effect->plugin ().paramValues[kGain].load ()), -6.0, 1e-9);
	EXPECT_NEAR (widthValue (effect->plugin ().paramValues[kWidth].load ()), 0.5, 1e-9);

	args.settings.push_back ({"--set 'Duck Amount=loud'", "Duck Amount", "loud"});
	EXPECT_FALSE (setUpEffect (*effect, args, error));
	EXPECT_NE (error.find ("--set 'Duck Amount=loud'"), std::string::npos) << error;

	args.settings.clear ();
	args.preset = "/nonexistent/No Such.vstpreset";
	EXPECT_FALSE (setUpEffect (*effect, args, error));
	EXPECT_EQ (error.rfind ("--preset: ", 0), 0u) << error;
}

TEST (DefaultMetadata, TakesTheNodeName)
{
	EXPECT_EQ (nameOfDefault ("{\"name\":\"alsa_output.pci-0000_00_1f.3.analog-stereo\"}"),
	           "alsa_output.pci-0000_00_1f.3.analog-stereo");
	EXPECT_EQ (nameOfDefault ("{ \"name\" : \"a \\\"quoted\\\" one\" }"), "a \"quoted\" one");
	EXPECT_EQ (nameOfDefault ("{}"), "");
	EXPECT_EQ (nameOfDefault (nullptr), "");
}

/** A graph with ombrel-duck's two nodes and whatever a case adds. */
class LinkPlanTest : public ::testing::Test
{
protected:
	static constexpr uint32_t kSink = 50, kEffect = 51;
	GraphView graph;
	uint32_t nextPort = 1000;

	void SetUp () override
	{
		node (kSink, "ombrel-duck", "Audio/Sink");
		port (kSink, false, "playback_FL", "FL");
		port (kSink, false, "playback_FR", "FR");
		port (kSink, true, "monitor_FL", "FL");
		port (kSink, true, "monitor_FR", "FR");
		node (kEffect, "ombrel-duck.effect", "");
		for (int c = 0; c < 2; ++c)
		{
			port (kEffect, false, kMusicPorts[c], c ? "FR" : "FL");
			port (kEffect, false, kMicPorts[c], c ? "FR" : "FL");
			port (kEffect, true, kOutPorts[c], c ? "FR" : "FL");
		}
	}
	void node (uint32_t id, const std::string& name, const std::string& mediaClass, int priority = 0)
	{
		graph.nodes[id] = {name, mediaClass, priority};
	}
	uint32_t port (uint32_t node, bool output, const std::string& name, const std::string& channel)
	{
		graph.ports[nextPort] = {node, output, name, channel};
		return nextPort++;
	}
	uint32_t effectPort (const char* name) const { return graph.findPort (kEffect, name); }
	std::set<std::pair<uint32_t, uint32_t>> plan (const std::string& mic, const std::string& to, LinkPlan* out = nullptr)
	{
		const LinkPlan p = planLinks (graph, kSink, kEffect, mic, to);
		if (out)
			*out = p;
		return {p.links.begin (), p.links.end ()};
	}
	std::pair<uint32_t, uint32_t> monitorLink (int c) const
	{
		return {graph.findPort (kSink, c ? "monitor_FR" : "monitor_FL"), effectPort (kMusicPorts[c])};
	}
};

TEST_F (LinkPlanTest, AMonoMicrophoneFeedsBothSidechainPortsAndNothingElse)
{
	node (10, "mic", "Audio/Source/Virtual");
	const uint32_t capture = port (10, true, "capture_MONO", "MONO");
	port (10, false, "input_MONO", "MONO");
	node (20, "speakers", "Audio/Sink");
	const uint32_t fl = port (20, false, "playback_FL", "FL");
	const uint32_t fr = port (20, false, "playback_FR", "FR");
	port (20, true, "monitor_FL", "FL");

	LinkPlan p;
	const auto links = plan ("mic", "speakers", &p);
	EXPECT_EQ (p.mic, 10u);
	EXPECT_EQ (p.speakers, 20u);
	const std::set<std::pair<uint32_t, uint32_t>> expected = {
	    monitorLink (0),
	    monitorLink (1),
	    {capture, effectPort (kMicPorts[0])},
	    {capture, effectPort (kMicPorts[1])},
	    {effectPort (kOutPorts[0]), fl},
	    {effectPort (kOutPorts[1]), fr},
	};
	EXPECT_EQ (links, expected);
}

TEST_F (LinkPlanTest, ChannelsPairByPositionWhateverTheOrder)
{
	// A stereo microphone announced right first; speakers with six channels.
	node (10, "usb-mic", "Audio/Source");
	const uint32_t micR = port (10, true, "capture_FR", "FR");
	const uint32_t micL = port (10, true, "capture_FL", "FL");
	node (20, "surround", "Audio/Sink");
	std::vector<uint32_t> in;
	for (const char* ch : {"FC", "LFE", "FR", "FL", "RL", "RR"})
		in.push_back (port (20, false, std::string ("playback_") + ch, ch));
	const auto links = plan ("10", "surround");
	EXPECT_TRUE (links.count ({micL, effectPort (kMicPorts[0])}));
	EXPECT_TRUE (links.count ({micR, effectPort (kMicPorts[1])}));
	EXPECT_TRUE (links.count ({effectPort (kOutPorts[0]), in[3]}));
	EXPECT_TRUE (links.count ({effectPort (kOutPorts[1]), in[2]}));
	EXPECT_EQ (links.size (), 6u); // nothing into FC, LFE or the rears
}

TEST_F (LinkPlanTest, FollowsTheDefaultsButNeverItsOwnSink)
{
	node (10, "mic-a", "Audio/Source", 100);
	port (10, true, "capture_MONO", "MONO");
	node (11, "mic-b", "Audio/Source", 200);
	port (11, true, "capture_MONO", "MONO");
	node (20, "card", "Audio/Sink", 1000);
	port (20, false, "playback_FL", "FL");
	port (20, false, "playback_FR", "FR");
	node (21, "hdmi", "Audio/Sink", 500);
	port (21, false, "playback_FL", "FL");
	port (21, false, "playback_FR", "FR");

	struct Case
	{
		const char* defaultSource;
		const char* defaultSink;
		uint32_t mic;
		uint32_t speakers;
	};
	const Case cases[] = {
	    {"mic-a", "hdmi", 10, 21},        // the defaults
	    {"", "", 11, 20},                 // none set: the highest priority
	    {"gone", "ombrel-duck", 11, 20},  // a default that is not there, or is ombrel-duck itself
	};
	for (const Case& c : cases)
	{
		graph.defaultSource = c.defaultSource;
		graph.defaultSink = c.defaultSink;
		LinkPlan p;
		plan ("", "", &p);
		EXPECT_EQ (p.mic, c.mic) << c.defaultSource;
		EXPECT_EQ (p.speakers, c.speakers) << c.defaultSink;
	}
}

TEST_F (LinkPlanTest, NeverTakesTheMonitorOfTheSpeakersOrItsOwnSink)
{
	// The session offers a sink's monitor as the default source when there is no microphone.
	node (20, "speakers", "Audio/Sink", 1000);
	port (20, false, "playback_FL", "FL");
	port (20, false, "playback_FR", "FR");
	port (20, true, "monitor_FL", "FL");
	port (20, true, "monitor_FR", "FR");
	node (21, "hdmi", "Audio/Sink", 500);
	port (21, false, "playback_FL", "FL");
	port (21, true, "monitor_FL", "FL");

	struct Case
	{
		const char* what;
		bool withMicrophone; // a real source in the graph, not the default
		const char* defaultSource;
		const char* mic; // --mic
		uint32_t expectedMic;
		const char* refused;
	};
	const Case cases[] = {
	    {"the speakers' monitor as the default", false, "speakers", "", 0, "speakers"},
	    {"another sink's monitor as the default", false, "hdmi", "", 0, "hdmi"},
	    {"its own monitor as the default", false, "ombrel-duck", "", 0, "ombrel-duck"},
	    {"a monitor as the default, a microphone there", true, "speakers", "", 10, "speakers"},
	    {"the speakers' monitor named", false, "", "speakers", 0, "speakers"},
	    {"another monitor named", false, "", "hdmi", 21, ""},
	    {"a real default source", true, "mic", "", 10, ""},
	};
	for (const Case& c : cases)
	{
		graph.remove (10);
		if (c.withMicrophone)
		{
			node (10, "mic", "Audio/Source");
			port (10, true, "capture_MONO", "MONO");
		}
		graph.defaultSource = c.defaultSource;
		graph.defaultSink = "speakers";
		LinkPlan p;
		const auto links = plan (c.mic, "", &p);
		EXPECT_EQ (p.mic, c.expectedMic) << c.what;
		EXPECT_EQ (p.refusedMonitor, c.refused) << c.what;
		EXPECT_EQ (p.speakers, 20u) << c.what;
		if (c.expectedMic == 0)
		{
			for (const auto& [out, in] : links)
				EXPECT_TRUE (in != effectPort (kMicPorts[0]) && in != effectPort (kMicPorts[1])) << c.what;
		}
	}
}

TEST_F (LinkPlanTest, WaitsForANamedNodeThatIsNotThere)
{
	node (20, "speakers", "Audio/Sink");
	port (20, false, "playback_FL", "FL");
	port (20, false, "playback_FR", "FR");
	LinkPlan p;
	const auto links = plan ("mic", "speakers", &p);
	EXPECT_EQ (p.mic, 0u);
	EXPECT_EQ (links.size (), 4u); // music in, speakers out; no microphone
	for (const auto& [out, in] : links)
		EXPECT_NE (in, effectPort (kMicPorts[0]));

	// Naming ombrel-duck's own sink as the speakers links nothing there.
	plan ("", "ombrel-duck", &p);
	EXPECT_EQ (p.speakers, 0u);

	// When the node goes, its ports and links go with it.
	graph.links[900] = {effectPort (kOutPorts[0]), graph.findPort (20, "playback_FL")};
	graph.remove (20);
	EXPECT_EQ (graph.findPort (20, "playback_FL"), 0u);
	EXPECT_TRUE (graph.links.empty ());
	plan ("mic", "speakers", &p);
	EXPECT_EQ (p.speakers, 0u);
}

/** A cycle against the effect driven directly. */
class DuckCycleTest : public ::testing::Test
{
protected:
	static std::unique_ptr<EmbeddedEffect> makeEffect ()
	{
		std::unique_ptr<EmbeddedEffect> e (EmbeddedEffect::create (48000, 8192));
		Plugin& p = e->plugin ();
		p.setParamNormalized (kDuckAmount, 0.5);    // -20 dB
		p.setParamNormalized (kDuckThreshold, 1.0 / 3); // -40 dB
		e->activate ();
		return e;
	}
	static std::vector<float> sine (uint32_t n, double amplitude, double step)
	{
		std::vector<float> s (n);
		for (uint32_t i = 0; i < n; ++i)
			s[i] = static_cast<float> (amplitude * std::sin (step * i));
		return s;
	}
	static float peak (const std::vector<float>& x, uint32_t from)
	{
		float p = 0;
		for (uint32_t i = from; i < x.size (); ++i)
			p = std::max (p, std::fabs (x[i]));
		return p;
	}
};

TEST_F (DuckCycleTest, TheMicrophoneDucksTheMusicAndNeverReachesTheOutput)
{
	constexpr uint32_t n = 24000;
	const std::vector<float> music = sine (n, 0.125, 0.13), mic = sine (n, 0.5, 0.039);
	struct Case
	{
		const char* name;
		bool micL, micR;
		double expectedDb;
	};
	const Case cases[] = {
	    {"no microphone", false, false, -18.06},
	    {"a mono microphone (one port linked)", true, false, -38.06},
	    {"a stereo microphone", true, true, -38.06},
	};
	for (const Case& c : cases)
	{
		auto effect = makeEffect ();
		DuckCycle cycle (*effect);
		std::vector<float> outL (n), outR (n);
		const float* in[2] = {music.data (), music.data ()};
		const float* side[2] = {c.micL ? mic.data () : nullptr, c.micR ? mic.data () : nullptr};
		float* out[2] = {outL.data (), outR.data ()};
		for (uint32_t done = 0; done < n; done += 1024)
		{
			const float* i2[2] = {in[0] + done, in[1] + done};
			const float* s2[2] = {side[0] ? side[0] + done : nullptr, side[1] ? side[1] + done : nullptr};
			float* o2[2] = {out[0] + done, out[1] + done};
			cycle.run (i2, s2, o2, std::min<uint32_t> (1024, n - done));
		}
		// The last quarter second: the ducker settled, the microphone's sine nowhere in it.
		const double db = 20 * std::log10 (peak (outL, n - 12000));
		EXPECT_NEAR (db, c.expectedDb, 0.05) << c.name;
		EXPECT_NEAR (20 * std::log10 (peak (outR, n - 12000)), db, 1e-6) << c.name;
		const DuckCycle::Readings r = cycle.takeReadings ();
		EXPECT_NEAR (r.micPeak, c.micL ? 0.5f : 0.0f, 1e-3f) << c.name;
		EXPECT_EQ (cycle.takeReadings ().micPeak, 0.0f) << "the reading starts again";
	}
}

TEST_F (DuckCycleTest, LongCyclesAndMissingPortsGiveWhatTheEffectGives)
{
	// A cycle longer than one piece equals the effect's own process over the same samples;
	// an unlinked music port is silence, an unlinked output is dropped.
	constexpr uint32_t n = 2 * DuckCycle::kChunk + 100;
	const std::vector<float> music = sine (n, 0.3, 0.05), mic = sine (n, 0.4, 0.011);
	auto direct = makeEffect ();
	std::vector<float> refL (n), refR (n), inL = music, inR = music, sideL = mic, sideR = mic;
	float* din[2] = {inL.data (), inR.data ()};
	float* dout[2] = {refL.data (), refR.data ()};
	float* dside[2] = {sideL.data (), sideR.data ()};
	direct->process (din, dout, dside, n);

	auto effect = makeEffect ();
	DuckCycle cycle (*effect);
	std::vector<float> outL (n), outR (n);
	const float* in[2] = {music.data (), music.data ()};
	const float* side[2] = {mic.data (), mic.data ()};
	float* out[2] = {outL.data (), outR.data ()};
	cycle.run (in, side, out, n);
	EXPECT_EQ (outL, refL);
	EXPECT_EQ (outR, refR);

	const float* none[2] = {nullptr, nullptr};
	float* leftOnly[2] = {outL.data (), nullptr};
	cycle.run (none, side, leftOnly, 4096);
	EXPECT_EQ (peak (std::vector<float> (outL.begin (), outL.begin () + 4096), 0), 0.0f);
}

} // namespace
