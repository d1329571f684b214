// SPDX-License-Identifier: GPL-3.0-or-later
// Ombrel.lv2 as an LV2 host sees it, through lilv: the bundle from the build tree, its
// interface (symbols, ranges, defaults, designations, the sidechain, the presets), and its
// audio, which must equal the VST 3 path's bit for bit where the same normalized values
// reach the chain.
#include "host/test_host.h"
#include "plugin.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

using namespace OmbrelTest;

namespace {

constexpr const char* kUri = "https://www.harvoy.com/plugins/ombrel";
// Six audio ports come first (indexes 0 to 5), then twelve control inputs and three control
// outputs. Lv2Run relies on that split.
constexpr uint32_t kNumPorts = 21;

/** One lilv world with the build tree's bundle, shared by every test. */
struct World
{
	// Only the build tree's bundle is loaded as a plugin bundle, so an installed copy is not
	// picked up in its place. Lilv wants a bundle's URI to end in a slash, hence the one appended
	// to the path.
	World ()
	{
		world = lilv_world_new ();
		lilv_world_load_specifications (world);
		lilv_world_load_plugin_classes (world);
		LilvNode* bundle = lilv_new_file_uri (world, nullptr, OMBREL_LV2_BUNDLE "/");
		lilv_world_load_bundle (world, bundle);
		lilv_node_free (bundle);
		LilvNode* uri = lilv_new_uri (world, kUri);
		// The result is null when the bundle lacks the plugin, which is why tests assert on it
		// before using it.
		plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
		lilv_node_free (uri);
	}
	~World ()
	{
		// The cached nodes belong to the world and have to be freed before it.
		for (auto& entry : nodes)
			lilv_node_free (entry.second);
		lilv_world_free (world);
	}

	/** A node that lives as long as the world. */
	const LilvNode* uri (const char* s)
	{
		// Indexing the map inserts a null entry for a new string, which is then filled. Callers
		// get a borrowed node and must not free it.
		auto& node = nodes[s];
		if (!node)
			node = lilv_new_uri (world, s);
		return node;
	}

	// The returned port belongs to the plugin; only the temporary symbol node is freed here. An
	// unknown symbol gives null.
	const LilvPort* port (const char* symbol)
	{
		LilvNode* s = lilv_new_string (world, symbol);
		const LilvPort* p = lilv_plugin_get_port_by_symbol (plugin, s);
		lilv_node_free (s);
		return p;
	}

	LilvWorld* world = nullptr;
	const LilvPlugin* plugin = nullptr;
	std::map<std::string, LilvNode*> nodes;
};

World& world ()
{
	// Built on first use and kept until the process exits, so the bundle is parsed once for all
	// tests.
	static World w;
	return w;
}

/** A URID map for lilv's preset states. */
struct UridMap
{
	// Hands out ids by position plus one, because 0 is reserved in LV2 for "no URID". The first
	// string mapped gets 1, the second 2, and asking again for the first gives 1 again.
	static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
	{
		auto& uris = static_cast<UridMap*> (handle)->uris;
		for (size_t i = 0; i < uris.size (); ++i)
			if (uris[i] == uri)
				return static_cast<LV2_URID> (i + 1);
		uris.emplace_back (uri);
		return static_cast<LV2_URID> (uris.size ());
	}
	std::vector<std::string> uris;
	// The feature carries this object's own address as its handle, so a copy of the struct would
	// still map into the original. Keep it in place while lilv uses it.
	LV2_URID_Map feature {this, map};
};

// --- the interface ---------------------------------------------------------------------------

TEST (Lv2Interface, TheBundleHasThePluginWithItsNameMakerFeaturesAndX11Ui)
{
	World& w = world ();
	ASSERT_NE (w.plugin, nullptr) << "no " << kUri << " in " << OMBREL_LV2_BUNDLE;
	EXPECT_TRUE (lilv_plugin_verify (w.plugin));

	LilvNode* name = lilv_plugin_get_name (w.plugin);
	EXPECT_STREQ (lilv_node_as_string (name), "Ombrel");
	lilv_node_free (name);
	LilvNode* author = lilv_plugin_get_author_name (w.plugin);
	ASSERT_NE (author, nullptr) << "Audacity names its submenu after the maintainer";
	EXPECT_STREQ (lilv_node_as_string (author), "Harvoy");
	lilv_node_free (author);

	// lv2apply offers no feature at all: none may be required.
	LilvNodes* required = lilv_plugin_get_required_features (w.plugin);
	EXPECT_EQ (lilv_nodes_size (required), 0u);
	lilv_nodes_free (required);
	LilvNodes* optional = lilv_plugin_get_optional_features (w.plugin);
	EXPECT_TRUE (lilv_nodes_contains (optional, w.uri (LV2_CORE__hardRTCapable)));
	lilv_nodes_free (optional);
	EXPECT_EQ (lilv_plugin_get_num_ports (w.plugin), kNumPorts);
	EXPECT_FALSE (lilv_plugin_has_latency (w.plugin));

	LilvUIs* uis = lilv_plugin_get_uis (w.plugin);
	const LilvUI* ui = lilv_uis_get_by_uri (uis, w.uri ("https://www.harvoy.com/plugins/ombrel#ui"));
	ASSERT_NE (ui, nullptr);
	EXPECT_TRUE (lilv_ui_is_a (ui, w.uri (LV2_UI__X11UI)));
	const std::string binary = lilv_node_as_uri (lilv_ui_get_binary_uri (ui));
	EXPECT_NE (binary.find ("Ombrel.lv2/Ombrel_ui.so"), std::string::npos) << binary;
	lilv_uis_free (uis);
}

TEST (Lv2Interface, PortsHaveTheirSymbolsIndexesRangesDefaultsAndProperties)
{
	World& w = world ();
	ASSERT_NE (w.plugin, nullptr);
	enum Kind { audioIn, sideIn, audioOut, controlIn, toggle, controlOut };
	struct Expected
	{
		// The three numbers are compared only for controlIn and toggle ports; the zeros in the
		// other rows are placeholders. A null unit means that the port must declare no unit at
		// all.
		const char* symbol;
		Kind kind;
		float minimum, maximum, defaultValue;
		const char* unit;
	};
	// Taken from the plugin's own conversion of normalized 0.4, so the expected default follows
	// that curve and its rounding to float.
	const float releaseDefault = static_cast<float> (Ombrel::duckReleaseMs (0.4));
	const Expected ports[kNumPorts] = {
	    {"in_l", audioIn, 0, 0, 0, nullptr},        {"in_r", audioIn, 0, 0, 0, nullptr},
	    {"sc_l", sideIn, 0, 0, 0, nullptr},         {"sc_r", sideIn, 0, 0, 0, nullptr},
	    {"out_l", audioOut, 0, 0, 0, nullptr},      {"out_r", audioOut, 0, 0, 0, nullptr},
	    {"gain", controlIn, -60, 12, 0, LV2_UNITS__db},
	    {"enabled", toggle, 0, 1, 1, nullptr},
	    {"pan", controlIn, -100, 100, 0, nullptr},
	    {"width", controlIn, 0, 200, 100, LV2_UNITS__pc},
	    {"mono", toggle, 0, 1, 0, nullptr},         {"swap", toggle, 0, 1, 0, nullptr},
	    {"invert_l", toggle, 0, 1, 0, nullptr},     {"invert_r", toggle, 0, 1, 0, nullptr},
	    {"glide", controlIn, 0, 10000, 0, LV2_UNITS__ms},
	    {"duck_amount", controlIn, -40, 0, 0, LV2_UNITS__db},
	    {"duck_threshold", controlIn, -60, 0, -30, LV2_UNITS__db},
	    {"duck_release", controlIn, 20, 2000, releaseDefault, LV2_UNITS__ms},
	    {"level_l", controlOut, 0, 0, 0, LV2_UNITS__db},
	    {"level_r", controlOut, 0, 0, 0, LV2_UNITS__db},
	    {"ducking", controlOut, 0, 0, 0, LV2_UNITS__db},
	};
	// The row number is also the port index the bundle must give that symbol, so the order of the
	// rows is part of the test.
	for (uint32_t i = 0; i < kNumPorts; ++i)
	{
		const Expected& e = ports[i];
		SCOPED_TRACE (e.symbol);
		const LilvPort* port = w.port (e.symbol);
		ASSERT_NE (port, nullptr);
		EXPECT_EQ (lilv_port_get_index (w.plugin, port), i);
		// Direction and type both follow from the kind: a sideIn port counts as an input and as
		// audio, a toggle as a control input.
		const bool input = e.kind != audioOut && e.kind != controlOut;
		const bool audio = e.kind == audioIn || e.kind == sideIn || e.kind == audioOut;
		EXPECT_TRUE (lilv_port_is_a (w.plugin, port, w.uri (input ? LV2_CORE__InputPort : LV2_CORE__OutputPort)));
		EXPECT_TRUE (lilv_port_is_a (w.plugin, port, w.uri (audio ? LV2_CORE__AudioPort : LV2_CORE__ControlPort)));
		const bool side = e.kind == sideIn;
		// Both properties must be present on the sidechain ports and absent everywhere else.
		// Connection-optional is what permits a host to pass null for them, as Lv2Run does.
		EXPECT_EQ (lilv_port_has_property (w.plugin, port, w.uri (LV2_CORE_PREFIX "isSideChain")), side);
		EXPECT_EQ (lilv_port_has_property (w.plugin, port, w.uri (LV2_CORE__connectionOptional)), side);
		EXPECT_EQ (lilv_port_has_property (w.plugin, port, w.uri (LV2_CORE__toggled)), e.kind == toggle);
		LilvNode* name = lilv_port_get_name (w.plugin, port);
		ASSERT_NE (name, nullptr) << "Audacity's scripts name parameters by lv2:name";
		EXPECT_GT (std::strlen (lilv_node_as_string (name)), 0u);
		lilv_node_free (name);

		LilvNodes* units = lilv_port_get_value (w.plugin, port, w.uri (LV2_UNITS__unit));
		if (e.unit)
			EXPECT_TRUE (units && lilv_nodes_contains (units, w.uri (e.unit)));
		else
			EXPECT_EQ (lilv_nodes_size (units), 0u);
		lilv_nodes_free (units);

		if (e.kind == controlIn || e.kind == toggle)
		{
			LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
			lilv_port_get_range (w.plugin, port, &def, &min, &max);
			ASSERT_TRUE (def && min && max);
			// These are exact float comparisons, so the numbers in the bundle must parse to the
			// very same floats as the table's.
			EXPECT_EQ (lilv_node_as_float (min), e.minimum);
			EXPECT_EQ (lilv_node_as_float (max), e.maximum);
			EXPECT_EQ (lilv_node_as_float (def), e.defaultValue);
			lilv_node_free (def);
			lilv_node_free (min);
			lilv_node_free (max);
		}
	}

	// Bypass is lv2:enabled; the lowest Gain reads "-inf"; Duck Release is logarithmic.
	const LilvPort* enabled = lilv_plugin_get_port_by_designation (w.plugin, w.uri (LV2_CORE__InputPort),
	                                                              w.uri (LV2_CORE__enabled));
	ASSERT_NE (enabled, nullptr);
	// The symbol node is owned by the port, unlike the names and ranges above, so it is not freed.
	EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (w.plugin, enabled)), "enabled");
	LilvScalePoints* points = lilv_port_get_scale_points (w.plugin, w.port ("gain"));
	bool inf = false;
	LILV_FOREACH (scale_points, it, points)
	{
		const LilvScalePoint* p = lilv_scale_points_get (points, it);
		// The flag gathers over all scale points: one labelled "-inf" at exactly -60 is enough,
		// wherever it stands in the list.
		inf = inf || (std::string (lilv_node_as_string (lilv_scale_point_get_label (p))) == "-inf" &&
		              lilv_node_as_float (lilv_scale_point_get_value (p)) == -60.0f);
	}
	lilv_scale_points_free (points);
	EXPECT_TRUE (inf);
	EXPECT_TRUE (lilv_port_has_property (w.plugin, w.port ("duck_release"),
	                                     w.uri ("http://lv2plug.in/ns/ext/port-props#logarithmic")));
}

/** The presets of the table the VST 3 presets are made from: name, then the ports whose
    values differ from their defaults, as the table's display values give them. */
std::map<std::string, std::map<std::string, float>> presetsOfTheTable ()
{
	// Maps the table's parameter titles to port symbols. The lookup below uses at(), so a title
	// that is not listed here throws and fails the test.
	const std::map<std::string, std::string> symbols = {
	    {"Gain", "gain"},       {"Bypass", "enabled"},   {"Pan", "pan"},
	    {"Width", "width"},     {"Mono", "mono"},        {"Swap L/R", "swap"},
	    {"Invert L", "invert_l"}, {"Invert R", "invert_r"}, {"Glide", "glide"},
	    {"Duck Amount", "duck_amount"}, {"Duck Threshold", "duck_threshold"},
	    {"Duck Release", "duck_release"}};
	std::map<std::string, std::map<std::string, float>> presets;
	std::ifstream table (OMBREL_PRESET_TABLE);
	std::string line;
	while (std::getline (table, line))
	{
		if (line.empty () || line[0] == '#')
			continue;
		// A row is a name followed by settings, all split at '|'. For example,
		// "Soft|Gain=-6|Pan=30L|Bypass=On" gives preset "Soft" with gain -6, pan -30 and enabled
		// 0.
		std::stringstream fields (line);
		std::string name, setting;
		std::getline (fields, name, '|');
		// This creates the entry even when no setting follows, so a preset made of defaults alone
		// is still expected, with an empty map.
		auto& values = presets[name];
		while (std::getline (fields, setting, '|'))
		{
			const std::string title = setting.substr (0, setting.find ('='));
			const std::string text = setting.substr (setting.find ('=') + 1);
			// std::stof stops at the first character that is not part of the number, so "30R"
			// reads as 30. Text without a leading number throws.
			float v = text == "On" ? 1.0f : text == "Off" ? 0.0f : std::stof (text);
			// The port is the opposite of the parameter: Bypass On becomes 1, then enabled 0.
			if (title == "Bypass")
				v = 1.0f - v;
			// Left is the negative side of the pan port; values ending in R keep their sign.
			if (title == "Pan" && text.back () == 'L')
				v = -v;
			values[symbols.at (title)] = v;
		}
	}
	return presets;
}

TEST (Lv2Interface, TheFactoryPresetsAreListedWithTheirPortValues)
{
	World& w = world ();
	ASSERT_NE (w.plugin, nullptr);
	const auto expected = presetsOfTheTable ();
	ASSERT_GE (expected.size (), 3u) << OMBREL_PRESET_TABLE;
	std::map<std::string, float> defaults;
	for (uint32_t i = 0; i < kNumPorts; ++i)
	{
		const LilvPort* port = lilv_plugin_get_port_by_index (w.plugin, i);
		LilvNode* def = nullptr;
		lilv_port_get_range (w.plugin, port, &def, nullptr, nullptr);
		// Ports without a default, such as the audio ports, get no entry, and the null node passed
		// to lilv_node_free is harmless.
		if (def)
			defaults[lilv_node_as_string (lilv_port_get_symbol (w.plugin, port))] = lilv_node_as_float (def);
		lilv_node_free (def);
	}

	UridMap map;
	LilvNodes* presets = lilv_plugin_get_related (w.plugin, w.uri (LV2_PRESETS__Preset));
	std::map<std::string, std::map<std::string, float>> found;
	LILV_FOREACH (nodes, it, presets)
	{
		const LilvNode* preset = lilv_nodes_get (presets, it);
		// A bundle's manifest usually just names its presets; loading the resource reads the data
		// behind it, which the label and the state below are taken from.
		lilv_world_load_resource (w.world, preset);
		LilvNode* label = lilv_world_get (w.world, preset, w.uri ("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
		ASSERT_NE (label, nullptr);
		LilvState* state = lilv_state_new_from_world (w.world, &map.feature, preset);
		ASSERT_NE (state, nullptr);
		std::map<std::string, float> values;
		// Lilv takes a plain C callback, so the lambda captures nothing and receives the map
		// through the user pointer.
		lilv_state_emit_port_values (
		    state,
		    [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
			    if (size == sizeof (float))
				    (*static_cast<std::map<std::string, float>*> (user))[symbol] = *static_cast<const float*> (value);
		    },
		    &values);
		// A value whose size is not that of a float is dropped by the callback and so shows up
		// here as a count below twelve.
		EXPECT_EQ (values.size (), 12u) << "a preset sets every control input";
		// Presets store all control inputs while the table lists just the changed ones, so values
		// equal to the port default are removed before comparing. A table row that spelled out a
		// default value would therefore not match.
		std::map<std::string, float> differing;
		for (const auto& [symbol, value] : values)
			if (value != defaults[symbol])
				differing[symbol] = value;
		found[lilv_node_as_string (label)] = differing;
		lilv_state_free (state);
		lilv_node_free (label);
	}
	lilv_nodes_free (presets);
	EXPECT_EQ (found, expected);
}

// --- audio -------------------------------------------------------------------------------------

/** What a run sets: port values for the LV2 side, the same settings as normalized values for
    the VST 3 side, and optionally one change halfway. */
struct Settings
{
	const char* name;
	std::vector<std::pair<const char*, float>> ports;
	// These must describe the same sound as `ports`. Gain -6 on the range -60 to 12 is (-6 + 60) /
	// 72 = 0.75, and pan 30 on -100 to 100 is 130 / 200 = 0.65.
	std::vector<std::pair<int, double>> normalized;
	int sideChannels; // 0 unconnected, 1 only sc_l, 2 both
	// Null here and -1 in changeParam both mean no change. A setting compared across the two paths
	// needs both pairs filled in, or just one side would change.
	const char* changeSymbol = nullptr;
	float changeValue = 0;
	int changeParam = -1;
	double changeNormalized = 0;
};

struct Signals
{
	// The left and right inputs differ in pitch and level, so a swapped or wrongly mixed channel
	// alters the output.
	explicit Signals (int n, double rate) : inL (n), inR (n), sideL (n), sideR (n)
	{
		for (int j = 0; j < n; ++j)
		{
			const double t = j / rate;
			inL[j] = static_cast<float> (0.5 * std::sin (2 * M_PI * 440 * t));
			inR[j] = static_cast<float> (0.4 * std::sin (2 * M_PI * 660 * t + 1));
			// A voice-like burst: loud for the first third, then quiet.
			const double level = j < n / 3 ? 0.3 : 0.003;
			// Against a -42 dB threshold the loud part peaks near -10.5 dB and the quiet part near
			// -50.5 dB, so the ducker both engages and releases within one run.
			sideL[j] = static_cast<float> (level * std::sin (2 * M_PI * 220 * t));
			sideR[j] = static_cast<float> (level * std::cos (2 * M_PI * 330 * t));
		}
	}
	std::vector<float> inL, inR, sideL, sideR;
};

struct Output
{
	std::vector<float> l, r;
	// Filled by Lv2Run alone; runVst3 leaves them at 0 and firstDifference compares just the
	// samples.
	float levelL = 0, levelR = 0, ducking = 0; // readouts after the last block
};

/** The LV2 side: lilv instantiates the bundle's DSP binary without any feature, as lv2apply
    does; ports not set keep their Turtle defaults. */
class Lv2Run
{
public:
	explicit Lv2Run (double rate)
	{
		World& w = world ();
		instance = lilv_plugin_instantiate (w.plugin, rate, nullptr);
		std::vector<float> mins (kNumPorts), maxs (kNumPorts), defs (kNumPorts);
		lilv_plugin_get_port_ranges_float (w.plugin, mins.data (), maxs.data (), defs.data ());
		for (uint32_t i = 0; i < kNumPorts; ++i)
		{
			// Lilv reports NaN for a range value a port does not have; 0 takes its place.
			control[i] = std::isnan (defs[i]) ? 0.0f : defs[i];
			// Control ports are connected once, to elements of `control`. Writing an element sets
			// an input for the next run, and the plugin writes its readouts there too. The
			// instance holds these addresses, so the object must not be copied or moved.
			if (i >= 6)
				lilv_instance_connect_port (instance, i, &control[i]);
		}
	}
	~Lv2Run ()
	{
		if (instance)
			lilv_instance_free (instance);
	}

	// The symbol must exist in the bundle, since its port index is used directly as the array
	// index.
	float& port (const char* symbol)
	{
		return control[lilv_port_get_index (world ().plugin, world ().port (symbol))];
	}

	/** Runs the signals in blocks of blockSize, the audio ports connected anew for each. */
	Output run (const Settings& s, const Signals& in, int blockSize, bool inPlace = false)
	{
		for (const auto& [symbol, value] : s.ports)
			port (symbol) = value;
		const int n = static_cast<int> (in.inL.size ());
		Output out {std::vector<float> (n), std::vector<float> (n)};
		if (inPlace)
		{
			// For in-place runs the output starts as a copy of the input and is then passed as
			// both, so `in` stays untouched for other runs.
			out.l = in.inL;
			out.r = in.inR;
		}
		lilv_instance_activate (instance);
		for (int offset = 0; offset < n; offset += blockSize)
		{
			const int count = std::min (blockSize, n - offset);
			// True for exactly one block, the first that starts at or after the midpoint. With n =
			// 12411 the midpoint is 6205: blocks of 64 change at 6208, blocks of 4096 at 8192.
			// runVst3 uses the same test, so both paths change at the same sample.
			if (s.changeSymbol && offset >= n / 2 && offset - blockSize < n / 2)
				port (s.changeSymbol) = s.changeValue;
			// The cast is needed because connect_port takes a mutable pointer even for inputs.
			auto at = [offset] (const std::vector<float>& v) { return const_cast<float*> (v.data ()) + offset; };
			lilv_instance_connect_port (instance, 0, inPlace ? at (out.l) : at (in.inL));
			lilv_instance_connect_port (instance, 1, inPlace ? at (out.r) : at (in.inR));
			// Null marks a sidechain port as unconnected.
			lilv_instance_connect_port (instance, 2, s.sideChannels >= 1 ? at (in.sideL) : nullptr);
			lilv_instance_connect_port (instance, 3, s.sideChannels >= 2 ? at (in.sideR) : nullptr);
			lilv_instance_connect_port (instance, 4, at (out.l));
			lilv_instance_connect_port (instance, 5, at (out.r));
			lilv_instance_run (instance, static_cast<uint32_t> (count));
		}
		lilv_instance_deactivate (instance);
		out.levelL = port ("level_l");
		out.levelR = port ("level_r");
		out.ducking = port ("ducking");
		return out;
	}

	LilvInstance* instance = nullptr;
	float control[kNumPorts] = {};
};

/** The VST 3 side: a Plugin set up as a host does, its settings made before activation,
    the same blocks, the change as a parameter queue. A one-channel sidechain is a mono bus. */
Output runVst3 (const Settings& s, const Signals& in, double rate, int blockSize)
{
	PluginHolder holder (rate, false);
	for (const auto& [id, value] : s.normalized)
		holder->setParamNormalized (static_cast<ParamID> (id), value);
	// Activation is cycled after the settings are made, matching Lv2Run, which writes its ports
	// before it activates.
	holder->setActive (false);
	holder->setActive (true);
	const int n = static_cast<int> (in.inL.size ());
	Output out {std::vector<float> (n), std::vector<float> (n)};
	Block block (blockSize, 2, false, s.sideChannels);
	for (int offset = 0; offset < n; offset += blockSize)
	{
		const int count = std::min (blockSize, n - offset);
		// Cleared for each block, so the halfway change is delivered once and not repeated.
		block.changes.clear ();
		if (s.changeParam >= 0 && offset >= n / 2 && offset - blockSize < n / 2)
			block.changes.set (static_cast<ParamID> (s.changeParam), {s.changeNormalized});
		for (int j = 0; j < count; ++j)
		{
			block.setIn (0, j, in.inL[offset + j]);
			block.setIn (1, j, in.inR[offset + j]);
			if (s.sideChannels >= 1)
				block.setSide (0, j, in.sideL[offset + j]);
			if (s.sideChannels >= 2)
				block.setSide (1, j, in.sideR[offset + j]);
		}
		// The block was made for blockSize samples; the last one may hold fewer, so its count is
		// set each time.
		block.data.numSamples = count;
		holder->process (block.data);
		for (int j = 0; j < count; ++j)
		{
			out.l[offset + j] = static_cast<float> (block.out (0, j));
			out.r[offset + j] = static_cast<float> (block.out (1, j));
		}
	}
	return out;
}

/** The first sample where two outputs differ in any bit, or -1. */
int firstDifference (const Output& a, const Output& b)
{
	// Comparing bytes is stricter than ==: +0 and -0 count as different, while NaNs with the same
	// bits count as equal. Both outputs must have the same length.
	for (size_t j = 0; j < a.l.size (); ++j)
		if (std::memcmp (&a.l[j], &b.l[j], sizeof (float)) != 0 || std::memcmp (&a.r[j], &b.r[j], sizeof (float)) != 0)
			return static_cast<int> (j);
	return -1;
}

using Ombrel::kBypass;
using Ombrel::kDuckAmount;
using Ombrel::kDuckRelease;
using Ombrel::kDuckThreshold;
using Ombrel::kGain;
using Ombrel::kGlide;
using Ombrel::kInvertL;
using Ombrel::kMono;
using Ombrel::kPan;
using Ombrel::kSwap;
using Ombrel::kWidth;

// Port values whose normalized values are exact, given here as the VST 3 side gets them.
const std::vector<Settings> kSettings = {
    {"defaults", {}, {}, 0},
    {"gain -6, pan 30R, width 150, glide 1250",
     {{"gain", -6}, {"pan", 30}, {"width", 150}, {"glide", 1250}},
     {{kGain, 0.75}, {kPan, 0.65}, {kWidth, 0.75}, {kGlide, 0.5}}, 0},
    {"mono, swap, invert L", {{"mono", 1}, {"swap", 1}, {"invert_l", 1}}, {{kMono, 1}, {kSwap, 1}, {kInvertL, 1}}, 0},
    {"ducking, stereo sidechain",
     {{"duck_amount", -20}, {"duck_threshold", -42}, {"duck_release", 515}},
     {{kDuckAmount, 0.5}, {kDuckThreshold, 0.3}, {kDuckRelease, 0.5}}, 2},
    {"ducking, one sidechain channel",
     {{"duck_amount", -20}, {"duck_threshold", -42}, {"duck_release", 515}},
     {{kDuckAmount, 0.5}, {kDuckThreshold, 0.3}, {kDuckRelease, 0.5}}, 1},
    {"ducking, no sidechain", {{"duck_amount", -20}}, {{kDuckAmount, 0.5}}, 0},
    {"bypassed through enabled", {{"enabled", 0}, {"gain", -6}}, {{kBypass, 1}, {kGain, 0.75}}, 0},
    {"gain to -12 halfway", {}, {}, 0, "gain", -12, kGain, 2.0 / 3.0},
    {"enabled off halfway", {{"mono", 1}}, {{kMono, 1}}, 0, "enabled", 0, kBypass, 1.0},
};

// Runs three rates, three block sizes and nine settings, 81 combinations, each with a new instance
// on both sides so that no state carries over.
TEST (Lv2Audio, EveryOutputEqualsTheVst3PathBitForBit)
{
	ASSERT_NE (world ().plugin, nullptr);
	for (const double rate : {44100.0, 48000.0, 96000.0})
	{
		// That is 12411 samples, which leaves a last block of 59 at size 64 and of 123 at size
		// 4096.
		const Signals in (3 * 4096 + 123, rate); // a short last block at every size
		for (const int block : {1, 64, 4096})
			for (const Settings& s : kSettings)
			{
				SCOPED_TRACE (std::string (s.name) + " at " + std::to_string (static_cast<int> (rate)) +
				              " Hz, blocks of " + std::to_string (block));
				Lv2Run lv2 (rate);
				ASSERT_NE (lv2.instance, nullptr);
				const Output got = lv2.run (s, in, block);
				const Output want = runVst3 (s, in, rate, block);
				const int j = firstDifference (got, want);
				// The message is evaluated on failure only, so the samples are not indexed with -1
				// when the outputs agree.
				EXPECT_EQ (j, -1) << "first at sample " << j << ": " << got.l[j] << ", " << got.r[j]
				                  << " against " << want.l[j] << ", " << want.r[j];
			}
	}
}

TEST (Lv2Audio, InPlaceBuffersGiveTheSameOutput)
{
	const Signals in (5000, 48000);
	// Chosen by position: gain with pan, width and glide, then mono with swap and invert, then the
	// stereo sidechain. Reordering kSettings changes what is covered here.
	for (const Settings& s : {kSettings[1], kSettings[2], kSettings[3]})
	{
		SCOPED_TRACE (s.name);
		Lv2Run separate (48000), inPlace (48000);
		EXPECT_EQ (firstDifference (separate.run (s, in, 256), inPlace.run (s, in, 256, true)), -1);
	}
}

// Level from sample `from` to the end, which lets callers leave out the start; `from` must be
// below the size.
double rms (const std::vector<float>& v, size_t from)
{
	double sum = 0;
	for (size_t j = from; j < v.size (); ++j)
		sum += static_cast<double> (v[j]) * v[j];
	return std::sqrt (sum / static_cast<double> (v.size () - from));
}

double db (double ratio)
{
	return 20 * std::log10 (ratio);
}

TEST (Lv2Audio, GainPanWidthMonoAndEnabledDoWhatTheySay)
{
	const Signals in (48000, 48000);
	const size_t settled = 4800; // 100 ms
	struct Case
	{
		// The normalized list stays empty in these cases because just the LV2 side is run.
		Settings settings;
		// NAN in leftDb skips the level check for both channels. It is used where left and right
		// are mixed and the cases test equality instead.
		double leftDb, rightDb; // output level against input, per channel
		bool leftEqualsRight;
	};
	// Pan 30R scales the left channel by 1 - 0.3 = 0.7, about -3.1 dB, and leaves the right alone.
	// A level of -400 stands for silence.
	const std::vector<Case> cases = {
	    {{"gain -6", {{"gain", -6}}, {}, 0}, -6, -6, false},
	    {{"pan 30R", {{"pan", 30}}, {}, 0}, db (0.7), 0, false},
	    {{"pan 100L", {{"pan", -100}}, {}, 0}, 0, -400, false},
	    {{"width 0", {{"width", 0}}, {}, 0}, NAN, NAN, true},
	    {{"mono", {{"mono", 1}, {"width", 200}}, {}, 0}, NAN, NAN, true},
	    {{"bypassed through enabled", {{"enabled", 0}, {"gain", -20}, {"pan", 100}}, {}, 0}, 0, 0, false},
	    {{"gain at its floor is silence", {{"gain", -60}}, {}, 0}, -400, -400, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE (c.settings.name);
		Lv2Run lv2 (48000);
		const Output out = lv2.run (c.settings, in, 512);
		// Silence gives a ratio of 0 and a level of minus infinity; the floor turns that into
		// -400, which EXPECT_NEAR can compare.
		const double l = std::max (db (rms (out.l, settled) / rms (in.inL, settled)), -400.0);
		const double r = std::max (db (rms (out.r, settled) / rms (in.inR, settled)), -400.0);
		if (!std::isnan (c.leftDb))
		{
			EXPECT_NEAR (l, c.leftDb, 0.005);
			EXPECT_NEAR (r, c.rightDb, 0.005);
		}
		if (c.leftEqualsRight)
		{
			for (size_t j = settled; j < out.l.size (); ++j)
				ASSERT_NEAR (out.l[j], out.r[j], 1e-6) << "sample " << j;
		}
	}
}

TEST (Lv2Audio, DucksWithAConnectedSidechainOnlyAndReportsItsReadouts)
{
	const int n = 72000; // 1.5 s: the meter's 300 ms hold has let go of the unducked start
	Signals in (n, 48000);
	// A steady sidechain 3 dB above a -30 dB threshold: half of the -40 dB amount.
	const float side = static_cast<float> (std::pow (10.0, -27.0 / 20));
	// A constant of about 0.045, with the right channel negated: a detector that simply added the
	// two channels would get 0 and not duck.
	std::fill (in.sideL.begin (), in.sideL.end (), side);
	std::fill (in.sideR.begin (), in.sideR.end (), -side);
	const std::vector<std::pair<const char*, float>> ducker = {{"duck_amount", -40}, {"duck_threshold", -30}};
	for (const int sideChannels : {2, 1, 0})
	{
		SCOPED_TRACE (std::to_string (sideChannels) + " sidechain ports connected");
		Lv2Run lv2 (48000);
		const Output out = lv2.run ({"ducking", ducker, {}, sideChannels}, in, 480);
		// One connected channel must duck as much as two, and none must not duck at all, although
		// the amount is set.
		const double reduction = sideChannels ? -20 : 0;
		// Measured over the second half, once the reduction has settled. The peak expected further
		// down is 20 * log10(0.5), about -6 dB, less the 20 dB of ducking: about -26 dB.
		EXPECT_NEAR (db (rms (out.l, n / 2) / rms (in.inL, n / 2)), reduction, 0.05);
		EXPECT_NEAR (out.ducking, reduction, 0.05);
		// The left output's peak: a 0.5 sine, ducked.
		EXPECT_NEAR (out.levelL, db (0.5) + reduction, 0.1);
	}

	// Audacity feeds silence to the sidechain: the effect runs, nothing is ducked.
	std::fill (in.sideL.begin (), in.sideL.end (), 0.0f);
	std::fill (in.sideR.begin (), in.sideR.end (), 0.0f);
	Lv2Run lv2 (48000);
	const Output out = lv2.run ({"silent sidechain", ducker, {}, 2}, in, 480);
	// Measured from the first sample, since no ducking is expected at any point, not even at the
	// start.
	EXPECT_NEAR (db (rms (out.l, 0) / rms (in.inL, 0)), 0, 1e-4);
	EXPECT_EQ (out.ducking, 0.0f);
}

TEST (Lv2Audio, OutOfRangeValuesTakeTheNearestEndAndNonFiniteOnesTheLastGoodValue)
{
	const Signals in (9600, 48000);
	// Each run uses a temporary instance that is freed at the end of the statement; the output is
	// returned by value and outlives it.
	const Output top = Lv2Run (48000).run ({"gain 12", {{"gain", 12}}, {}, 0}, in, 64);
	const Output over = Lv2Run (48000).run ({"gain 100", {{"gain", 100}}, {}, 0}, in, 64);
	EXPECT_EQ (firstDifference (top, over), -1);
	const Output floor = Lv2Run (48000).run ({"pan -100", {{"pan", -100}}, {}, 0}, in, 64);
	const Output under = Lv2Run (48000).run ({"pan -1e30", {{"pan", -1e30f}}, {}, 0}, in, 64);
	EXPECT_EQ (firstDifference (floor, under), -1);

	// NaN from the start is the default; NaN or infinity halfway keeps the value before.
	const Output defaults = Lv2Run (48000).run (kSettings[0], in, 64);
	EXPECT_EQ (firstDifference (defaults, Lv2Run (48000).run ({"gain NaN", {{"gain", NAN}}, {}, 0}, in, 64)), -1);
	const Settings minus6 {"gain -6", {{"gain", -6}}, {}, 0};
	const Output steady = Lv2Run (48000).run (minus6, in, 64);
	for (const float bad : {NAN, INFINITY, -INFINITY})
	{
		Settings s = minus6;
		s.changeSymbol = "gain";
		s.changeValue = bad;
		// The bad value arrives at sample 4800, the start of a block of 64. Falling back to the
		// default gain of 0 dB there would depart from the steady -6 dB run.
		EXPECT_EQ (firstDifference (steady, Lv2Run (48000).run (s, in, 64)), -1) << bad;
	}
}

} // namespace
