// SPDX-License-Identifier: GPL-3.0-or-later
// The FreeType text renderer: what it may touch, where the ink lands, sizes, weights,
// colours and repeatability.
#include "text_renderer.h"

#include "face_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <string>

using Ombrel::Canvas;
using Ombrel::TextCmd;
using Ombrel::TextRenderer;

namespace {

// The top byte is 0, as in the pixels the renderer writes, so inkOf can compare whole values.
constexpr uint32_t kBackground = 0x1B1E24;
constexpr uint32_t kInk = 0xE8E8EA;

Canvas blankCanvas (int width = 200, int height = 80, uint32_t color = kBackground)
{
	Canvas canvas;
	canvas.width = width;
	canvas.height = height;
	canvas.pixels.assign (static_cast<size_t> (width) * height, color);
	return canvas;
}

// The order differs from TextCmd: colour comes last here, since few tests set it. elide is not
// set; the test that needs it sets it on the result.
TextCmd text (std::string s, int x, int y, int w, int h, int size = 12, int align = 0,
              bool bold = false, uint32_t color = kInk)
{
	return TextCmd {std::move (s), x, y, w, h, size, color, align, bold};
}

/** The bounding box and amount of the pixels that differ from the background. */
struct Ink
{
	// Starts inverted so that the first ink pixel sets all four sides. Without ink the sides mean
	// nothing and height() is negative, so ask any() before relying on them.
	int left = 1 << 30;
	int top = 1 << 30;
	int right = -1; // inclusive
	int bottom = -1;
	int pixels = 0;
	// Tells heavy strokes from light ones, which the pixel count alone would not: a faint edge
	// pixel adds little, a full one much.
	long amount = 0; // summed green difference from the background

	bool any () const { return pixels > 0; }
	double centreX () const { return (left + right) * 0.5; }
	double centreY () const { return (top + bottom) * 0.5; }
	int height () const { return bottom - top + 1; }
};

// The background must be the exact value the canvas was filled with, top byte included, or every
// untouched pixel counts as ink.
Ink inkOf (const Canvas& canvas, uint32_t background = kBackground)
{
	Ink ink;
	for (int y = 0; y < canvas.height; ++y)
	{
		for (int x = 0; x < canvas.width; ++x)
		{
			const uint32_t p = canvas.pixels[static_cast<size_t> (y) * canvas.width + x];
			if (p == background)
				continue;
			ink.left = std::min (ink.left, x);
			ink.right = std::max (ink.right, x);
			ink.top = std::min (ink.top, y);
			ink.bottom = std::max (ink.bottom, y);
			++ink.pixels;
			// Converted to int before subtracting, because an unsigned difference would wrap where
			// the text is darker than the background.
			ink.amount += std::abs (static_cast<int> ((p >> 8) & 0xFF) -
			                        static_cast<int> ((background >> 8) & 0xFF));
		}
	}
	return ink;
}

class TextRendererTest : public ::testing::Test
{
protected:
	// One renderer serves the whole suite, so it keeps its state from test to test;
	// SameListGivesSamePixels compares it with a fresh one.
	static void SetUpTestSuite () { renderer = std::make_unique<TextRenderer> (); }
	static void TearDownTestSuite () { renderer.reset (); }

	// A fatal failure in SetUp keeps the test body from running, so a machine without fonts
	// reports this reason instead of a wrong pixel.
	void SetUp () override { ASSERT_TRUE (renderer->isReady ()) << "no font found by fontconfig"; }

	// Draws one command on a new background canvas without a scale argument, so each call starts
	// from clean pixels.
	static Canvas drawn (const TextCmd& cmd, int width = 200, int height = 80)
	{
		Canvas canvas = blankCanvas (width, height);
		renderer->draw (canvas, cmd);
		return canvas;
	}

	static std::unique_ptr<TextRenderer> renderer;
};

std::unique_ptr<TextRenderer> TextRendererTest::renderer;

TEST_F (TextRendererTest, TouchesOnlyItsGrownBox)
{
	struct Case
	{
		const char* name;
		TextCmd cmd;
	};
	// Forty wide letters at size 20 far exceed a box of 50 pixels, so the text has to be cut at
	// the sides for every alignment.
	const std::string wide (40, 'W');
	const Case cases[] = {
	    {"wide text in a narrow box, centred", text (wide, 60, 30, 50, 10, 20, 0)},
	    {"wide text, left", text (wide, 60, 30, 50, 10, 20, -1)},
	    {"wide text, right", text (wide, 60, 30, 50, 10, 20, 1)},
	    {"large size in a flat box", text ("Hgjy|", 20, 40, 120, 2, 31, -1)},
	    {"box partly left of and above the canvas", text ("Hgjy OMBREL", -30, -5, 100, 12, 14, 0)},
	    {"box partly beyond the right and bottom edges", text ("Hgjy OMBREL", 150, 70, 100, 12, 14, 0)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE (c.name);
		const Canvas canvas = drawn (c.cmd);
		const Ink ink = inkOf (canvas);
		ASSERT_TRUE (ink.any ());
		// The box grows only in height, so its left and right sides hold exactly; max with 0
		// covers boxes that begin off the canvas.
		EXPECT_GE (ink.left, std::max (c.cmd.x, 0));
		EXPECT_LT (ink.right, c.cmd.x + c.cmd.w);
		EXPECT_GE (ink.top, std::max (c.cmd.y - TextRenderer::kBoxGrowth, 0));
		EXPECT_LT (ink.bottom, c.cmd.y + c.cmd.h + TextRenderer::kBoxGrowth);
	}

	// The two extra rows above and below belong to the box: a flat box shows them inked.
	const TextCmd flat = text ("HHHH", 20, 40, 120, 2, 31, -1);
	// Capitals at size 31 are taller than the grown box, rows 38 to 43 for y 40 and height 2, so
	// the first and last of these rows must both hold ink.
	const Ink ink = inkOf (drawn (flat));
	EXPECT_EQ (ink.top, flat.y - 2);
	EXPECT_EQ (ink.bottom, flat.y + flat.h + 1);
}

// One box for each side of the 200 x 80 canvas, then a zero and a negative width. The box below
// starts at row 90, so its growth still leaves it outside.
TEST_F (TextRendererTest, BoxesWhollyOutsideTheCanvasDrawNothing)
{
	const TextCmd cmds[] = {
	    text ("OMBREL", -200, 10, 150, 20), text ("OMBREL", 10, -100, 150, 20),
	    text ("OMBREL", 250, 10, 150, 20), text ("OMBREL", 10, 90, 150, 20),
	    text ("OMBREL", 10, 10, 0, 20),     text ("OMBREL", 10, 10, -40, 20),
	};
	for (const TextCmd& cmd : cmds)
		EXPECT_FALSE (inkOf (drawn (cmd)).any ()) << cmd.x << "," << cmd.y << " w " << cmd.w;
}

TEST_F (TextRendererTest, AlignmentPlacesTheInk)
{
	const int x = 20;
	const int w = 160;
	const Ink left = inkOf (drawn (text ("GAIN", x, 30, w, 16, 14, -1)));
	const Ink centre = inkOf (drawn (text ("GAIN", x, 30, w, 16, 14, 0)));
	const Ink right = inkOf (drawn (text ("GAIN", x, 30, w, 16, 14, 1)));
	ASSERT_TRUE (left.any () && centre.any () && right.any ());

	EXPECT_LE (left.left - x, 2);
	EXPECT_GE (left.left, x);
	// The middle of the box is 20 + 80 = 100; the tolerance leaves room for the blank space beside
	// the letters and for whole-pixel positions.
	EXPECT_NEAR (centre.centreX (), x + w / 2.0, 1.5);
	// The last column of the box is x + w - 1 = 179, and the ink must end at most 2 pixels before
	// it.
	EXPECT_LE (x + w - 1 - right.right, 2);
	EXPECT_LT (right.right, x + w);

	// The same shape, only moved.
	EXPECT_EQ (centre.right - centre.left, left.right - left.left);
	EXPECT_EQ (right.right - right.left, left.right - left.left);
	EXPECT_EQ (centre.top, left.top);
	EXPECT_EQ (right.top, left.top);
}

// Only the sign of align counts, not its size.
TEST_F (TextRendererTest, AnyPositiveAlignIsRightAnyNegativeIsLeft)
{
	const TextCmd base = text ("BYPASS", 10, 20, 150, 14, 11);
	TextCmd cmd = base;
	cmd.align = 1;
	const Canvas right = drawn (cmd);
	cmd.align = 7;
	EXPECT_EQ (drawn (cmd).pixels, right.pixels);
	cmd.align = -1;
	const Canvas left = drawn (cmd);
	cmd.align = -9;
	EXPECT_EQ (drawn (cmd).pixels, left.pixels);
}

TEST_F (TextRendererTest, VerticallyCentredInTheGrownBox)
{
	// Capitals without descenders: their ink sits around the middle of the grown box.
	struct Case
	{
		int y, h, size;
	};
	const Case cases[] = {{12, 20, 17}, {30, 12, 10}, {20, 40, 24}, {40, 14, 11}, {25, 2, 12}};
	for (const Case& c : cases)
	{
		const Ink ink = inkOf (drawn (text ("OMBREL", 10, c.y, 180, c.h, c.size)));
		ASSERT_TRUE (ink.any ()) << c.y << " " << c.h;
		// The middle of the inclusive rows y - 2 to y + h + 1: for y 12 and h 20 these are 10 to
		// 33, so 21.5.
		const double boxCentre = (c.y - 2 + c.y + c.h + 2 - 1) * 0.5;
		EXPECT_NEAR (ink.centreY (), boxCentre, 2.0) << "box y " << c.y << " h " << c.h << " size " << c.size;
	}
}

TEST_F (TextRendererTest, SizeIsClampedToOneThroughThirtyOne)
{
	const TextCmd base = text ("Hg", 10, 10, 180, 50, 12, -1);
	// Same text and box with only the size changed, so a difference in pixels comes from the size
	// alone.
	const auto at = [&] (int size) {
		TextCmd cmd = base;
		cmd.size = size;
		return drawn (cmd);
	};
	EXPECT_EQ (at (0).pixels, at (1).pixels);
	EXPECT_EQ (at (-20).pixels, at (1).pixels);
	EXPECT_EQ (at (40).pixels, at (31).pixels);
	EXPECT_EQ (at (1000).pixels, at (31).pixels);
	// Shows that the limit is not lower than 31: the last two sizes still differ.
	EXPECT_NE (at (30).pixels, at (31).pixels);

	// Character height: ascender to descender of "Hg" stays within the em.
	const Ink big = inkOf (at (40));
	ASSERT_TRUE (big.any ());
	EXPECT_LE (big.height (), 31 + 2);
	// A lower bound as well, so that a clamp to a far smaller size would fail: 31 * 3 / 4 is 23 in
	// integers.
	EXPECT_GE (big.height (), 31 * 3 / 4);
	EXPECT_LE (inkOf (at (0)).height (), 3);
}

// --- frames rendered at a content scale factor ----------------------------------------

TEST_F (TextRendererTest, AtAFactorTheSizeClampAndTheBoxGrowthScale)
{
	// A box of 150 rows leaves room for the largest size, 124, so the heights measured below are
	// not cut by the box.
	const auto at = [&] (int size, double scale) {
		Canvas canvas = blankCanvas (400, 200);
		renderer->draw (canvas, text ("Hg", 10, 20, 380, 150, size, -1), scale);
		return canvas;
	};
	// The upper limit is 31 times the factor: 62 at 2x.
	EXPECT_EQ (at (70, 2).pixels, at (62, 2).pixels);
	EXPECT_NE (at (61, 2).pixels, at (62, 2).pixels);
	EXPECT_EQ (at (0, 2).pixels, at (2, 2).pixels);
	EXPECT_NE (at (1, 2).pixels, at (1, 1).pixels) << "the smallest size is 2 at 2x";
	// 31 x 1.5 is 46.5, which rounds up to 47; the next check shows that 46 is still a size of its
	// own.
	EXPECT_EQ (at (50, 1.5).pixels, at (47, 1.5).pixels);
	EXPECT_NE (at (46, 1.5).pixels, at (47, 1.5).pixels);
	EXPECT_EQ (at (46, 1.5).pixels, at (46, 2).pixels) << "the factor changes no size inside the clamp";

	// The largest size of all, 31 at 4x, is drawn and stays within the em.
	const Ink largest = inkOf (at (124, 4));
	ASSERT_TRUE (largest.any ());
	EXPECT_LE (largest.height (), 124 + 8);
	EXPECT_GE (largest.height (), 124 * 3 / 4);
	EXPECT_EQ (at (200, 4).pixels, at (124, 4).pixels);

	// A flat box is grown by round(2 f) rows above and below: 4 at 2x, 3 at 1.5x.
	for (const auto& [scale, growth] : {std::pair {2.0, 4}, std::pair {1.5, 3}})
	{
		Canvas canvas = blankCanvas (400, 200);
		const TextCmd flat = text ("HHHH", 20, 80, 300, 2, 62, -1);
		renderer->draw (canvas, flat, scale);
		const Ink ink = inkOf (canvas);
		// At 2x the ink runs from row 80 - 4 = 76 to row 80 + 2 + 4 - 1 = 85.
		EXPECT_EQ (ink.top, flat.y - growth) << scale;
		EXPECT_EQ (ink.bottom, flat.y + flat.h + growth - 1) << scale;
	}
}

TEST_F (TextRendererTest, AScaledTextIsTheSameTextLargerInTheScaledBox)
{
	for (const int align : {-1, 0, 1})
	{
		const TextCmd small = text ("THRESHOLD", 20, 30, 160, 13, 11, align, true);
		// Every position and size of the small command doubled, as a frame at 2x would pass it.
		const TextCmd large = text ("THRESHOLD", 40, 60, 320, 26, 22, align, true);
		const Ink one = inkOf (drawn (small, 200, 80));
		Canvas canvas = blankCanvas (400, 160);
		renderer->draw (canvas, large, 2.0);
		const Ink two = inkOf (canvas);
		ASSERT_TRUE (one.any () && two.any ());
		// The glyphs are drawn anew at size 22 and are not the pixels of size 11 doubled, so
		// widths, heights and centres agree only within a few pixels.
		EXPECT_NEAR (two.right - two.left, 2 * (one.right - one.left), 6) << align;
		EXPECT_NEAR (two.height (), 2 * one.height (), 3) << align;
		EXPECT_NEAR (two.centreX (), 2 * one.centreX (), 4) << align;
		EXPECT_NEAR (two.centreY (), 2 * one.centreY (), 3) << align;
	}
}

TEST_F (TextRendererTest, BoldIsHeavierAndUsesItsOwnGlyphs)
{
	for (int size : {10, 11, 14, 18})
	{
		const Ink regular = inkOf (drawn (text ("SWAP L/R", 10, 20, 180, 20, size)));
		const Ink bold = inkOf (drawn (text ("SWAP L/R", 10, 20, 180, 20, size, 0, true)));
		// At least 5 percent more ink. Multiplying before dividing keeps the integer arithmetic
		// from losing the margin.
		EXPECT_GT (bold.amount, regular.amount * 21 / 20) << "size " << size;
	}
}

TEST_F (TextRendererTest, ColourOfCoveredPixelsAndBlendedEdges)
{
	const uint32_t colour = 0x58B4F0;
	// The top byte of the pixels beneath must not leak into written pixels.
	const uint32_t under = 0xFF202428;
	Canvas canvas = blankCanvas (200, 80, under);
	renderer->draw (canvas, text ("IH", 10, 10, 180, 50, 31, -1, true, colour));

	int full = 0;
	int written = 0;
	for (uint32_t p : canvas.pixels)
	{
		if (p == under)
			continue;
		++written;
		// Written pixels carry a zero top byte, which is also what lets the next line compare them
		// directly with colour.
		EXPECT_EQ (p >> 24, 0u);
		full += p == colour;
		// Every channel lies between the one beneath and the text's.
		for (int shift : {0, 8, 16})
		{
			const uint32_t c = (p >> shift) & 0xFF;
			// The bounds are taken per channel, so a blend that overshoots or lets one channel
			// spill into another is caught.
			const uint32_t lo = std::min ((colour >> shift) & 0xFF, (under >> shift) & 0xFF);
			const uint32_t hi = std::max ((colour >> shift) & 0xFF, (under >> shift) & 0xFF);
			EXPECT_TRUE (c >= lo && c <= hi) << std::hex << p;
		}
	}
	// Large bold upright strokes must contain pixels covered completely; a renderer that only ever
	// blends partly would fail here.
	EXPECT_GT (full, 40);      // the stems
	EXPECT_GT (written, full); // and anti-aliased edges
}

TEST_F (TextRendererTest, TheTopByteOfTheColourIsIgnored)
{
	const Canvas plain = drawn (text ("DUCK", 10, 20, 180, 14, 12, 0, false, 0x8A909C));
	// Same low 24 bits as above, with a top byte that must change nothing.
	const Canvas high = drawn (text ("DUCK", 10, 20, 180, 14, 12, 0, false, 0xAB8A909C));
	EXPECT_EQ (high.pixels, plain.pixels);
}

TEST_F (TextRendererTest, EmptyTextDrawsNothing)
{
	EXPECT_FALSE (inkOf (drawn (text ("", 10, 10, 180, 20, 14))).any ());
	// Spaces move the pen but leave no ink, so this must equal the empty text.
	EXPECT_FALSE (inkOf (drawn (text ("   ", 10, 10, 180, 20, 14))).any ());
}

TEST_F (TextRendererTest, AmpersandIsDrawnAsItself)
{
	EXPECT_TRUE (inkOf (drawn (text ("&", 10, 10, 180, 20, 14))).any ());
	// Not a mnemonic prefix: "A&B" is wider than "AB" and nothing is underlined.
	const Ink withAmp = inkOf (drawn (text ("A&B", 10, 10, 180, 20, 14, -1)));
	const Ink without = inkOf (drawn (text ("AB", 10, 10, 180, 20, 14, -1)));
	// If the ampersand were swallowed as a prefix, both texts would be equally wide; an underline
	// would lower the bottom compared below.
	EXPECT_GT (withAmp.right - withAmp.left, without.right - without.left + 4);
	EXPECT_EQ (withAmp.bottom, without.bottom);
}

TEST_F (TextRendererTest, DecodesUtf8)
{
	// U+00D8 is one glyph, not the two of its bytes read as Latin-1.
	const Ink slashed = inkOf (drawn (text ("\xC3\x98", 10, 10, 180, 30, 20, -1)));
	const Ink plain = inkOf (drawn (text ("O", 10, 10, 180, 30, 20, -1)));
	ASSERT_TRUE (slashed.any () && plain.any ());
	// Two separate glyphs would be clearly wider than one and a half times an O.
	EXPECT_LE (slashed.right - slashed.left, (plain.right - plain.left) * 3 / 2);
	// The stroke through the letter adds ink, so a plain O in its place would fail.
	EXPECT_GT (slashed.amount, plain.amount);

	// The middle dot is small ink around the middle of the line.
	const Ink dot = inkOf (drawn (text ("\xC2\xB7", 10, 10, 180, 30, 20)));
	ASSERT_TRUE (dot.any ());
	EXPECT_LE (dot.height (), 5);

	// Broken sequences draw something and stay inside the box.
	for (const char* broken : {"\xC3", "A\xC3", "\xE2\x82", "\xFF\xFE", "\xED\xA0\x80", "\xC0\xAF"})
	{
		// The strings are a lone lead byte, the same after a letter, a three-byte sequence cut
		// short, bytes that never occur in UTF-8, an encoded surrogate and an overlong slash.
		const Ink ink = inkOf (drawn (text (broken, 10, 10, 180, 30, 20)));
		EXPECT_TRUE (ink.any ());
		// The box ends at 10 + 180 = 190.
		EXPECT_LT (ink.right, 190);
	}
}

TEST_F (TextRendererTest, SameListGivesSamePixels)
{
	const std::vector<TextCmd> list = {
	    text ("OMBREL", 20, 12, 200, 20, 17, -1, true),
	    text ("Harvoy", 440, 15, 100, 16, 12, 1, false, 0x8A909C),
	    text ("DUCKING  \xC2\xB7  set the sidechain input", 284, 162, 264, 12, 10, 0, true, 0x58B4F0),
	    text ("\xC3\x98 INVERT L", 232, 308, 96, 14, 11, 0, true),
	    text ("-30.0 dB", 356, 267, 120, 14, 12),
	};
	Canvas first = blankCanvas (560, 346);
	renderer->draw (first, list);
	Canvas second = blankCanvas (560, 346);
	renderer->draw (second, list);
	EXPECT_EQ (second.pixels, first.pixels);

	// A renderer that has drawn nothing yet must agree with the shared one, so whatever the
	// earlier tests left in it may not affect the pixels.
	TextRenderer fresh;
	Canvas third = blankCanvas (560, 346);
	fresh.draw (third, list);
	EXPECT_EQ (third.pixels, first.pixels);

	// A later text is drawn over an earlier one.
	Canvas once = blankCanvas (560, 346);
	// Drawing the list twice blends the soft edges twice and makes them heavier, which shows that
	// draw works on top of what is there and does not clear the canvas.
	renderer->draw (once, list);
	renderer->draw (once, list);
	EXPECT_NE (once.pixels, first.pixels);
}

TEST_F (TextRendererTest, DoesNotDependOnTheLocale)
{
	const std::vector<TextCmd> list = {
	    text ("\xC3\x98 INVERT R", 10, 10, 180, 14, 11, 0, true),
	    text ("DUCKING  \xC2\xB7  1.00 s", 10, 40, 180, 12, 10, -1),
	};
	// A new renderer each time, so its construction also happens under the locale being tested,
	// not only the drawing.
	const auto drawWithNewRenderer = [&] {
		TextRenderer fresh;
		Canvas canvas = blankCanvas (200, 80);
		fresh.draw (canvas, list);
		return canvas.pixels;
	};

	// Copied into a string, because a later setlocale call may overwrite the buffer behind the
	// returned pointer.
	const std::string saved = std::setlocale (LC_ALL, nullptr);
	std::setlocale (LC_ALL, "C");
	const auto reference = drawWithNewRenderer ();
	for (const char* name : {"C.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8", "tr_TR.UTF-8"})
	{
		// setlocale returns null for a locale that is not installed; the name is skipped and the
		// locale stays as it was.
		if (!std::setlocale (LC_ALL, name))
			continue;
		EXPECT_EQ (drawWithNewRenderer (), reference) << name;
	}
	// The locale belongs to the whole process, so it is put back for the tests that follow. The
	// checks above are EXPECT, not ASSERT, so a failure still reaches this line.
	std::setlocale (LC_ALL, saved.c_str ());
}

TEST_F (TextRendererTest, AnElidedTextThatIsTooWideEndsInAnEllipsisInsideItsBox)
{
	// The ducking hint's box, with a host name far too long for it, at 1x and 2x.
	const std::string words = "DUCKING  \xC2\xB7  set the sidechain input in Studio Workstation Professional Edition 2026";
	for (const double f : {1.0, 2.0})
	{
		const Ombrel::FaceScale scale (f);
		// Scales box and size together, so the text is too wide at both factors.
		TextCmd wide = scale.text (text (words, 20, 20, 264, 12, 10, 0, true));
		wide.elide = true;
		const Canvas elided = drawn (wide, 600, 120);
		const Ink ink = inkOf (elided);
		ASSERT_TRUE (ink.any ());
		EXPECT_GE (ink.left, wide.x) << f;
		EXPECT_LT (ink.right, wide.x + wide.w) << f;

		// The same pixels as the text cut after some letters, with "…" and without spaces
		// before it, drawn as it is: the longest such text that fits.
		int matches = 0;
		// Tries the longest cut first and stops at the first match, so matches ends as 0 or 1.
		for (size_t n = words.size (); n > 0 && matches == 0; --n)
		{
			// Skips cuts inside a multi-byte character, whose following bytes have the form
			// 10xxxxxx, and cuts right after a space. With n at the full length, words[n] is the
			// terminating zero, which std::string allows to be read.
			if ((static_cast<unsigned char> (words[n]) & 0xC0) == 0x80 || words[n - 1] == ' ')
				continue;
			TextCmd cut = wide;
			cut.text = words.substr (0, n) + "\xE2\x80\xA6";
			// The shortened text already carries its ellipsis and must be drawn without a second
			// shortening.
			cut.elide = false;
			if (drawn (cut, 600, 120).pixels == elided.pixels)
				++matches;
		}
		EXPECT_EQ (matches, 1) << f;

		// A text that fits is drawn as it is, elided or not.
		TextCmd fits = scale.text (text ("DUCKING  \xC2\xB7  set the sidechain input in Cubase", 20, 20, 264, 12, 10, 0, true));
		// Drawn before elide is set, as the expected result for the same command with it.
		const Canvas plain = drawn (fits, 600, 120);
		fits.elide = true;
		EXPECT_EQ (drawn (fits, 600, 120).pixels, plain.pixels) << f;
	}
}

} // namespace
