// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot tool's command line and its parameter settings through the effect's parsing.
#include "host/test_host.h"
#include "plugin.h"
#include "snapshot_args.h"
#include "snapshot_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Ombrel::SnapshotArgs;

namespace {

TEST (SnapshotArgs, CollectsSettingsMetersAndOutput)
{
	SnapshotArgs args;
	std::string error;
	ASSERT_TRUE (Ombrel::parseSnapshotArgs (
	    {"Gain=-6", "--meters", "0", "-6.020599913", "-inf", "Duck Amount=-20", "--out", "f.png", "Pan="},
	    args, error))
	    << error;
	EXPECT_EQ (args.outPath, "f.png");
	ASSERT_EQ (args.settings.size (), 3u);
	EXPECT_EQ (args.settings[0].name, "Gain");
	EXPECT_EQ (args.settings[0].value, "-6");
	EXPECT_EQ (args.settings[1].name, "Duck Amount");
	EXPECT_EQ (args.settings[1].value, "-20");
	EXPECT_EQ (args.settings[2].name, "Pan");
	EXPECT_EQ (args.settings[2].value, "");
	EXPECT_TRUE (args.hasMeters);
	EXPECT_FLOAT_EQ (args.meterL, 1.0f);
	EXPECT_NEAR (args.meterR, 0.5f, 1e-6);
	EXPECT_EQ (args.duckMeter, 0.0f);
	EXPECT_FALSE (args.help);
}

TEST (SnapshotArgs, DefaultsAndHelp)
{
	SnapshotArgs args;
	std::string error;
	ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--out", "x.png"}, args, error));
	EXPECT_FALSE (args.hasMeters);
	EXPECT_EQ (args.meterL, 0.0f);
	EXPECT_EQ (args.duckMeter, 1.0f);
	EXPECT_TRUE (args.settings.empty ());

	// Help and the list need no output file.
	ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--help"}, args, error));
	EXPECT_TRUE (args.help);
	ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--list"}, args, error));
	EXPECT_TRUE (args.list);
}

TEST (SnapshotArgs, ReadsTheScaleFactor)
{
	SnapshotArgs args;
	std::string error;
	ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--out", "x.png"}, args, error));
	EXPECT_EQ (args.scale, 1.0);
	for (const auto& [text, factor] : {std::pair {"2", 2.0}, std::pair {"1.5", 1.5}, std::pair {"1", 1.0}, std::pair {"4", 4.0}})
	{
		ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--scale", text, "--out", "x.png"}, args, error)) << error;
		EXPECT_EQ (args.scale, factor) << text;
	}
}

TEST (SnapshotArgs, RejectsMalformedCommandLines)
{
	const std::vector<std::vector<std::string>> cases = {
	    {},
	    {"Gain=-6"},
	    {"--out"},
	    {"--out", ""},
	    {"--out", "f.png", "--meters", "0", "0"},
	    {"--out", "f.png", "--meters", "0", "0", "loud"},
	    {"--out", "f.png", "--meters", "0", "nan", "0"},
	    {"--out", "f.png", "--meters", "inf", "0", "0"},
	    {"--out", "f.png", "--meters", "-3dB", "0", "0"},
	    {"--out", "f.png", "--meters", "", "0", "0"},
	    {"--out", "f.png", "--bogus"},
	    {"--out", "f.png", "--gain=-6"},
	    {"--out", "f.png", "Gain"},
	    {"--out", "f.png", "=-6"},
	    {"--out", "f.png", "--scale"},
	    {"--out", "f.png", "--scale", ""},
	    {"--out", "f.png", "--scale", "0.5"},
	    {"--out", "f.png", "--scale", "4.5"},
	    {"--out", "f.png", "--scale", "nan"},
	    {"--out", "f.png", "--scale", "inf"},
	    {"--out", "f.png", "--scale", "2x"},
	    {"--out", "f.png", "--scale", "1,5"},
	};
	for (const auto& argv : cases)
	{
		SnapshotArgs args;
		std::string error;
		std::string joined;
		for (const auto& a : argv)
			joined += "[" + a + "]";
		EXPECT_FALSE (Ombrel::parseSnapshotArgs (argv, args, error)) << joined;
		EXPECT_FALSE (error.empty ()) << joined;
	}
}

class SnapshotParams : public ::testing::Test
{
protected:
	OmbrelTest::PluginHolder plugin;

	double value (int id) const { return plugin->paramValues[id].load (); }
};

TEST_F (SnapshotParams, FindsParametersByIdOrTitle)
{
	struct Case
	{
		const char* name;
		int id;
	};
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

TEST_F (SnapshotParams, SetsValuesThroughTheEffectsOwnParsing)
{
	struct Case
	{
		const char* name;
		const char* text;
		int id;
		double expected;
	};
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

TEST_F (SnapshotParams, ReportsUnknownParametersAndUnreadableValues)
{
	struct Case
	{
		const char* name;
		const char* text;
		const char* inMessage;
	};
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

TEST_F (SnapshotParams, ListsEveryParameterWithItsDefault)
{
	const std::string list = Ombrel::listParams (*plugin);
	EXPECT_NE (list.find ("0   Gain            0.0 dB\n"), std::string::npos) << list;
	EXPECT_NE (list.find ("1   Bypass          Off   (On/Off)\n"), std::string::npos) << list;
	EXPECT_NE (list.find ("10  Duck Threshold  -30.0 dB\n"), std::string::npos) << list;
	EXPECT_EQ (std::count (list.begin (), list.end (), '\n'), Ombrel::kNumParams);
}

} // namespace
