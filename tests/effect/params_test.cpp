// SPDX-License-Identifier: GPL-3.0-or-later
// The twelve parameters: registration, display texts, parsing and how values are stored.
#include "host/test_host.h"

#include "plugin.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

using namespace OmbrelTest;
using Ombrel::Plugin;

namespace {

// Widens char by char, which is right for ASCII only; the texts in these tests are all ASCII.
std::u16string wide (const std::string& s)
{
	return std::u16string (s.begin (), s.end ());
}

std::string display (Plugin& plugin, ParamID id, double value)
{
	String128 text {};
	EXPECT_EQ (plugin.getParamStringByValue (id, value, text), kResultOk);
	return narrow (text);
}

/** Parses text for id; NaN when the parse fails. */
double parse (Plugin& plugin, ParamID id, const std::string& text)
{
	// A named, writable copy, because getParamValueByString takes a pointer to non-const
	// characters.
	std::u16string w = wide (text);
	// -1 is no normalized value, so a parser that reports success without writing a result would
	// be noticed.
	ParamValue value = -1;
	if (plugin.getParamValueByString (id, reinterpret_cast<TChar*> (w.data ()), value) != kResultOk)
		return std::nan ("");
	return value;
}

const double kTiny = std::ldexp (1.0, -61); // the bisection's last midpoint above 0

} // namespace

TEST (Registration, TwelveParametersInIdOrder)
{
	struct Row
	{
		const char* title;
		const char* units;
		double defaultValue;
		// 0 means continuous, 1 a switch with two states.
		int32 steps;
		// 1 is kCanAutomate; 65537 is 65536 + 1, kIsBypass together with kCanAutomate.
		int32 flags;
	};
	// The row index is also the parameter id, so a new parameter belongs at the end. Defaults are
	// normalized: gain runs from -60 to 12 dB, so 5/6 gives -60 + 72 * 5/6 = 0 dB.
	const Row rows[] = {
	    {"Gain", "dB", 5.0 / 6.0, 0, 1},       {"Bypass", "", 0, 1, 65537},
	    {"Pan", "", 0.5, 0, 1},                {"Width", "%", 0.5, 0, 1},
	    {"Mono", "", 0, 1, 1},                 {"Swap L/R", "", 0, 1, 1},
	    {"Invert L", "", 0, 1, 1},             {"Invert R", "", 0, 1, 1},
	    {"Glide", "ms", 0, 0, 1},              {"Duck Amount", "dB", 0, 0, 1},
	    {"Duck Threshold", "dB", 0.5, 0, 1},   {"Duck Release", "ms", 0.4, 0, 1},
	};
	PluginHolder plugin;
	ASSERT_EQ (plugin->getParameterCount (), 12);
	for (int32 i = 0; i < 12; ++i)
	{
		ParameterInfo info {};
		ASSERT_EQ (plugin->getParameterInfo (i, info), kResultOk);
		EXPECT_EQ (info.id, static_cast<ParamID> (i));
		EXPECT_EQ (narrow (info.title), rows[i].title);
		EXPECT_EQ (narrow (info.units), rows[i].units) << i;
		EXPECT_EQ (narrow (info.shortTitle), "");
		EXPECT_EQ (info.defaultNormalizedValue, rows[i].defaultValue) << i;
		EXPECT_EQ (info.stepCount, rows[i].steps) << i;
		EXPECT_EQ (info.flags, rows[i].flags) << i;
		EXPECT_EQ (info.unitId, kRootUnitId);
		// The default must appear in the shared value and in the controller as well as in the
		// registered info.
		EXPECT_EQ (plugin->paramValues[i].load (), rows[i].defaultValue);
		EXPECT_EQ (plugin->getParamNormalized (static_cast<ParamID> (i)), rows[i].defaultValue);
	}
}

TEST (Display, TextsOfEachParameter)
{
	struct Case
	{
		ParamID id;
		double value;
		const char* text;
	};
	// As a float, 5/6 falls slightly low, at about -0.0000014 dB. Plain one-decimal formatting
	// would print that as "-0.0", but the text must be "0.0".
	const float defaultGainAsFloat = 5.0f / 6.0f; // hosts that keep values as floats
	// Gain shows "-inf" only at the very bottom; 1e-9 already shows -60.0. Pan rounds to whole
	// percent, so 0.5024 is 0.48% right and still "C". The glide texts fit 10000 * v^3 (0.5 gives
	// 1250) and the release texts 20 + 1980 * v^2 (0.5 gives 515).
	const Case cases[] = {
	    {Ombrel::kGain, 0.0, "-inf"},
	    {Ombrel::kGain, -0.5, "-inf"},
	    {Ombrel::kGain, 1e-9, "-60.0"},
	    {Ombrel::kGain, 5.0 / 6.0, "0.0"},
	    {Ombrel::kGain, defaultGainAsFloat, "0.0"},
	    {Ombrel::kGain, 0.75, "-6.0"},
	    {Ombrel::kGain, 1.0, "12.0"},
	    {Ombrel::kBypass, 0.0, "Off"},
	    {Ombrel::kBypass, 1.0, "On"},
	    {Ombrel::kMono, 1.0, "On"},
	    {Ombrel::kPan, 0.5, "C"},
	    {Ombrel::kPan, 0.5024, "C"},
	    {Ombrel::kPan, 0.4976, "C"},
	    {Ombrel::kPan, 0.0, "100L"},
	    {Ombrel::kPan, 0.25, "50L"},
	    {Ombrel::kPan, 0.65, "30R"},
	    {Ombrel::kPan, 1.0, "100R"},
	    {Ombrel::kWidth, 0.75, "150"},
	    {Ombrel::kWidth, 0.0, "0"},
	    {Ombrel::kGlide, 0.5, "1250"},
	    {Ombrel::kGlide, 1.0, "10000"},
	    {Ombrel::kDuckAmount, 0.0, "0.0"},
	    {Ombrel::kDuckAmount, 0.5, "-20.0"},
	    {Ombrel::kDuckThreshold, 0.5, "-30.0"},
	    {Ombrel::kDuckThreshold, 1.0, "0.0"},
	    {Ombrel::kDuckRelease, 0.0, "20"},
	    {Ombrel::kDuckRelease, 0.5, "515"},
	    {Ombrel::kDuckRelease, 1.0, "2000"},
	    // Outside [0, 1] a value shows as the end it lies beyond, NaN as the lower end.
	    {Ombrel::kGain, 1.5, "12.0"},
	    {Ombrel::kGain, std::nan (""), "-inf"},
	    {Ombrel::kPan, -1.0, "100L"},
	    {Ombrel::kPan, 7.0, "100R"},
	    {Ombrel::kWidth, 1e300, "200"},
	    {Ombrel::kGlide, -HUGE_VAL, "0"},
	    {Ombrel::kDuckRelease, std::nan (""), "20"},
	};
	PluginHolder plugin;
	for (const Case& c : cases)
		EXPECT_EQ (display (*plugin, c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST (Parse, TextsToNormalizedValues)
{
	struct Case
	{
		ParamID id;
		const char* text;
		double value;
		// 0 demands the exact value, used for the ends of a range, the centre and kTiny.
		double tolerance;
	};
	// Numbers beyond a range are held to its ends. The lower end gives kTiny instead of 0, since a
	// gain of 0 means "-inf". Within the range, "-6" is (60 - 6) / 72 = 0.75. For pan a minus sign
	// means left whatever letter follows, so "-50L" and "-50R" both give 0.25.
	const Case cases[] = {
	    {Ombrel::kGain, "-inf", 0.0, 0},
	    {Ombrel::kGain, "inf", 0.0, 0},
	    {Ombrel::kGain, "-inf dB", 0.0, 0},
	    {Ombrel::kGain, "-60", kTiny, 0},
	    {Ombrel::kGain, "-100", kTiny, 0},
	    {Ombrel::kGain, "12", 1.0, 0},
	    {Ombrel::kGain, "99", 1.0, 0},
	    {Ombrel::kGain, "-6", 0.75, 1e-15},
	    {Ombrel::kGain, "  -6 dB", 0.75, 1e-15},
	    {Ombrel::kGain, "+6", 11.0 / 12.0, 1e-15},
	    {Ombrel::kPan, "C", 0.5, 0},
	    {Ombrel::kPan, "c", 0.5, 0},
	    {Ombrel::kPan, "center", 0.5, 0},
	    {Ombrel::kPan, "50L", 0.25, 1e-15},
	    {Ombrel::kPan, "50 l", 0.25, 1e-15},
	    {Ombrel::kPan, "-50L", 0.25, 1e-15},
	    {Ombrel::kPan, "-50R", 0.25, 1e-15},
	    {Ombrel::kPan, "30R", 0.65, 1e-15},
	    {Ombrel::kWidth, "150", 0.75, 1e-15},
	    {Ombrel::kGlide, "1250", 0.5, 1e-15},
	    {Ombrel::kDuckAmount, "-20", 0.5, 1e-15},
	    {Ombrel::kDuckAmount, "7", kTiny, 0},
	    {Ombrel::kDuckThreshold, "-30", 0.5, 1e-15},
	    {Ombrel::kDuckThreshold, "0", 1.0, 1e-15},
	    {Ombrel::kDuckRelease, "515", 0.5, 1e-15},
	    {Ombrel::kDuckRelease, "5", kTiny, 0},
	};
	PluginHolder plugin;
	// A refused text comes back from parse as NaN, which fails this comparison at any tolerance.
	for (const Case& c : cases)
		EXPECT_NEAR (parse (*plugin, c.id, c.text), c.value, c.tolerance) << c.id << " '" << c.text << "'";
}

TEST (Parse, TextsWithoutANumberFail)
{
	// "+-3" and "L50" do contain digits, but the number has to stand at the start with at most one
	// sign; the parser must not search ahead for it.
	PluginHolder plugin;
	for (ParamID id : {Ombrel::kGain, Ombrel::kPan, Ombrel::kWidth, Ombrel::kDuckRelease})
		for (const char* text : {"", "abc", "+-3", "L50"})
			EXPECT_TRUE (std::isnan (parse (*plugin, id, text))) << id << " '" << text << "'";
}

TEST (Parse, DisplayTextsReadBackToTheSameText)
{
	// Texts are compared and not values, because display rounds. Pan 0.1217 shows "76L", which
	// parses to 0.12, a different value that shows "76L" again.
	PluginHolder plugin;
	for (ParamID id : {Ombrel::kGain, Ombrel::kPan, Ombrel::kWidth, Ombrel::kGlide, Ombrel::kDuckAmount,
	                   Ombrel::kDuckThreshold, Ombrel::kDuckRelease})
		for (double v = 0.03; v < 1; v += 0.0917)
		{
			const std::string text = display (*plugin, id, v);
			EXPECT_EQ (display (*plugin, id, parse (*plugin, id, text)), text) << id << " " << v;
		}
}

TEST (Parse, SwitchesReadTheirWordsAndNumbersAsOffOrOn)
{
	struct Case
	{
		const char* text;
		double value; // NaN: refused
	};
	// A number is on when it lies above 0.5, so "0.5" is off, and the result is exactly 0 or 1.
	// Words ignore case and surrounding blanks but must match whole: "onn" and "Onward" are
	// refused.
	const Case cases[] = {
	    {"On", 1.0},  {"Off", 0.0}, {"on", 1.0},    {" OFF ", 0.0}, {"1", 1.0},   {"0", 0.0},
	    {"0.7", 1.0}, {"0.5", 0.0}, {"2", 1.0},     {"-inf", 0.0},  {"inf", 1.0}, {"nan", std::nan ("")},
	    {"", std::nan ("")}, {"onn", std::nan ("")}, {"yes", std::nan ("")},
	    {"Onward", std::nan ("")}, {"O n", std::nan ("")}, {" 0.75 ", 1.0}, {"  On ", 1.0},
	};
	PluginHolder plugin;
	for (ParamID id : {Ombrel::kBypass, Ombrel::kMono, Ombrel::kSwap, Ombrel::kInvertL, Ombrel::kInvertR})
		for (const Case& c : cases)
		{
			const double parsed = parse (*plugin, id, c.text);
			// NaN is unequal even to itself, so a refusal needs its own check.
			if (std::isnan (c.value))
				EXPECT_TRUE (std::isnan (parsed)) << id << " '" << c.text << "'";
			else
				EXPECT_EQ (parsed, c.value) << id << " '" << c.text << "'";
		}
	// What a switch shows reads back to the value that shows it.
	EXPECT_EQ (display (*plugin, Ombrel::kMono, parse (*plugin, Ombrel::kMono, display (*plugin, Ombrel::kMono, 0.8))), "On");
}

TEST (Locale, TextsIgnoreTheProcessLocale)
{
	CommaDecimalLocale locale;
	if (!locale.name)
		GTEST_SKIP () << "no comma-decimal locale installed";
	char probe[16];
	// Confirms that the C library now really writes a decimal comma. Without this the checks below
	// could pass under an ordinary locale and prove nothing.
	std::snprintf (probe, sizeof (probe), "%.1f", 1.5);
	ASSERT_STREQ (probe, "1,5") << locale.name;

	PluginHolder plugin;
	EXPECT_EQ (display (*plugin, Ombrel::kGain, 0.75), "-6.0");
	EXPECT_EQ (display (*plugin, Ombrel::kDuckThreshold, 0.4), "-36.0");
	EXPECT_NEAR (parse (*plugin, Ombrel::kGain, "-6.0"), 0.75, 1e-15);
	// (60 - 1.5) / 72 = 0.8125. A parser that expected a comma would stop after "-1" and give
	// about 0.819.
	EXPECT_NEAR (parse (*plugin, Ombrel::kGain, "-1.5"), 0.8125, 1e-15);
	// Read only up to the point, this would be 0 and turn the switch off.
	EXPECT_EQ (parse (*plugin, Ombrel::kMono, "0.75"), 1.0);
}

TEST (Defaults, DefaultValueByIdAndBeyond)
{
	PluginHolder plugin;
	EXPECT_EQ (plugin->defaultValue (0), 0.8333333333333334);
	EXPECT_EQ (plugin->defaultValue (11), 0.4);
	// 12 is the first id past the last parameter. The largest id follows because it is -1 when
	// taken as signed, and would slip past a check of the upper bound alone.
	EXPECT_EQ (plugin->defaultValue (12), 0.0);
	EXPECT_EQ (plugin->defaultValue (0xFFFFFFFFu), 0.0);
}

TEST (SetParamNormalized, StoresIntoTheSharedValuesAndTheController)
{
	PluginHolder plugin;
	EXPECT_EQ (plugin->setParamNormalized (1, 1.0), kResultOk);
	EXPECT_EQ (plugin->paramValues[1].load (), 1.0);
	EXPECT_EQ (plugin->getParamNormalized (1), 1.0);

	// Values outside the range are accepted and stored as the nearest end, with kResultOk.
	EXPECT_EQ (plugin->setParamNormalized (Ombrel::kGain, 1.3), kResultOk);
	EXPECT_EQ (plugin->paramValues[Ombrel::kGain].load (), 1.0);
	EXPECT_EQ (plugin->setParamNormalized (Ombrel::kPan, -2.0), kResultOk);
	EXPECT_EQ (plugin->paramValues[Ombrel::kPan].load (), 0.0);
	EXPECT_EQ (plugin->getParamNormalized (Ombrel::kPan), 0.0);

	// NaN has no nearest end, so it is refused and both copies keep the default.
	EXPECT_EQ (plugin->setParamNormalized (Ombrel::kWidth, std::nan ("")), kResultFalse);
	EXPECT_EQ (plugin->paramValues[Ombrel::kWidth].load (), 0.5);
	EXPECT_EQ (plugin->getParamNormalized (Ombrel::kWidth), 0.5);

	EXPECT_EQ (plugin->setParamNormalized (12, 0.3), kResultFalse);
}
