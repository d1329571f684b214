// SPDX-License-Identifier: GPL-3.0-or-later
// The settings that every program takes: parameters by ID or title set through the
// effect's own parsing, and the preset lookup by bare name.
#include "host/test_host.h"
#include "param_settings.h"
#include "plugin.h"
#include "preset_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns text settings into parameter values on a real plug-in, then looks up preset files on disk.
// Each fixture test builds its own plugin, so a value set in one test does not reach the next. The
// tables feed names and text to Ombrel::findParam and Ombrel::applySetting, and value () reads
// back what was stored. The preset test needs no plug-in and works in a temporary folder that it
// removes at the end.
class ParamSettings : public ::testing::Test
{
protected:
	OmbrelTest::PluginHolder plugin;

	double value (int id) const { return plugin->paramValues[id].load (); }
};

TEST_F (ParamSettings, FindsParametersByIdOrTitle)
{
	struct Case
	{
		const char* name;
		int id;
	};
	// An id of -1 means no match. Titles match without regard to case or spaces, but in full:
	// "Swap" does not find "Swap L/R". Digits are an ID, so "07" is 7, while "123456789012" is too
	// big for a 32-bit int and must be refused, not wrapped.
	const Case cases[] = {
	    {"0", 0},          {"11", 11},       {"07", 7},
	    {"Gain", 0},       {"gain", 0},      {"BYPASS", 1},
	    {"Duck Amount", 9}, {"duckamount", 9}, {"Duck  Threshold", 10},
	    {"Swap L/R", 5},   {"swapl/r", 5},   {"Invert R", 7},
	    {"12", -1},        {"123456789012", -1}, {"Foo", -1},
	    {"", -1},          {"  ", -1},       {"Swap", -1},
	};
	for (const Case& c : cases)
		EXPECT_EQ (Ombrel::findParam (*plugin, c.name), c.id) << "'" << c.name << "'";
}

TEST_F (ParamSettings, SetsValuesThroughTheEffectsOwnParsing)
{
	struct Case
	{
		const char* name;
		const char* text;
		int id;
		double expected;
	};
	// The expected values are normalized: 150 for Width is 150 / 200 = 0.75, and 30R for Pan is
	// 0.5 + 30 / 200 = 0.65. The rows share one plug-in, so "off" for Bypass is tested after "On"
	// has moved it from its default.
	const Case cases[] = {
	    {"Gain", "-6", 0, 0.75},
	    {"Gain", "-inf", 0, 0.0},
	    {"Pan", "30R", 2, 0.65},
	    {"Pan", "50L", 2, 0.25},
	    {"pan", "C", 2, 0.5},
	    {"Width", "150", 3, 0.75},
	    {"Glide", "1250", 8, 0.5},
	    {"DuckAmount", "-20", 9, 0.5},
	    {"Duck Release", "515", 11, 0.5},
	    {"Bypass", "On", 1, 1.0},
	    {"Bypass", "off", 1, 0.0},
	    {"Mono", "ON", 4, 1.0},
	    {"4", "0", 4, 0.0},
	    {"Invert L", "1", 6, 1.0},
	};
	for (const Case& c : cases)
	{
		std::string error;
		EXPECT_TRUE (Ombrel::applySetting (*plugin, c.name, c.text, error)) << c.name << "=" << c.text << ": " << error;
		EXPECT_NEAR (value (c.id), c.expected, 1e-9) << c.name << "=" << c.text;
		EXPECT_NEAR (plugin->getParamNormalized (static_cast<Steinberg::Vst::ParamID> (c.id)), c.expected, 1e-9);
	}
}

TEST_F (ParamSettings, ReportsUnknownParametersAndUnreadableValues)
{
	struct Case
	{
		const char* name;
		const char* text;
		const char* inMessage;
	};
	// inMessage is only a part of the message. "L50" fails because the side letter has to follow
	// the number.
	const Case cases[] = {
	    {"Foo", "1", "unknown parameter 'Foo'"},
	    {"12", "1", "unknown parameter '12'"},
	    {"Gain", "loud", "Gain"},
	    {"Gain", "", "Gain"},
	    {"Pan", "L50", "Pan"},
	    {"Bypass", "maybe", "On or Off"},
	};
	for (const Case& c : cases)
	{
		std::string error;
		EXPECT_FALSE (Ombrel::applySetting (*plugin, c.name, c.text, error)) << c.name << "=" << c.text;
		EXPECT_NE (error.find (c.inMessage), std::string::npos) << error;
	}
	// Nothing changed.
	for (int id = 0; id < Ombrel::kNumParams; ++id)
		EXPECT_EQ (value (id), Ombrel::kDefaultValues[id]) << id;
}

TEST_F (ParamSettings, ListsEveryParameterWithItsDefault)
{
	const std::string list = Ombrel::listParams (*plugin);
	EXPECT_NE (list.find ("0   Gain            0.0 dB\n"), std::string::npos) << list;
	EXPECT_NE (list.find ("1   Bypass          Off   (On/Off)\n"), std::string::npos) << list;
	EXPECT_NE (list.find ("10  Duck Threshold  -30.0 dB\n"), std::string::npos) << list;
	// One newline per parameter, so the list has no heading or trailing blank line.
	EXPECT_EQ (std::count (list.begin (), list.end (), '\n'), Ombrel::kNumParams);
}

TEST (PresetLookup, FindsABareNameInTheUsersFolderFirst)
{
	// mkdtemp writes the final name over the X characters, so this must be a writable array.
	char folderTemplate[] = "/tmp/ombrel-presets.XXXXXX";
	const std::string root = mkdtemp (folderTemplate);
	const std::string user = root + "/user folder";
	ASSERT_EQ (mkdir (user.c_str (), 0755), 0);
	const std::string mine = user + "/My Bed.vstpreset";
	// An empty file is enough, as the lookup goes by name and never needs the contents.
	std::fclose (std::fopen (mine.c_str (), "w"));

	struct Case
	{
		std::string argument;
		std::string expected;
	};
	const Case cases[] = {
	    {"My Bed", mine},                         // the extension is added
	    {"My Bed.vstpreset", mine},               // or given
	    {"Nowhere", "Nowhere"},                   // not found: the argument, for the reader's message
	    {"some/dir/My Bed", "some/dir/My Bed"},   // a path is never looked up
	};
	for (const Case& c : cases)
		EXPECT_EQ (Ombrel::findPreset (c.argument, user, "Harvoy/Ombrel"), c.expected) << c.argument;

	const std::vector<std::string> path = Ombrel::presetSearchPath (user, "Harvoy/Ombrel");
	ASSERT_GE (path.size (), 3u);
	EXPECT_EQ (path.front (), user);
	EXPECT_EQ (path.back (), "/usr/local/share/vst3/presets/Harvoy/Ombrel");

	// rmdir removes only empty folders, hence the order from the inside out.
	std::remove (mine.c_str ());
	rmdir (user.c_str ());
	rmdir (root.c_str ());
}

} // namespace
