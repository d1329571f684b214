// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor_core.h"

#include "duck_hint.h"
#include "face_painter.h"
#include "ombrel.h"
#include "plugin.h"

#include "host/test_host.h"
#include "reference_canvas.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace Ombrel {
// Readable failures for text lists.
void PrintTo (const TextCmd& t, std::ostream* os)
{
	*os << '"' << t.text << "\" (" << t.x << ", " << t.y << ", " << t.w << ", " << t.h << ") size " << t.size
	    << " colour " << std::hex << t.color << std::dec << " align " << t.align << (t.bold ? " bold" : "")
	    << (t.elide ? " elided" : "");
}
// Lives in the type's own namespace so that gtest's vector comparison finds it by
// argument-dependent lookup. It compares field by field, so a field added to TextCmd goes
// unnoticed by these tests until it is added here.
bool operator== (const TextCmd& a, const TextCmd& b)
{
	return a.text == b.text && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.size == b.size &&
	       a.color == b.color && a.align == b.align && a.bold == b.bold && a.elide == b.elide;
}
} // namespace Ombrel

namespace {

using namespace Ombrel;

constexpr double kPi = 3.141592653589793;

// The palette as the face uses it.
constexpr uint32_t kFace = 0x1B1E24, kPanel = 0x252932, kTrack = 0x14161A, kRim = 0x3A404C;
constexpr uint32_t kArc = 0xF0A640, kDuck = 0x58B4F0, kRed = 0xE0504A, kYellow = 0xE6C84A;
constexpr uint32_t kGreen = 0x62C46A, kBright = 0xE8E8EA, kMuted = 0x8A909C, kDark = 0x101216;

/** One pixel composited as the canvas does it. */
uint32_t veiled (uint32_t under, uint32_t over, double a)
{
	// Blends each 8-bit channel separately and rounds half up; the top byte stays 0. For kFace
	// over kPanel at 0.45, the blue channel goes from 50 towards 36: 50 - 6.3 + 0.5 = 44.2, so 44.
	uint32_t out = 0;
	for (int shift : {0, 8, 16})
	{
		const int d = static_cast<int> ((under >> shift) & 0xFF), s = static_cast<int> ((over >> shift) & 0xFF);
		out |= static_cast<uint32_t> (std::floor (d + (s - d) * a + 0.5)) << shift;
	}
	return out;
}

class EditorRender : public ::testing::Test
{
protected:
	// Sized here because drawKnob and drawMeter are also called directly, without a render before
	// them.
	EditorRender ()
	{
		canvas.width = 560;
		canvas.height = 346;
		canvas.pixels.assign (560 * 346, 0);
	}

	void setValue (int id, double v) { holder->paramValues[id].store (v); }
	void render () { core.render (canvas, texts); }
	// Assumes rows of 560 pixels, so it is valid only while the canvas holds a frame at factor 1.
	uint32_t pixel (int x, int y) const { return canvas.pixels[static_cast<size_t> (y) * 560 + x]; }

	/** The colour at a point of a knob's ring band, angle in degrees clockwise from 12. */
	uint32_t ringPixel (const EditorCore::Knob& k, double degrees) const
	{
		// The distance from the centre depends on the knob's size. Since y grows downwards, 0
		// degrees gives the point (cx, cy - r) and 90 degrees gives (cx + r, cy); flooring then
		// picks the pixel that contains the point.
		const double r = k.radius + (k.radius >= 41 ? 10 : 7);
		const double a = degrees * kPi / 180;
		return pixel (static_cast<int> (std::floor (k.cx + r * std::sin (a))),
		              static_cast<int> (std::floor (k.cy - r * std::cos (a))));
	}

	const EditorCore::Knob& knob (int param) const
	{
		for (const auto& k : core.knobs)
			if (k.param == param)
				return k;
		throw std::out_of_range ("no such knob");
	}

	const TextCmd* findText (const std::string& text) const
	{
		// Returns the first match only, and texts such as "0.0 dB" occur twice on the default
		// face. The pointer refers into texts, so it must not be kept across a render.
		for (const auto& t : texts)
			if (t.text == text)
				return &t;
		return nullptr;
	}

	/** The value text under a knob (the entry after its label). */
	std::string valueText (int param) const
	{
		// Relies on drawKnob adding the value right after the label. The loop stops one entry
		// early so that reading the next one stays within the list.
		const EditorCore::Knob& k = knob (param);
		for (size_t i = 0; i + 1 < texts.size (); ++i)
			if (texts[i].text == k.label)
				return texts[i + 1].text;
		return "(none)";
	}

	// Declared before holder, which receives its address, so it is also destroyed after it.
	OmbrelTest::HostApplication cubase {u"Cubase Pro 12.0.70"}; // the face as it has always read there
	OmbrelTest::PluginHolder holder {48000.0, false, &cubase};
	EditorCore core {holder.plugin};
	Canvas canvas;
	std::vector<TextCmd> texts;
};

// --- texts ----------------------------------------------------------------------

TEST_F (EditorRender, ListsTheTextsOfTheDefaultFaceInDrawingOrder)
{
	// The leftover entry must be gone from the result: render replaces the list instead of
	// appending to it.
	texts.push_back ({"stale", 0, 0, 1, 1, 1, 0, 0, false});
	render ();
	// The order is part of the contract, since other tests rely on positions: the ducking hint is
	// at index 2, each value follows its label and BYPASS comes last. The meter marks are 37 or 38
	// pixels apart for 12 dB, so the scale is linear in decibels.
	const std::vector<TextCmd> expected {
	    {"OMBREL", 20, 12, 200, 20, 17, kBright, -1, true},
	    {"Harvoy", 440, 15, 100, 16, 12, kMuted, 1, false},
	    {"DUCKING  \xC2\xB7  set the sidechain input in Cubase", 284, 162, 264, 12, 10, kDuck, 0, true, true},
	    {"GAIN", 44, 62, 120, 16, 14, kMuted, 0, true},
	    {"0.0 dB", 44, 240, 120, 20, 18, kBright, 0, true},
	    {"PAN", 270, 42, 120, 13, 11, kMuted, 0, true},
	    {"C", 270, 135, 120, 14, 12, kBright, 0, false},
	    {"WIDTH", 356, 42, 120, 13, 11, kMuted, 0, true},
	    {"100%", 356, 135, 120, 14, 12, kBright, 0, false},
	    {"GLIDE", 442, 42, 120, 13, 11, kMuted, 0, true},
	    {"off", 442, 135, 120, 14, 12, kBright, 0, false},
	    {"AMOUNT", 270, 174, 120, 13, 11, kMuted, 0, true},
	    {"0.0 dB", 270, 267, 120, 14, 12, kBright, 0, false},
	    {"THRESHOLD", 356, 174, 120, 13, 11, kMuted, 0, true},
	    {"-30.0 dB", 356, 267, 120, 14, 12, kBright, 0, false},
	    {"RELEASE", 442, 174, 120, 13, 11, kMuted, 0, true},
	    {"337 ms", 442, 267, 120, 14, 12, kBright, 0, false},
	    {"6", 228, 56, 30, 12, 10, kMuted, -1, false},
	    {"0", 228, 74, 30, 12, 10, kMuted, -1, false},
	    {"-12", 228, 112, 30, 12, 10, kMuted, -1, false},
	    {"-24", 228, 149, 30, 12, 10, kMuted, -1, false},
	    {"-36", 228, 187, 30, 12, 10, kMuted, -1, false},
	    {"-48", 228, 224, 30, 12, 10, kMuted, -1, false},
	    {"-60", 228, 262, 30, 12, 10, kMuted, -1, false},
	    {"L   R", 180, 274, 50, 12, 10, kMuted, 0, false},
	    {"MONO", 20, 308, 96, 14, 11, kBright, 0, true},
	    {"SWAP L/R", 126, 308, 96, 14, 11, kBright, 0, true},
	    {"\xC3\x98 INVERT L", 232, 308, 96, 14, 11, kBright, 0, true},
	    {"\xC3\x98 INVERT R", 338, 308, 96, 14, 11, kBright, 0, true},
	    {"BYPASS", 444, 308, 96, 14, 11, kBright, 0, true},
	};
	EXPECT_EQ (texts, expected);
}

TEST_F (EditorRender, ShowsEachKnobValueInItsOwnTerms)
{
	struct Case
	{
		int param;
		double v;
		const char* text;
	};
	// The figures pin down the mappings. Gain runs over 72 dB, so 0.5 gives -60 + 36 = -24 dB, but
	// 0 reads as -inf. Glide is cubic up to 10 s: 0.4 gives 0.064 * 10000 = 640 ms, 0.05 gives
	// 1.25 ms and shows "1 ms", and 0.04, at 0.64 ms, already reads "off".
	const Case cases[] = {
	    {kGain, 0.0, "-inf dB"},      {kGain, 1.0, "12.0 dB"},      {kGain, 0.5, "-24.0 dB"},
	    {kPan, 0.25, "50L"},          {kPan, 0.75, "50R"},          {kPan, 0.5, "C"},
	    {kWidth, 0.0, "0%"},          {kWidth, 1.0, "200%"},        {kGlide, 0.0, "off"},
	    {kGlide, 0.04, "off"},        {kGlide, 0.05, "1 ms"},       {kGlide, 0.4, "640 ms"},
	    {kGlide, 1.0, "10.00 s"},     {kDuckAmount, 1.0, "-40.0 dB"}, {kDuckAmount, 0.0, "0.0 dB"},
	    {kDuckThreshold, 0.0, "-60.0 dB"}, {kDuckRelease, 0.0, "20 ms"}, {kDuckRelease, 1.0, "2.00 s"},
	};
	for (const Case& c : cases)
	{
		setValue (c.param, c.v);
		render ();
		EXPECT_EQ (valueText (c.param), c.text) << "parameter " << c.param << " at " << c.v;
	}
}

// The unit is chosen from the unrounded time and the number is rounded afterwards. 999.6 is below
// 1000, so it prints as "1000 ms", while 1000.0 itself prints as "1.00 s".
TEST (EditorTimeText, SwitchesToSecondsAtExactlyOneSecond)
{
	EXPECT_EQ (timeText (999.4), "999 ms");
	EXPECT_EQ (timeText (999.6), "1000 ms") << "rounds up but stays in milliseconds";
	EXPECT_EQ (timeText (999.9999999), "1000 ms");
	EXPECT_EQ (timeText (1000.0), "1.00 s");
	EXPECT_EQ (timeText (1234.5), "1.23 s");
	EXPECT_EQ (timeText (20.0), "20 ms");
}

TEST_F (EditorRender, TextsDoNotFollowTheProcessLocale)
{
	{
		// Scoped so that the frame is drawn while the locale object exists and the checks run
		// after it has gone. The values are chosen to print decimals, which is where a comma would
		// show up.
		OmbrelTest::CommaDecimalLocale locale;
		if (!locale.name)
			GTEST_SKIP () << "no locale with a decimal comma installed";
		setValue (kDuckRelease, 0.9);
		setValue (kGlide, 0.6);
		render ();
	}
	EXPECT_EQ (valueText (kDuckRelease), "1.62 s");
	EXPECT_EQ (valueText (kGlide), "2.16 s");
	EXPECT_EQ (valueText (kDuckThreshold), "-30.0 dB");
}

// --- knobs ----------------------------------------------------------------------

TEST_F (EditorRender, DrawsValueArcsFromTheirStart)
{
	struct Case
	{
		int param;
		double v, degrees;
		uint32_t color;
	};
	// The dial sweeps 270 degrees, from -135 at 0 to 135 at 1. Pan and Width draw their arc from
	// the top: Pan at 0.25 points to -67.5, so -45 is lit and -80 is not. Gain starts at the left
	// end, so at 0.5 it is lit at -10 degrees but not at 10.
	const Case cases[] = {
	    {kPan, 0.5, -20, kRim},      {kPan, 0.5, 20, kRim},         // centre: no arc either side
	    {kPan, 0.25, -45, kArc},     {kPan, 0.25, 20, kRim},        // to the left of the top
	    {kPan, 0.25, -80, kRim},     {kPan, 0.75, 45, kArc},
	    {kWidth, 0.5, 10, kRim},     {kWidth, 1.0, 120, kArc},      {kWidth, 0.0, -120, kArc},
	    {kGain, 0.0, -120, kRim},    {kGain, 1.0, 120, kArc},       {kGain, 0.5, -10, kArc},
	    {kGain, 0.5, 10, kRim},      {kGlide, 0.0, -120, kRim},     {kDuckAmount, 1.0, 90, kDuck},
	    {kDuckRelease, 0.4, -90, kArc}, {kDuckRelease, 0.4, 90, kRim}, {kDuckThreshold, 0.5, 180, kPanel}, // the gap at 6 o'clock
	};
	for (const Case& c : cases)
	{
		setValue (c.param, c.v);
		render ();
		EXPECT_EQ (ringPixel (knob (c.param), c.degrees), c.color)
		    << std::hex << "parameter " << c.param << " at " << c.v << ", " << std::dec << c.degrees << " degrees";
	}
}

TEST_F (EditorRender, PointsTheKnobAtItsValue)
{
	// Half the range points straight up, so the pointer covers the pixel 40 above the centre. At 0
	// it points to -135 degrees, and 28 left and 28 down is nearly the same distance out along
	// that diagonal.
	const EditorCore::Knob& gain = knob (kGain);
	setValue (kGain, 0.5); // straight up
	render ();
	EXPECT_EQ (pixel (gain.cx, gain.cy - 40), kBright);
	setValue (kGain, 0.0); // lower left
	render ();
	EXPECT_NE (pixel (gain.cx, gain.cy - 40), kBright);
	EXPECT_EQ (pixel (gain.cx - 28, gain.cy + 28), kBright);
}

// --- meters ---------------------------------------------------------------------

TEST_F (EditorRender, LightsMeterSegmentsByLevel)
{
	struct Case
	{
		float level;
		int y;
		uint32_t color;
	};
	// Levels are linear amplitudes shown on a decibel scale. 0.001 is -60 dB, the bottom of the
	// scale, and lights nothing; 0.0011 is about -59.2 dB and lights the lowest rows. 0.5 is about
	// -6 dB, which reaches row 110, while 0.25, at about -12 dB, ends below it.
	const Case cases[] = {
	    {0.0f, 265, kTrack},   {0.001f, 265, kTrack}, {0.0011f, 266, kGreen}, {0.5f, 200, kGreen},
	    {0.5f, 110, kYellow},  {0.25f, 110, kTrack},  {0.25f, 200, kGreen}, {1.0f, 200, kGreen},   {1.0f, 100, kYellow},  {1.0f, 80, kTrack},
	    {2.0f, 63, kRed},      {2.0f, 100, kYellow},  {2.0f, 200, kGreen},
	};
	for (const Case& c : cases)
	{
		holder->meterL.store (c.level);
		holder->meterR.store (0.0f);
		render ();
		EXPECT_EQ (pixel (196, c.y), c.color) << std::hex << "level " << c.level << " at y " << std::dec << c.y;
		EXPECT_EQ (pixel (214, c.y > 262 ? 262 : c.y), kTrack) << "the right channel stays empty";
	}
}

TEST_F (EditorRender, ShowsRedOnlyFromTheFirstWholePixelAbove0dB)
{
	holder->meterR.store (1.0f);
	render ();
	EXPECT_EQ (pixel (214, 80), kTrack) << "0 dBFS ends at the 0 dB mark";
	holder->meterR.store (1.03f);
	render ();
	// The pixel is a blend, so its channels are bounded instead of compared exactly. Red above
	// 0xA0 rules out the dark track, and green below 0x60 rules out a mostly yellow pixel, whose
	// green would be near 0xC8.
	const uint32_t p = pixel (214, 80);
	// Row 80 is now mostly the red bar's rounded top over a sliver of yellow.
	EXPECT_GT (p >> 16 & 0xFF, 0xA0u) << std::hex << p;
	EXPECT_LT (p >> 8 & 0xFF, 0x60u) << std::hex << p;
}

TEST_F (EditorRender, ShowsTheDuckingMeterOnlyWithDuckingOn)
{
	// The reading is a linear gain, so 0.1 means 20 dB of reduction and 1.0 means none. The bar
	// grows downwards from the top: at half length, row 100 is lit and row 200 is not.
	holder->duckMeter.store (0.1f); // 20 dB of reduction: half the bar
	render ();
	EXPECT_EQ (pixel (264, 100), kFace);
	EXPECT_EQ (findText ("DUCK"), nullptr);
	EXPECT_EQ (texts.size (), 30u);

	setValue (kDuckAmount, 0.001);
	render ();
	EXPECT_EQ (findText ("DUCK"), nullptr) << "0.001 is still off";

	setValue (kDuckAmount, 0.5);
	render ();
	ASSERT_EQ (texts.size (), 31u);
	// The caption comes right after the level meter's "L   R", at index 25, and pushes the button
	// captions back by one. The size is asserted first because of this index.
	EXPECT_EQ (texts[25], (TextCmd {"DUCK", 248, 274, 32, 12, 10, kMuted, 0, false}));
	EXPECT_EQ (pixel (264, 100), kDuck);
	EXPECT_EQ (pixel (264, 200), kTrack);

	holder->duckMeter.store (1.0f);
	render ();
	EXPECT_EQ (pixel (264, 100), kTrack) << "no reduction, empty bar";
	holder->duckMeter.store (0.0f);
	render ();
	EXPECT_EQ (pixel (264, 266), kDuck) << "80 dB and more fill the bar";
}

// Empty means no signal for the level meter but no reduction for the ducking meter. A NaN gain
// must therefore act like 1.0: taken as 0, it would fill the ducking bar. Ducking is turned on so
// that its bar is drawn at all.
TEST_F (EditorRender, TreatsUnreadableMeterReadingsAsEmpty)
{
	holder->meterL.store (std::nanf (""));
	holder->duckMeter.store (std::nanf (""));
	setValue (kDuckAmount, 0.5);
	render ();
	EXPECT_EQ (pixel (196, 265), kTrack);
	EXPECT_EQ (pixel (264, 100), kTrack);
}

// --- buttons and bypass ---------------------------------------------------------------

TEST_F (EditorRender, LightsButtonsThatAreOn)
{
	// 0.6 lights a button just as 1.0 does, in line with the press logic, which treats values
	// above one half as on. The sampled points are button centres; captions go to the text list
	// and don't disturb the pixels.
	setValue (kMono, 1.0);
	setValue (kInvertR, 0.6);
	render ();
	EXPECT_EQ (pixel (68, 315), kDuck);
	EXPECT_EQ (pixel (174, 315), kPanel);
	EXPECT_EQ (pixel (386, 315), kDuck);
	EXPECT_EQ (findText ("MONO")->color, kDark);
	EXPECT_EQ (findText ("SWAP L/R")->color, kBright);
	EXPECT_EQ (findText ("\xC3\x98 INVERT R")->color, kDark);
}

TEST_F (EditorRender, BypassVeilsTheControlsButNotTheButtonsOrTexts)
{
	render ();
	// Copied before bypass is switched on, so the dimmed knob pixel can be computed from its plain
	// colour.
	const std::vector<uint32_t> plain = canvas.pixels;
	std::vector<TextCmd> plainTexts = texts;

	setValue (kBypass, 1.0);
	render ();
	EXPECT_EQ (pixel (492, 315), kRed) << "the BYPASS button is lit and not dimmed";
	EXPECT_EQ (pixel (68, 315), kPanel) << "buttons are not dimmed";
	EXPECT_EQ (pixel (5, 5), kFace) << "the title strip is not dimmed";
	EXPECT_EQ (pixel (290, 145), veiled (kPanel, kFace, 0.45));
	EXPECT_EQ (pixel (104, 160), veiled (plain[160 * 560 + 104], kFace, 0.45));
	for (int y = 40; y < 290; ++y)
		EXPECT_EQ (pixel (2, y), kFace) << "the veil has the background's colour";

	// BYPASS is the last entry of the list, so back () reaches its caption. The other texts must
	// keep their colours under the veil.
	plainTexts.back ().color = kDark; // only the BYPASS caption changes
	EXPECT_EQ (texts, plainTexts);
}

// --- whole frames -----------------------------------------------------------------

TEST_F (EditorRender, RendersTheSameFrameTwice)
{
	// Bypass makes leftovers visible: if a frame didn't repaint everything beneath it, the second
	// veil would fall on already dimmed pixels and darken or lighten them further.
	setValue (kDuckAmount, 0.7);
	setValue (kBypass, 1.0);
	holder->meterL.store (0.7f);
	holder->duckMeter.store (0.3f);
	render ();
	const std::vector<uint32_t> first = canvas.pixels;
	const std::vector<TextCmd> firstTexts = texts;
	render ();
	EXPECT_EQ (canvas.pixels, first);
	EXPECT_EQ (texts, firstTexts);
}

// Unlike render, these two leave existing entries alone. A knob adds its label and value; the
// meter adds seven scale marks and the channel caption, eight in total.
TEST_F (EditorRender, DrawKnobAndDrawMeterAppendTheirTexts)
{
	texts.push_back ({"before", 0, 0, 1, 1, 1, 0, 0, false});
	core.drawKnob (canvas, texts, knob (kPan));
	ASSERT_EQ (texts.size (), 3u);
	EXPECT_EQ (texts[1].text, "PAN");
	EXPECT_EQ (texts[2].text, "C");
	core.drawMeter (canvas, texts, 190, 60, 30, 210);
	EXPECT_EQ (texts.size (), 3u + 8u);
	EXPECT_EQ (texts.back ().text, "L   R");
}

/** A state of the face for whole-frame comparisons. */
struct FrameState
{
	const char* what;
	// Lists only the departures from the defaults, as pairs of parameter id and normalized value.
	std::vector<std::pair<int, double>> values;
	float left, right, duck;
};

// The order matters, because the clamping test picks the state with metering and ducking by its
// index 3. A duck value of 1.0 is unity gain, hence no reduction, and the left level of 1.2 lies
// above 0 dB so that the red part is drawn as well.
const FrameState kFrameStates[] = {
    {"defaults", {}, 0.0f, 0.0f, 1.0f},
    {"all at zero", {{kGain, 0}, {kPan, 0}, {kWidth, 0}, {kGlide, 0}, {kDuckAmount, 0}, {kDuckThreshold, 0}, {kDuckRelease, 0}}, 0.0f, 0.0f, 1.0f},
    {"all at one", {{kGain, 1}, {kPan, 1}, {kWidth, 1}, {kGlide, 1}, {kDuckAmount, 1}, {kDuckThreshold, 1}, {kDuckRelease, 1}, {kMono, 1}, {kSwap, 1}, {kInvertL, 1}, {kInvertR, 1}}, 0.0f, 0.0f, 1.0f},
    {"metering and ducking", {{kDuckAmount, 0.6}, {kPan, 0.3}, {kWidth, 0.8}}, 1.2f, 0.05f, 0.2f},
    {"bypassed", {{kBypass, 1}, {kGain, 0.37}, {kDuckAmount, 0.2}, {kGlide, 0.71}}, 0.9f, 1.0f, 0.6f},
};

class EditorFrames : public EditorRender
{
protected:
	void apply (const FrameState& s)
	{
		// Every parameter goes back to its default first, because the loops reuse one plugin and a
		// state would otherwise inherit values from the one before.
		for (int id = 0; id < kNumParams; ++id)
			setValue (id, kDefaultValues[id]);
		for (const auto& [id, v] : s.values)
			setValue (id, v);
		holder->meterL.store (s.left);
		holder->meterR.store (s.right);
		holder->duckMeter.store (s.duck);
	}

	/** Counts the differing pixels, reporting the first. */
	static size_t differences (const Canvas& canvas, const OmbrelTest::ReferenceCanvas& reference)
	{
		size_t differing = 0;
		// The count rises only on a mismatch, since && skips the increment otherwise, and only the
		// first mismatch is reported in detail. The reference sets the range, so the canvas must
		// hold at least as many pixels.
		for (size_t i = 0; i < reference.pixels.size (); ++i)
			if (canvas.pixels[i] != reference.pixels[i] && differing++ == 0)
				ADD_FAILURE () << "first difference at (" << i % reference.width << ", " << i / reference.width << ")";
		return differing;
	}
};

/** Whole frames of the real canvas against the same face painted by the literal rules. */
TEST_F (EditorFrames, FramesMatchTheLiteralRasterizerPixelForPixel)
{
	for (const FrameState& s : kFrameStates)
	{
		SCOPED_TRACE (s.what);
		apply (s);

		render ();
		OmbrelTest::ReferenceCanvas reference {560, 346, std::vector<uint32_t> (560 * 346, 0)};
		std::vector<TextCmd> referenceTexts;
		// The reference goes through FacePainter with the same core, so both frames share state
		// and layout, and a pixel difference points at how the shapes are rasterized.
		FacePainter<OmbrelTest::ReferenceCanvas> (core, reference, referenceTexts).face ();

		EXPECT_EQ (differences (canvas, reference), 0u);
		EXPECT_EQ (texts, referenceTexts);
	}
}

// --- the face at a content scale factor ---------------------------------------------

/** Notes the drawing operations of a frame, in face units, to be replayed at a factor. */
struct RecordingSurface
{
	enum Kind
	{
		kFill,
		kRoundRect,
		kCircle,
		kRing,
		kLine
	};
	struct Shape
	{
		Kind kind;
		// Kept apart from the angles because replay multiplies everything in this list by the
		// factor, while angles, colour and alpha stay the same at every size.
		std::vector<double> lengths; // coordinates, sizes, radii, widths
		double angles[2];
		uint32_t color;
		double alpha;
	};

	void fill (uint32_t color) { shapes.push_back ({kFill, {}, {}, color, 1}); }
	void roundRect (double x, double y, double w, double h, double r, uint32_t color, double alpha)
	{
		shapes.push_back ({kRoundRect, {x, y, w, h, r}, {}, color, alpha});
	}
	void circle (double cx, double cy, double r, uint32_t color, double alpha)
	{
		shapes.push_back ({kCircle, {cx, cy, r}, {}, color, alpha});
	}
	void ring (double cx, double cy, double r, double t, double a0, double a1, uint32_t color, double alpha)
	{
		shapes.push_back ({kRing, {cx, cy, r, t}, {a0, a1}, color, alpha});
	}
	void line (double x0, double y0, double x1, double y1, double t, uint32_t color, double alpha)
	{
		shapes.push_back ({kLine, {x0, y0, x1, y1, t}, {}, color, alpha});
	}

	/** Draws the noted frame f times larger onto the literal rasterizer. */
	void replay (OmbrelTest::ReferenceCanvas& out, double f) const
	{
		// Replays in the recorded order, because later shapes cover or blend with earlier ones.
		// The indices into v follow the order in which each recording method stored its lengths.
		for (const Shape& s : shapes)
		{
			std::vector<double> v;
			for (double length : s.lengths)
				v.push_back (length * f);
			switch (s.kind)
			{
				case kFill: out.fill (s.color); break;
				case kRoundRect: out.roundRect (v[0], v[1], v[2], v[3], v[4], s.color, s.alpha); break;
				case kCircle: out.circle (v[0], v[1], v[2], s.color, s.alpha); break;
				case kRing: out.ring (v[0], v[1], v[2], v[3], s.angles[0], s.angles[1], s.color, s.alpha); break;
				case kLine: out.line (v[0], v[1], v[2], v[3], v[4], s.color, s.alpha); break;
			}
		}
	}

	int32_t width = 560, height = 346;
	std::vector<Shape> shapes;
};

/** The face's own size at a factor, rounded half up. */
int32_t deviceSize (int32_t faceUnits, double f)
{
	// Half up means 22.5 becomes 23, while 346 * 1.5 = 519 needs no rounding.
	return static_cast<int32_t> (std::floor (faceUnits * f + 0.5));
}

TEST_F (EditorFrames, ScaledFramesAreTheFaceDrawnLargerByTheLiteralRules)
{
	for (double f : {2.0, 1.5})
	{
		for (const FrameState& s : kFrameStates)
		{
			SCOPED_TRACE (std::string (s.what) + " at " + std::to_string (f));
			apply (s);

			core.render (canvas, texts, f);
			// render resizes the canvas itself. The sizes are asserted because the comparison
			// below indexes both pixel arrays with one index.
			ASSERT_EQ (canvas.width, deviceSize (560, f));
			ASSERT_EQ (canvas.height, deviceSize (346, f));
			ASSERT_EQ (canvas.pixels.size (), static_cast<size_t> (canvas.width) * canvas.height);

			// The face is recorded at its own size and its shapes are then enlarged. A match shows
			// that render scales the geometry before rasterizing instead of stretching a finished
			// picture.
			RecordingSurface face;
			std::vector<TextCmd> faceTexts;
			FacePainter<RecordingSurface> (core, face, faceTexts).face ();
			OmbrelTest::ReferenceCanvas reference {canvas.width, canvas.height,
			                                       std::vector<uint32_t> (canvas.pixels.size (), 0)};
			face.replay (reference, f);
			EXPECT_EQ (differences (canvas, reference), 0u);

			// Each text box scaled by its edges, each size rounded.
			std::vector<TextCmd> expected = faceTexts;
			for (TextCmd& t : expected)
			{
				// Both far edges are computed before x and y are overwritten, and the size is the
				// difference of rounded edges. For "PAN" at 1.5, y 42 gives 63 and the bottom edge
				// at 55 gives 82.5, rounded to 83, so the height is 20.
				const int32_t right = deviceSize (t.x + t.w, f), bottom = deviceSize (t.y + t.h, f);
				t.x = deviceSize (t.x, f);
				t.y = deviceSize (t.y, f);
				t.w = right - t.x;
				t.h = bottom - t.y;
				t.size = deviceSize (t.size, f);
			}
			EXPECT_EQ (texts, expected);
		}
	}
}

TEST_F (EditorFrames, ScaledTextBoxesRoundTheirEdgesHalfUp)
{
	core.render (canvas, texts, 1.5);
	// "Harvoy" (440, 15, 100, 16) size 12: 22.5 and 46.5 go up to 23 and 47.
	EXPECT_EQ (texts[1], (TextCmd {"Harvoy", 660, 23, 150, 24, 18, kMuted, 1, false}));
	// "OMBREL" (20, 12, 200, 20) size 17: 25.5 goes up to 26.
	EXPECT_EQ (texts[0], (TextCmd {"OMBREL", 30, 18, 300, 30, 26, kBright, -1, true}));

	core.render (canvas, texts, 2.0);
	EXPECT_EQ (texts[0], (TextCmd {"OMBREL", 40, 24, 400, 40, 34, kBright, -1, true}));
	EXPECT_EQ (texts.back (), (TextCmd {"BYPASS", 888, 616, 192, 28, 22, kBright, 0, true}));
}

TEST_F (EditorFrames, FactorsOutsideOneToFourAreClampedAndOneIsThePlainFrame)
{
	apply (kFrameStates[3]);
	render ();
	const std::vector<uint32_t> plain = canvas.pixels;
	const std::vector<TextCmd> plainTexts = texts;

	// A larger frame comes first, so the loop below also checks that the canvas shrinks back
	// without keeping anything from it.
	core.render (canvas, texts, 3.0);
	ASSERT_EQ (canvas.width, 1680);
	// Back to 1x, and factors below 1 or not a number at all, give the plain frame again.
	for (double f : {1.0, 0.5, 0.0, -2.0, std::nan ("")})
	{
		core.render (canvas, texts, f);
		EXPECT_EQ (canvas.width, 560) << f;
		EXPECT_EQ (canvas.height, 346) << f;
		EXPECT_TRUE (canvas.pixels == plain) << f;
		EXPECT_EQ (texts, plainTexts) << f;
	}
	// These are limited to 4, infinity included: 560 * 4 = 2240, 346 * 4 = 1384, and the title's
	// size 17 becomes 68.
	for (double f : {4.5, 1e300, HUGE_VAL})
	{
		core.render (canvas, texts, f);
		EXPECT_EQ (canvas.width, 2240) << f;
		EXPECT_EQ (canvas.height, 1384) << f;
		EXPECT_EQ (texts[0].size, 68) << f;
	}
}

} // namespace

namespace {

// --- the ducking hint --------------------------------------------------------------

/** A host context that answers no interface at all. */
class SilentContext : public Steinberg::FUnknown
{
public:
	// Clears the output pointer as well as returning the error, as the interface convention asks,
	// so a caller that looks only at the pointer sees null.
	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
	{
		*obj = nullptr;
		return Steinberg::kNoInterface;
	}
	// The count is a constant because the object lives on the test's stack; releasing it must not
	// delete it.
	Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
	Steinberg::uint32 PLUGIN_API release () override { return 1; }
};

/** The hint's text on the face of a plugin initialized with context. */
std::string hintOnTheFace (Steinberg::FUnknown* context)
{
	// Builds a fresh plugin for each context, since the name comes from the context given at
	// initialization. The text is returned as a copy because the list ends with this function, and
	// at () throws if the face has fewer than three texts.
	OmbrelTest::PluginHolder holder (48000.0, false, context);
	EditorCore core (holder.plugin);
	Canvas canvas;
	std::vector<TextCmd> texts;
	core.render (canvas, texts);
	return texts.at (2).text;
}

TEST (DuckHint, NamesTheHostThatInitializeReportsAndYourHostWhereItIsUnknown)
{
	const std::string lead = "DUCKING  \xC2\xB7  set the sidechain input in ";
	OmbrelTest::HostApplication cubase12 {u"Cubase Pro 12.0.70"}, cubase {u"Cubase"}, reaper {u"REAPER"},
	    bitwig {u"Bitwig Studio"}, empty {u""}, spaces {u"  \t"}, accented {u"Cr\u00E9ateur \u266B"},
	    broken {u"Host\xD800"};
	SilentContext silent;
	// Cubase loses its edition and version, while "Bitwig Studio" keeps both words. Empty or blank
	// names count as unknown. The accented literal is split in two because the "a" after \xA9
	// would otherwise be read as another hex digit.
	const struct
	{
		Steinberg::FUnknown* context;
		std::string expected;
	} cases[] = {
	    {&cubase12, "Cubase"},
	    {&cubase, "Cubase"},
	    {&reaper, "REAPER"},
	    {&bitwig, "Bitwig Studio"},
	    {&accented, "Cr\xC3\xA9" "ateur \xE2\x99\xAB"},
	    {&broken, "Host\xEF\xBF\xBD"}, // an unpaired surrogate: U+FFFD
	    {&empty, "your host"},
	    {&spaces, "your host"},
	    {&silent, "your host"},  // no IHostApplication
	    {nullptr, "your host"}, // no context (the LV2 UI's model, the tools)
	};
	for (const auto& c : cases)
		EXPECT_EQ (hintOnTheFace (c.context), lead + c.expected);

	// A source name is used whole, with no shortening as for the host, and an empty one reads as
	// "none".
	EXPECT_EQ (duckHintForSource ("Built-in Audio Analog Stereo"), "sidechain: Built-in Audio Analog Stereo");
	EXPECT_EQ (duckHintForSource (""), "sidechain: none");
}

} // namespace
