// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot tool's command line.
#include "snapshot_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Ombrel::SnapshotArgs;

namespace {

// Hands argument lists to Ombrel::parseSnapshotArgs and checks the SnapshotArgs it fills. The
// first tests cover accepted lines: settings, meters, help, scale and hint. The last one runs
// through lines that must return false with an error text. Some tests reuse one args object over
// several calls, so each call has to replace the fields checked after it.
TEST (SnapshotArgs, CollectsSettingsMetersAndOutput)
{
	SnapshotArgs args;
	std::string error;
	// Options and settings may be mixed. The three words after --meters are taken as numbers even
	// with a leading minus, so "-inf" is not mistaken for an option.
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
	// An empty value is kept as it is; the parser does not judge whether it suits the parameter.
	EXPECT_EQ (args.settings[2].value, "");
	EXPECT_TRUE (args.hasMeters);
	// Meters are given in dB and stored as linear factors: 0 dB is 1.0, -6.0206 dB is 10^(-6.0206
	// / 20) = 0.5, and -inf is 0.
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
	// Without --meters the duck meter rests at 1.0, which is 0 dB, while the level meters rest at
	// silence.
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
	// 1 and 4 are the inclusive limits; 0.5 and 4.5 are among the rejected lines below.
	for (const auto& [text, factor] : {std::pair {"2", 2.0}, std::pair {"1.5", 1.5}, std::pair {"1", 1.0}, std::pair {"4", 4.0}})
	{
		ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--scale", text, "--out", "x.png"}, args, error)) << error;
		EXPECT_EQ (args.scale, factor) << text;
	}
}

TEST (SnapshotArgs, TheHintNamesAHostOrASource)
{
	SnapshotArgs args;
	std::string error;
	ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--out", "x.png"}, args, error));
	EXPECT_EQ (args.hint, SnapshotArgs::Hint::unknownHost);
	ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--host", "Cubase", "--out", "x.png"}, args, error));
	EXPECT_EQ (args.hint, SnapshotArgs::Hint::host);
	EXPECT_EQ (args.hintName, "Cubase");
	// The same args held a host hint before. --host and --sidechain exclude each other only within
	// one command line.
	ASSERT_TRUE (Ombrel::parseSnapshotArgs ({"--out", "x.png", "--sidechain", "USB Mic"}, args, error));
	EXPECT_EQ (args.hint, SnapshotArgs::Hint::source);
	EXPECT_EQ (args.hintName, "USB Mic");
}

TEST (SnapshotArgs, RejectsMalformedCommandLines)
{
	// "nan" and "inf" are valid text for a float parser, so they need a check of their own.
	// "--gain=-6" counts as an unknown option because of its dashes, although it contains an
	// equals sign.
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
	    {"--out", "f.png", "--host"},
	    {"--out", "f.png", "--host", ""},
	    {"--out", "f.png", "--sidechain"},
	    {"--out", "f.png", "--host", "REAPER", "--sidechain", "mic"},
	    {"--out", "f.png", "--host", "REAPER", "--host", "Ardour"},
	};
	for (const auto& argv : cases)
	{
		// Fresh for each row, so an error left by an earlier row cannot satisfy the last check.
		SnapshotArgs args;
		std::string error;
		std::string joined;
		// The brackets make empty arguments visible in a failure message.
		for (const auto& a : argv)
			joined += "[" + a + "]";
		EXPECT_FALSE (Ombrel::parseSnapshotArgs (argv, args, error)) << joined;
		EXPECT_FALSE (error.empty ()) << joined;
	}
}

} // namespace
