// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck without PipeWire: its command line, the links it wants in a graph, the
// "default" metadata's values, one graph cycle through the effect, the node's Props, the
// published readouts and the remembered settings.
#include "attached_values.h"
#include "duck_args.h"
#include "duck_cycle.h"
#include "duck_props.h"
#include "duck_readouts.h"
#include "duck_setup.h"
#include "graph_view.h"
#include "link_plan.h"
#include "plugin.h"
#include "preset_io.h"
#include "remembered_settings.h"

#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/utils/dict.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

using namespace Ombrel;

namespace {

// Drives ombrel-duck's parts in process, on inputs built in memory: argument lists, a hand-filled
// GraphView, sample vectors, SPA pods and dictionaries. Parameters sit in the plugin as normalized
// values, while options, Props and presets are judged in display units, so the checks convert with
// displayValue or normalizedValue. readProps does not apply what it reads: it returns ParamChange
// entries that the caller then sets. Fixtures are rebuilt for each test, but the settings tests
// also write files and change environment variables of the whole process.
TEST (DuckArgs, ReadsTheOptions)
{
	DuckArgs args;
	std::string error;
	// Both spellings are mixed here, "--mic usb-mic" and "--to=42". In "--set=Gain=-3" the first
	// equals sign ends the option's name and the second parts the title from the value.
	ASSERT_TRUE (parseDuckArgs ({"--mic", "usb-mic", "--to=42", "--name", "bed", "--set", "Duck Amount=-20",
	                             "--preset", "Podcast Music Bed", "--set=Gain=-3", "--meter", "--window"},
	                            args, error))
	    << error;
	EXPECT_EQ (args.mic, "usb-mic");
	// An id stays text at this stage; the link planner works out whether it names a node or
	// numbers one.
	EXPECT_EQ (args.to, "42");
	EXPECT_EQ (args.name, "bed");
	EXPECT_EQ (args.preset, "Podcast Music Bed");
	// Repeated --set options add up and keep their order on the command line.
	ASSERT_EQ (args.settings.size (), 2u);
	EXPECT_EQ (args.settings[0].name, "Duck Amount");
	EXPECT_EQ (args.settings[0].value, "-20");
	EXPECT_EQ (args.settings[1].name, "Gain");
	EXPECT_EQ (args.settings[1].value, "-3");
	EXPECT_TRUE (args.meter);
	EXPECT_TRUE (args.window);

	// The same args object goes in again, still full from the first parse. An empty command line
	// must bring back the defaults, so the parser has to reset what it is given.
	ASSERT_TRUE (parseDuckArgs ({}, args, error));
	EXPECT_FALSE (args.window);
	EXPECT_EQ (args.name, "ombrel-duck");
	EXPECT_TRUE (args.mic.empty () && args.to.empty () && args.settings.empty ());
}

TEST (DuckArgs, RejectsMalformedCommandLines)
{
	// In turn: a missing or empty value, a setting without an equals sign or without a title, a
	// switch that is given a value, an unknown option, a stray word, and a missing value for
	// another option.
	const std::vector<std::vector<std::string>> cases = {
	    {"--mic"}, {"--mic", ""}, {"--to="}, {"--set", "Gain"}, {"--set", "=3"}, {"--meter=yes"}, {"--window=1"},
	    {"--bogus"}, {"stray"}, {"--name"},
	};
	for (const auto& c : cases)
	{
		DuckArgs args;
		std::string error;
		EXPECT_FALSE (parseDuckArgs (c, args, error)) << c[0];
		// A refusal has to come with a message, since that text is what tells the user which
		// argument was wrong.
		EXPECT_FALSE (error.empty ()) << c[0];
	}
}

// setUpEffect turns parsed arguments into parameter values on a live effect. It reports the first
// thing it cannot apply by returning false and filling error.
TEST (DuckSetup, AppliesEverySettingAndStopsAtABadOne)
{
	std::unique_ptr<EmbeddedEffect> effect (EmbeddedEffect::create (48000, 1024));
	ASSERT_NE (effect, nullptr);
	DuckArgs args;
	// Each setting carries the option as typed, its title and its value. The first is there for
	// messages, as the failure further down shows.
	args.settings = {{"--set 'Gain=-6'", "Gain", "-6"}, {"--set 'Width=50'", "Width", "50"}};
	std::string error;
	ASSERT_TRUE (setUpEffect (*effect, args, error)) << error;
	// paramValues holds normalized numbers, so they are converted before comparing. Width is given
	// in percent and widthValue returns a factor: 50 becomes 0.5.
	EXPECT_NEAR (gainDb (effect->plugin ().paramValues[kGain].load ()), -6.0, 1e-9);
	EXPECT_NEAR (widthValue (effect->plugin ().paramValues[kWidth].load ()), 0.5, 1e-9);

	// The bad setting follows two good ones, so the failure must come from the third entry, and
	// the message must quote that option.
	args.settings.push_back ({"--set 'Duck Amount=loud'", "Duck Amount", "loud"});
	EXPECT_FALSE (setUpEffect (*effect, args, error));
	EXPECT_NE (error.find ("--set 'Duck Amount=loud'"), std::string::npos) << error;

	// With the bad setting gone, only the preset can make the next call fail.
	args.settings.clear ();
	args.preset = "/nonexistent/No Such.vstpreset";
	EXPECT_FALSE (setUpEffect (*effect, args, error));
	// rfind with position 0 looks at the start of the text alone, so this asks whether the message
	// begins with the option's name.
	EXPECT_EQ (error.rfind ("--preset: ", 0), 0u) << error;
}

// The metadata value is a small JSON object; the name inside it is what the planner compares with
// node names.
TEST (DefaultMetadata, TakesTheNodeName)
{
	EXPECT_EQ (nameOfDefault ("{\"name\":\"alsa_output.pci-0000_00_1f.3.analog-stereo\"}"),
	           "alsa_output.pci-0000_00_1f.3.analog-stereo");
	// Past the C++ escapes the JSON reads \"quoted\", so the inner quotes must be unescaped and
	// the spaces around the colon skipped.
	EXPECT_EQ (nameOfDefault ("{ \"name\" : \"a \\\"quoted\\\" one\" }"), "a \"quoted\" one");
	EXPECT_EQ (nameOfDefault ("{}"), "");
	// A cleared default can arrive as a null pointer; it gives the same empty name as an object
	// without one.
	EXPECT_EQ (nameOfDefault (nullptr), "");
}

/** A graph with ombrel-duck's two nodes and whatever a case adds. */
class LinkPlanTest : public ::testing::Test
{
protected:
	// The cases use 10, 11, 20 and 21 for their own nodes, clear of these two. In a plan, node 0
	// means that none was found.
	static constexpr uint32_t kSink = 50, kEffect = 51;
	GraphView graph;
	// Ports count up from 1000, away from the node ids, so a node id used in place of a port id
	// shows up as a wrong link.
	uint32_t nextPort = 1000;

	// The sink takes the music in on its playback ports and gives it out on its monitor ports. For
	// each channel the effect has a music input, a microphone input and an output, so a full plan
	// for stereo speakers has six links.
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
	// Assigning through the index replaces a node that already has this id. The name fills the
	// last field as well, and the priority is 0 unless a case sets one.
	void node (uint32_t id, const std::string& name, const std::string& mediaClass, int priority = 0)
	{
		graph.nodes[id] = {name, mediaClass, priority, name};
	}
	// Output means that the port gives audio. The id returned is the one just used: the first call
	// gives 1000 and leaves 1001 for the next.
	uint32_t port (uint32_t node, bool output, const std::string& name, const std::string& channel)
	{
		graph.ports[nextPort] = {node, output, name, channel};
		return nextPort++;
	}
	uint32_t effectPort (const char* name) const { return graph.findPort (kEffect, name); }
	// Returns the links as a set of (output port, input port) pairs, so the checks don't depend on
	// the planner's order. The whole plan is copied to out when a case also needs the chosen
	// nodes.
	std::set<std::pair<uint32_t, uint32_t>> plan (const std::string& mic, const std::string& to, LinkPlan* out = nullptr)
	{
		const LinkPlan p = planLinks (graph, kSink, kEffect, mic, to);
		if (out)
			*out = p;
		return {p.links.begin (), p.links.end ()};
	}
	// The music link for one channel, 0 for left and 1 for right: from the sink's monitor into the
	// effect's music input.
	std::pair<uint32_t, uint32_t> monitorLink (int c) const
	{
		return {graph.findPort (kSink, c ? "monitor_FR" : "monitor_FL"), effectPort (kMusicPorts[c])};
	}
};

// One microphone port fans out to both sidechain inputs. The microphone's own input and the
// speakers' monitor are in the graph as bait and must stay unlinked.
TEST_F (LinkPlanTest, AMonoMicrophoneFeedsBothSidechainPortsAndNothingElse)
{
	// The class has a suffix after Audio/Source, and the node must still count as a microphone.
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
	// Comparing whole sets catches a surplus link as well as a missing one.
	EXPECT_EQ (links, expected);
}

TEST_F (LinkPlanTest, ChannelsPairByPositionWhateverTheOrder)
{
	// A stereo microphone announced right first; speakers with six channels.
	node (10, "usb-mic", "Audio/Source");
	// The right port is made first and so has the lower id. Pairing by order would swap the sides.
	const uint32_t micR = port (10, true, "capture_FR", "FR");
	const uint32_t micL = port (10, true, "capture_FL", "FL");
	node (20, "surround", "Audio/Sink");
	// The ports are kept in the order of this list: FC 0, LFE 1, FR 2, FL 3, RL 4, RR 5. Left is
	// therefore in[3] and right in[2].
	std::vector<uint32_t> in;
	for (const char* ch : {"FC", "LFE", "FR", "FL", "RL", "RR"})
		in.push_back (port (20, false, std::string ("playback_") + ch, ch));
	// The microphone is given by its id as text, "10", although the node is called "usb-mic"; the
	// speakers are given by name.
	const auto links = plan ("10", "surround");
	EXPECT_TRUE (links.count ({micL, effectPort (kMicPorts[0])}));
	EXPECT_TRUE (links.count ({micR, effectPort (kMicPorts[1])}));
	EXPECT_TRUE (links.count ({effectPort (kOutPorts[0]), in[3]}));
	EXPECT_TRUE (links.count ({effectPort (kOutPorts[1]), in[2]}));
	EXPECT_EQ (links.size (), 6u); // nothing into FC, LFE or the rears
}

TEST_F (LinkPlanTest, FollowsTheDefaultsButNeverItsOwnSink)
{
	// The first microphone has the lower priority, 100 against 200, so taking the first one found
	// would fail the cases that fall back on priority. For the sinks the default case names hdmi,
	// which has the lower priority, so the default must win over it.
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
	// The graph stays the same between cases; only the names of the two defaults change.
	for (const Case& c : cases)
	{
		graph.defaultSource = c.defaultSource;
		graph.defaultSink = c.defaultSink;
		LinkPlan p;
		// Empty names for microphone and speakers mean that the defaults decide.
		plan ("", "", &p);
		EXPECT_EQ (p.mic, c.mic) << c.defaultSource;
		EXPECT_EQ (p.speakers, c.speakers) << c.defaultSink;
	}
}

// The speakers' monitor carries the effect's own output, so using it as the microphone would let
// the music duck itself. A monitor offered as the default is refused and its sink reported in
// refusedMonitor; a real source takes over if there is one. A sink named with --mic is accepted
// unless it is the speakers in use.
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
		// 0 expects no microphone at all; 21 is the hdmi sink, whose monitor is allowed when the
		// user names it.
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
		// Clears the microphone left by the case before, together with its port. In a case without
		// one there may be nothing to remove.
		graph.remove (10);
		if (c.withMicrophone)
		{
			node (10, "mic", "Audio/Source");
			port (10, true, "capture_MONO", "MONO");
		}
		graph.defaultSource = c.defaultSource;
		// Held constant so that node 20 is the speakers in each case, and "speakers" is the
		// monitor that has to be turned down.
		graph.defaultSink = "speakers";
		LinkPlan p;
		const auto links = plan (c.mic, "", &p);
		EXPECT_EQ (p.mic, c.expectedMic) << c.what;
		EXPECT_EQ (p.refusedMonitor, c.refused) << c.what;
		EXPECT_EQ (p.speakers, 20u) << c.what;
		// An empty choice is not enough: none of the links may end at a sidechain port either.
		if (c.expectedMic == 0)
		{
			for (const auto& [out, in] : links)
				EXPECT_TRUE (in != effectPort (kMicPorts[0]) && in != effectPort (kMicPorts[1])) << c.what;
		}
	}
}

// A missing microphone leaves its side unlinked while the rest of the plan goes ahead, so music
// plays before the microphone turns up.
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
	// Node 20 is a usable sink, yet it is not taken instead: a name that cannot be used does not
	// fall back to the defaults.
	EXPECT_EQ (p.speakers, 0u);

	// When the node goes, its ports and links go with it.
	graph.links[900] = {effectPort (kOutPorts[0]), graph.findPort (20, "playback_FL")};
	// The link added by hand ends at a port of this node. Removing the node has to clear both
	// maps, or later plans would work with ids that no longer exist.
	graph.remove (20);
	// Port id 0 stands for "not found".
	EXPECT_EQ (graph.findPort (20, "playback_FL"), 0u);
	EXPECT_TRUE (graph.links.empty ());
	// Planning again on the reduced graph must give no speakers rather than the node that was
	// there before.
	plan ("mic", "speakers", &p);
	EXPECT_EQ (p.speakers, 0u);
}

/** A cycle against the effect driven directly. */
class DuckCycleTest : public ::testing::Test
{
protected:
	// Gives each caller an effect with a known amount and threshold, set before it is activated.
	// The caller owns it and has to keep it alive as long as the DuckCycle that refers to it.
	static std::unique_ptr<EmbeddedEffect> makeEffect ()
	{
		std::unique_ptr<EmbeddedEffect> e (EmbeddedEffect::create (48000, 8192));
		Plugin& p = e->plugin ();
		p.setParamNormalized (kDuckAmount, 0.5);    // -20 dB
		p.setParamNormalized (kDuckThreshold, 1.0 / 3); // -40 dB
		e->activate ();
		return e;
	}
	// The step is the phase advance in radians per sample. At 48000 samples a second, 0.13 is
	// about 993 Hz and 0.039 about 298 Hz.
	static std::vector<float> sine (uint32_t n, double amplitude, double step)
	{
		std::vector<float> s (n);
		for (uint32_t i = 0; i < n; ++i)
			s[i] = static_cast<float> (amplitude * std::sin (step * i));
		return s;
	}
	// Largest absolute sample from the given index to the end; 0 when nothing is left to look at.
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
		// A new effect for each case, so the ducker's state from one case cannot colour the next.
		auto effect = makeEffect ();
		DuckCycle cycle (*effect);
		std::vector<float> outL (n), outR (n);
		const float* in[2] = {music.data (), music.data ()};
		const float* side[2] = {c.micL ? mic.data () : nullptr, c.micR ? mic.data () : nullptr};
		float* out[2] = {outL.data (), outR.data ()};
		// 24000 samples make 23 blocks of 1024 and a last one of 448, which is why the length
		// passed to run is capped.
		for (uint32_t done = 0; done < n; done += 1024)
		{
			const float* i2[2] = {in[0] + done, in[1] + done};
			// Null marks an unlinked port and has to stay null; adding an offset to it would turn
			// it into a bad address.
			const float* s2[2] = {side[0] ? side[0] + done : nullptr, side[1] ? side[1] + done : nullptr};
			float* o2[2] = {out[0] + done, out[1] + done};
			cycle.run (i2, s2, o2, std::min<uint32_t> (1024, n - done));
		}
		// The last quarter second: the ducker settled, the microphone's sine nowhere in it.
		const double db = 20 * std::log10 (peak (outL, n - 12000));
		EXPECT_NEAR (db, c.expectedDb, 0.05) << c.name;
		// Both sides get the same music, and the ducker must turn them down alike even when only
		// the left microphone port is linked.
		EXPECT_NEAR (20 * std::log10 (peak (outR, n - 12000)), db, 1e-6) << c.name;
		// Taking the readings also clears them, so the second call, with no cycle in between,
		// finds a peak of 0.
		const DuckCycle::Readings r = cycle.takeReadings ();
		EXPECT_NEAR (r.micPeak, c.micL ? 0.5f : 0.0f, 1e-3f) << c.name;
		EXPECT_EQ (cycle.takeReadings ().micPeak, 0.0f) << "the reading starts again";
	}
}

// Two whole pieces and a tail of 100 samples, so both the joins between pieces and a short last
// one are covered.
TEST_F (DuckCycleTest, LongCyclesAndMissingPortsGiveWhatTheEffectGives)
{
	// A cycle longer than one piece equals the effect's own process over the same samples;
	// an unlinked music port is silence, an unlinked output is dropped.
	constexpr uint32_t n = 2 * DuckCycle::kChunk + 100;
	const std::vector<float> music = sine (n, 0.3, 0.05), mic = sine (n, 0.4, 0.011);
	// The reference run uses a second effect with the same settings. Its inputs are copies because
	// process takes pointers to writable samples.
	auto direct = makeEffect ();
	std::vector<float> refL (n), refR (n), inL = music, inR = music, sideL = mic, sideR = mic;
	float* din[2] = {inL.data (), inR.data ()};
	float* dout[2] = {refL.data (), refR.data ()};
	float* dside[2] = {sideL.data (), sideR.data ()};
	// Here the output comes before the sidechain, whereas DuckCycle::run takes the sidechain
	// before the output.
	direct->process (din, dout, dside, n);

	auto effect = makeEffect ();
	DuckCycle cycle (*effect);
	std::vector<float> outL (n), outR (n);
	const float* in[2] = {music.data (), music.data ()};
	const float* side[2] = {mic.data (), mic.data ()};
	float* out[2] = {outL.data (), outR.data ()};
	cycle.run (in, side, out, n);
	// Compared sample for sample without a tolerance: cutting a cycle into pieces may not change
	// even the last bit.
	EXPECT_EQ (outL, refL);
	EXPECT_EQ (outR, refR);

	// The same cycle has just run with music, so an exact 0 also shows that no samples of the
	// earlier input are left over for an unlinked port.
	const float* none[2] = {nullptr, nullptr};
	float* leftOnly[2] = {outL.data (), nullptr};
	cycle.run (none, side, leftOnly, 4096);
	EXPECT_EQ (peak (std::vector<float> (outL.begin (), outL.begin () + 4096), 0), 0.0f);
}

/** A Props object as a client sends it: params = [ name value ... ]; a value given as text
    goes as a String pod. */
struct PropsPod
{
	// SPA pods are laid out on 8-byte boundaries. The pod pointer points into this buffer, so the
	// object must outlive its use and must not be copied.
	alignas (8) uint8_t buffer[4096];
	spa_pod* pod = nullptr;
	explicit PropsPod (const std::vector<std::pair<std::string, std::string>>& params)
	{
		spa_pod_builder b = SPA_POD_BUILDER_INIT (buffer, sizeof buffer);
		spa_pod_frame object, list;
		spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
		// Writes the property's key; the struct pushed next becomes its value.
		spa_pod_builder_prop (&b, SPA_PROP_params, 0);
		spa_pod_builder_push_struct (&b, &list);
		for (const auto& [name, value] : params)
		{
			spa_pod_builder_string (&b, name.c_str ());
			// strtod leaves end at the first character it did not read, so a zero there means the
			// whole text was a number. Empty text also ends at zero, hence the extra test. "nan"
			// counts as a number and goes as a Double, "loud" goes as a String, and "(none)"
			// writes nothing, which leaves the name without a value.
			char* end = nullptr;
			const double number = std::strtod (value.c_str (), &end);
			if (value == "true" || value == "false")
				spa_pod_builder_bool (&b, value == "true");
			else if (!value.empty () && *end == 0)
				spa_pod_builder_double (&b, number);
			else if (value != "(none)")
				spa_pod_builder_string (&b, value.c_str ());
		}
		// Frames close in reverse order, the inner list first; popping the object gives the
		// finished pod.
		spa_pod_builder_pop (&b, &list);
		pod = static_cast<spa_pod*> (spa_pod_builder_pop (&b, &object));
	}
};

TEST_F (DuckCycleTest, LiveSettingsCrossFromTheMainLoopWhileCyclesRun)
{
	// ombrel-duck's main loop applies a client's Props while the data thread runs cycles:
	// the values cross without a lock (ThreadSanitizer checks this test), and the last one
	// set is the one the effect runs with.
	auto effect = makeEffect ();
	DuckCycle cycle (*effect);
	Plugin& plugin = effect->plugin ();
	// Tells the cycle loop when to stop; it is atomic because two threads use it.
	std::atomic<bool> done {false};
	std::thread mainLoop ([&] {
		for (int i = 0; i < 200; ++i)
		{
			// The last round has i = 199, which gives a Duck Amount of -(199 % 40) = -39 and a
			// Width of 199. These are the values checked at the end.
			PropsPod props (std::vector<std::pair<std::string, std::string>> {
			    {"Duck Amount", std::to_string (-(i % 40))}, {"Width", std::to_string (i % 200)}});
			std::vector<ParamChange> changes;
			std::string error;
			ASSERT_TRUE (readProps (plugin, props.pod, changes, error)) << error;
			for (const ParamChange& c : changes)
				plugin.setParamNormalized (static_cast<Steinberg::Vst::ParamID> (c.id), c.normalized);
		}
		done = true;
	});
	const std::vector<float> music = sine (256, 0.25, 0.05), mic = sine (256, 0.5, 0.01);
	std::vector<float> outL (256), outR (256);
	const float* in[2] = {music.data (), music.data ()};
	const float* side[2] = {mic.data (), mic.data ()};
	float* out[2] = {outL.data (), outR.data ()};
	// How many cycles overlap the changes depends on scheduling, so the checks afterwards look at
	// the final parameters and not at the audio.
	while (!done)
	{
		cycle.run (in, side, out, 256);
		cycle.takeReadings ();
	}
	// Joined before the plugin is read, so the last change is certain to have landed.
	mainLoop.join ();
	EXPECT_NEAR (duckAmountDb (plugin.paramValues[kDuckAmount].load ()), -39, 1e-6);
	EXPECT_NEAR (widthValue (plugin.paramValues[kWidth].load ()) * 100, 199, 1e-6);
}

// readProps finds the parameter by title and returns a normalized value; each case turns it back
// into display units. Out-of-range numbers are pulled to the nearest end, so a Gain of 99 gives 12
// and one of -1e9 gives -60. A switch given a number goes to one of its two states: 0.7 gives 1.
TEST (DuckProps, SetsByTitleInDisplayUnitsClamped)
{
	std::unique_ptr<EmbeddedEffect> effect (EmbeddedEffect::create (48000, 1024));
	Plugin& plugin = effect->plugin ();
	struct Case
	{
		const char* name;
		const char* value;
		int id;
		double expectedDisplay;
	};
	const Case cases[] = {
	    {"Duck Threshold", "-45", kDuckThreshold, -45},
	    {"duckamount", "-30", kDuckAmount, -30},   // case and spaces ignored, as --set
	    {"Duck Amount", "12", kDuckAmount, 0},     // out of range: clamped
	    {"Gain", "99", kGain, 12},
	    {"Gain", "-1e9", kGain, -60},
	    {"Pan", "-100", kPan, -100},               // 100L
	    {"Width", "150", kWidth, 150},
	    {"Duck Release", "400", kDuckRelease, 400},
	    {"Mono", "1", kMono, 1},
	    {"Mono", "false", kMono, 0},               // booleans for switches
	    {"Bypass", "true", kBypass, 1},
	    {"Swap L/R", "0.7", kSwap, 1},
	};
	for (const Case& c : cases)
	{
		PropsPod props (std::vector<std::pair<std::string, std::string>> {{c.name, c.value}});
		std::vector<ParamChange> changes;
		std::string error;
		ASSERT_TRUE (readProps (plugin, props.pod, changes, error)) << c.name << ": " << error;
		ASSERT_EQ (changes.size (), 1u) << c.name;
		EXPECT_EQ (changes[0].id, c.id) << c.name;
		EXPECT_NEAR (displayValue (c.id, changes[0].normalized), c.expectedDisplay, 1e-6) << c.name << " " << c.value;
	}
}

// All or nothing: one wrong pair also discards the good ones before it, so a client's Props are
// never half applied.
TEST (DuckProps, AWrongPairChangesNothing)
{
	std::unique_ptr<EmbeddedEffect> effect (EmbeddedEffect::create (48000, 1024));
	Plugin& plugin = effect->plugin ();
	// The "nan" case reaches readProps as a genuine Double, not as text, so the value itself has
	// to be refused and not just its type.
	const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
	    {{"Duck Amount", "-30"}, {"Loudness", "3"}},  // an unknown title after a good pair
	    {{"Gain", "loud"}},                           // a value that is not a number
	    {{"Gain", "nan"}},
	    {{"Gain", "-3"}, {"Width", "(none)"}},        // a name without a value
	    {{"42", "1"}},                                // no such ID
	};
	for (const auto& c : cases)
	{
		PropsPod props (c);
		std::vector<ParamChange> changes;
		std::string error;
		EXPECT_FALSE (readProps (plugin, props.pod, changes, error)) << c.back ().first;
		EXPECT_TRUE (changes.empty ());
		// The message has to fit on one line and say where it came from.
		EXPECT_EQ (error.find ('\n'), std::string::npos);
		EXPECT_EQ (error.rfind ("Props: ", 0), 0u) << error;
	}
}

TEST (DuckProps, WhatItOffersReadsBackToTheSameSettings)
{
	// The Props that enum-params shows, handed back to set-param, give the same settings;
	// the PropInfo names each parameter with its range and default.
	std::unique_ptr<EmbeddedEffect> from (EmbeddedEffect::create (48000, 1024));
	// One normalized value per parameter, indexed by its id, mostly away from round numbers so
	// that a swapped pair would show.
	const double settings[kNumParams] = {0.3, 1, 0.2, 0.85, 1, 0, 1, 0, 0.41, 0.62, 0.27, 0.93};
	for (int id = 0; id < kNumParams; ++id)
		from->plugin ().setParamNormalized (id, settings[id]);
	alignas (8) uint8_t buffer[8192];
	spa_pod_builder b = SPA_POD_BUILDER_INIT (buffer, sizeof buffer);
	// The pod is built inside the buffer above, so it can be read only while that buffer lives.
	const spa_pod* props = buildProps (b, from->plugin ());
	ASSERT_NE (props, nullptr);

	std::unique_ptr<EmbeddedEffect> to (EmbeddedEffect::create (48000, 1024));
	std::vector<ParamChange> changes;
	std::string error;
	ASSERT_TRUE (readProps (to->plugin (), props, changes, error)) << error;
	// Props must list each parameter, including those that sit at an end of their range.
	ASSERT_EQ (changes.size (), static_cast<size_t> (kNumParams));
	// The change's id picks the setting to compare with, so the order in the Props doesn't matter.
	// The tolerance grows with the value: a display value of 400 may be off by 0.0004, while
	// anything up to 1 gets 0.000001.
	for (const ParamChange& c : changes)
	{
		// Float values in display units: within a float's precision of the same setting.
		EXPECT_NEAR (displayValue (c.id, c.normalized), displayValue (c.id, settings[c.id]),
		             1e-6 * std::max (1.0, std::fabs (displayValue (c.id, settings[c.id]))))
		    << paramTitle (from->plugin (), c.id);
	}

	const spa_pod* info = buildPropInfo (b, from->plugin (), kDuckAmount);
	ASSERT_TRUE (spa_pod_is_object_type (info, SPA_TYPE_OBJECT_PropInfo));
	const spa_pod_prop* name = spa_pod_find_prop (info, nullptr, SPA_PROP_INFO_name);
	const spa_pod_prop* isParam = spa_pod_find_prop (info, nullptr, SPA_PROP_INFO_params);
	const spa_pod_prop* typeProp = spa_pod_find_prop (info, nullptr, SPA_PROP_INFO_type);
	// A lookup gives null for a property that is absent, so all three are checked before their
	// values are read.
	ASSERT_TRUE (name && isParam && typeProp);
	const char* title = nullptr;
	bool param = false;
	ASSERT_EQ (spa_pod_get_string (&name->value, &title), 0);
	EXPECT_STREQ (title, "Duck Amount");
	ASSERT_EQ (spa_pod_get_bool (&isParam->value, &param), 0);
	EXPECT_TRUE (param);
	const spa_pod* type = &typeProp->value;
	uint32_t n = 0, choice = 0;
	// Unwraps the choice around the values and reports its kind and how many there are. A range
	// holds three: the default, the minimum and the maximum, in that order.
	const spa_pod* values = spa_pod_get_values (type, &n, &choice);
	ASSERT_EQ (choice, static_cast<uint32_t> (SPA_CHOICE_Range));
	ASSERT_EQ (n, 3u);
	const float* range = static_cast<const float*> (SPA_POD_BODY_CONST (values));
	EXPECT_FLOAT_EQ (range[0], static_cast<float> (displayValue (kDuckAmount, kDefaultValues[kDuckAmount])));
	EXPECT_FLOAT_EQ (range[1], -40.0f);
	EXPECT_FLOAT_EQ (range[2], 0.0f);
}

TEST (DuckReadouts, ReadsWhatTheDuckerPublishes)
{
	// Readouts travel as text in a node's properties, next to unrelated keys that the reader has
	// to pass over.
	const spa_dict_item items[] = {{kReadoutPeakL, "0.5"}, {kReadoutPeakR, "0.25"}, {kReadoutDuckGain, "0.1"},
	                               {kReadoutMicPeak, "0.75"}, {"node.name", "ombrel-duck.effect"}};
	// The dictionary refers to the array without copying it, so the items must stay alive while it
	// is used.
	const spa_dict dict = SPA_DICT_INIT_ARRAY (items);
	DuckReadouts r;
	float mic = 0;
	ASSERT_TRUE (readReadouts (&dict, r, &mic));
	EXPECT_FLOAT_EQ (r.peakL, 0.5f);
	EXPECT_FLOAT_EQ (r.peakR, 0.25f);
	EXPECT_FLOAT_EQ (r.duckGain, 0.1f);
	EXPECT_FLOAT_EQ (mic, 0.75f);

	// Another node's properties, or damaged values, leave the readouts as they were.
	const spa_dict_item other[] = {{"node.name", "speakers"}, {kReadoutPeakL, "loud"}, {kReadoutDuckGain, "nan"}};
	const spa_dict otherDict = SPA_DICT_INIT_ARRAY (other);
	// Neither "loud" nor "nan" is accepted, although the second parses as a number. The microphone
	// argument can be left out.
	EXPECT_FALSE (readReadouts (&otherDict, r));
	EXPECT_FLOAT_EQ (r.peakL, 0.5f);
	EXPECT_FLOAT_EQ (r.duckGain, 0.1f);
}

/** A folder of its own for remembered settings, removed afterwards. */
class RememberedSettingsTest : public ::testing::Test
{
protected:
	std::string folder;
	void SetUp () override
	{
		// mkdtemp writes the unique name over the X characters, so it needs a writable array and
		// not a string literal.
		char pattern[] = "/tmp/ombrel-remembered.XXXXXX";
		folder = mkdtemp (pattern);
	}
	// Runs even when an assertion has ended the test early, so its files don't stay behind.
	void TearDown () override { std::system (("rm -rf '" + folder + "'").c_str ()); }
	static double value (EmbeddedEffect& e, int id) { return displayValue (id, e.plugin ().getParamNormalized (id)); }
	/** The factory preset as the program finds it by name: in the user's preset folder of a
	    HOME of the test's own, with Duck Amount at -17 dB to tell it apart. */
	void factoryPreset ()
	{
		// The preset is searched for under HOME, so this has to be set before the effect is set
		// up; the 1 replaces a value that is already there.
		setenv ("HOME", folder.c_str (), 1);
		const std::string presets = folder + "/.vst3/presets/Harvoy/Ombrel";
		ASSERT_EQ (std::system (("mkdir -p '" + presets + "'").c_str ()), 0);
		std::unique_ptr<EmbeddedEffect> factory (EmbeddedEffect::create (48000, 1024));
		factory->plugin ().setParamNormalized (kDuckAmount, normalizedValue (factory->plugin (), kDuckAmount, -17));
		std::string error;
		// A fatal assertion returns from the function it stands in, which is why this helper must
		// return void.
		ASSERT_TRUE (savePreset (presets + "/Voice-over Ducking.vstpreset", kOmbrelUID, factory->component (), error));
	}
};

// Three fresh effects show the order of precedence. Duck Amount tells the sources apart: -17 from
// the factory preset, -30 from the file, and the built-in default when options are given.
TEST_F (RememberedSettingsTest, TheCommandLineWinsThenTheFileThenTheFactoryPreset)
{
	const std::string file = folder + "/config/ombrel/ombrel-duck.vstpreset";
	setenv ("XDG_CONFIG_HOME", (folder + "/config").c_str (), 1);
	EXPECT_EQ (rememberedSettingsPath ("ombrel-duck"), file);
	// A relative path here is ignored and the settings go under .config in HOME instead.
	setenv ("XDG_CONFIG_HOME", "relative/is/ignored", 1);
	setenv ("HOME", folder.c_str (), 1);
	EXPECT_EQ (rememberedSettingsPath ("bed"), folder + "/.config/ombrel/bed.vstpreset");

	std::string error, warning;
	factoryPreset ();

	// No file: the factory preset.
	std::unique_ptr<EmbeddedEffect> first (EmbeddedEffect::create (48000, 1024));
	// Nothing has been saved yet. A missing file is the normal first start, so it raises no
	// warning.
	ASSERT_TRUE (setUpEffect (*first, DuckArgs {}, error, file, &warning)) << error;
	EXPECT_NEAR (value (*first, kDuckAmount), -17, 1e-6);
	EXPECT_TRUE (warning.empty ());

	// A remembered change holds at the next start without options.
	first->plugin ().setParamNormalized (kDuckAmount, normalizedValue (first->plugin (), kDuckAmount, -30));
	// The test has not made the config folder, so saving has to create the missing folders on the
	// way.
	ASSERT_TRUE (saveRememberedSettings (file, first->component (), error)) << error;
	std::unique_ptr<EmbeddedEffect> second (EmbeddedEffect::create (48000, 1024));
	ASSERT_TRUE (setUpEffect (*second, DuckArgs {}, error, file, &warning)) << error;
	EXPECT_NEAR (value (*second, kDuckAmount), -30, 1e-6);

	// --set (or --preset) wins over the file.
	DuckArgs args;
	args.settings = {{"--set 'Gain=-6'", "Gain", "-6"}};
	std::unique_ptr<EmbeddedEffect> third (EmbeddedEffect::create (48000, 1024));
	ASSERT_TRUE (setUpEffect (*third, args, error, file, &warning)) << error;
	// Back at the built-in default, neither -30 nor -17: any setting on the command line keeps
	// both the file and the factory preset out.
	EXPECT_NEAR (value (*third, kDuckAmount), displayValue (kDuckAmount, kDefaultValues[kDuckAmount]), 1e-6);
	EXPECT_NEAR (value (*third, kGain), -6, 1e-6);
}

// A file that cannot be read must not stop the program: set-up still succeeds, the trouble goes
// into warning, and the content is kept under a new name.
TEST_F (RememberedSettingsTest, ADamagedFileIsSetAsideAndTheFactoryPresetTakesOver)
{
	const std::string file = folder + "/ombrel-duck.vstpreset";
	factoryPreset ();
	// The first text has the wrong start altogether. The second begins with the right four letters
	// but breaks off after five bytes, because a string built from a literal ends at the first
	// zero.
	for (const std::string& content : {std::string ("not a preset at all"), std::string ("VST3\x01\x00\x00")})
	{
		// The temporary stream closes at the end of the statement, so the content is on disk
		// before the effect is set up.
		std::ofstream (file) << content;
		std::string error, warning;
		std::unique_ptr<EmbeddedEffect> effect (EmbeddedEffect::create (48000, 1024));
		ASSERT_TRUE (setUpEffect (*effect, DuckArgs {}, error, file, &warning)) << error;
		EXPECT_NEAR (value (*effect, kDuckAmount), -17, 1e-6);
		EXPECT_NE (warning.find ("Voice-over Ducking"), std::string::npos) << warning;
		EXPECT_NE (warning.find (file + ".bad"), std::string::npos) << warning;
		EXPECT_EQ (warning.find ('\n'), std::string::npos);
		struct stat st {};
		// A result other than 0 means that nothing is found at the path any more.
		EXPECT_NE (stat (file.c_str (), &st), 0) << "the damaged file is still in place";
		// On the second pass a .bad file from the first is already there, so it must be replaced
		// for the content to match.
		std::ifstream aside (file + ".bad");
		EXPECT_EQ (std::string (std::istreambuf_iterator<char> (aside), {}), content) << "renamed, not changed";
	}
}

// Props bring the settings, while the node's properties bring the meters and the microphone's
// label. Nothing is known until the first good Props arrive.
TEST (AttachedValues, FollowTheDuckersPropsAndReadouts)
{
	AttachedValues state;
	EXPECT_FALSE (state.known ());
	PropsPod props (std::vector<std::pair<std::string, std::string>> {{"Duck Amount", "-30"}, {"Gain", "-6"}});
	ASSERT_TRUE (state.takeProps (props.pod, 0));
	EXPECT_TRUE (state.known ());
	double v[kNumParams];
	state.values (v);
	EXPECT_NEAR (displayValue (kDuckAmount, v[kDuckAmount]), -30, 1e-9);
	EXPECT_NEAR (displayValue (kGain, v[kGain]), -6, 1e-9);
	// A parameter that the Props leave out shows its default.
	EXPECT_EQ (v[kWidth], kDefaultValues[kWidth]);

	PropsPod bad (std::vector<std::pair<std::string, std::string>> {{"Gain", "loud"}});
	// Props that fail to parse leave the earlier values standing.
	EXPECT_FALSE (state.takeProps (bad.pod, 0));
	state.values (v);
	EXPECT_NEAR (displayValue (kGain, v[kGain]), -6, 1e-9);

	// Only some of the readouts are present, and those that are must still be taken.
	const spa_dict_item items[] = {{kReadoutPeakL, "0.5"}, {kReadoutDuckGain, "0.25"}, {kReadoutMicrophone, "USB mic"}};
	const spa_dict dict = SPA_DICT_INIT_ARRAY (items);
	state.takeProperties (&dict);
	EXPECT_FLOAT_EQ (state.readouts ().peakL, 0.5f);
	EXPECT_FLOAT_EQ (state.readouts ().duckGain, 0.25f);
	EXPECT_EQ (state.microphone (), "USB mic");
}

// Times are passed in as nanoseconds, so the test sets the clock itself. An edited value hides
// what the ducker reports until a report matches it, or until the gesture is over and a second has
// passed.
TEST (AttachedValues, AnEditHoldsUntilTheDuckerReportsIt)
{
	// The knob must not jump back while the set-param is on its way: Props reported before
	// it arrived still carry the old value.
	constexpr uint64_t kMs = 1000000;
	AttachedValues state;
	PropsPod old (std::vector<std::pair<std::string, std::string>> {{"Duck Amount", "-15"}});
	PropsPod edited (std::vector<std::pair<std::string, std::string>> {{"Duck Amount", "-25"}});
	PropsPod other (std::vector<std::pair<std::string, std::string>> {{"Duck Amount", "-35"}});
	ASSERT_TRUE (state.takeProps (old.pod, 0));
	// Used only to convert values and to read Props back; it processes no audio.
	std::unique_ptr<EmbeddedEffect> ducker (EmbeddedEffect::create (48000, 0));
	const double wanted = normalizedValue (ducker->plugin (), kDuckAmount, -25);
	double v[kNumParams];

	state.beginEdit (kDuckAmount);
	state.performEdit (kDuckAmount, wanted, 100 * kMs);
	state.takeProps (old.pod, 110 * kMs); // sent before the edit arrived
	state.values (v);
	EXPECT_DOUBLE_EQ (v[kDuckAmount], wanted);
	state.endEdit (kDuckAmount);
	state.takeProps (old.pod, 500 * kMs); // still within a second of the edit
	state.values (v);
	EXPECT_DOUBLE_EQ (v[kDuckAmount], wanted);
	// The matching -25 ends the hold at once. The -35 that follows therefore shows, although it
	// comes only 600 ms after the edit.
	state.takeProps (edited.pod, 600 * kMs); // the ducker has it: its report rules again
	state.takeProps (other.pod, 700 * kMs);  // someone else's change shows at once
	state.values (v);
	EXPECT_NEAR (displayValue (kDuckAmount, v[kDuckAmount]), -35, 1e-9);

	// An edit the ducker never reports (clamped, overridden) gives way a second after the
	// gesture, but never during it.
	state.beginEdit (kDuckAmount);
	state.performEdit (kDuckAmount, wanted, 1000 * kMs);
	// Two seconds after the edit the time limit has long passed, but the gesture is still open and
	// keeps the edited value.
	state.takeProps (other.pod, 3000 * kMs);
	state.values (v);
	EXPECT_DOUBLE_EQ (v[kDuckAmount], wanted) << "the gesture still runs";
	state.endEdit (kDuckAmount);
	// endEdit is given no time. The edit was made at 1000 ms and is 2.1 seconds old, so this
	// report wins straight away.
	state.takeProps (other.pod, 3100 * kMs);
	state.values (v);
	EXPECT_NEAR (displayValue (kDuckAmount, v[kDuckAmount]), -35, 1e-9);

	// What it sends: the title and the display value, as set-param takes it.
	alignas (8) uint8_t buffer[256];
	// Built in the caller's buffer, so the buffer must outlive the pod. Reading it back with
	// readProps shows that the ducker would arrive at the same normalized value.
	const spa_pod* sent = state.propsFor (kDuckAmount, wanted, buffer, sizeof buffer);
	std::vector<ParamChange> changes;
	std::string error;
	ASSERT_TRUE (readProps (ducker->plugin (), sent, changes, error)) << error;
	ASSERT_EQ (changes.size (), 1u);
	EXPECT_EQ (changes[0].id, kDuckAmount);
	EXPECT_NEAR (changes[0].normalized, wanted, 1e-12);
}

} // namespace
