// SPDX-License-Identifier: GPL-3.0-or-later
#include "canvas.h"

#include "reference_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

using Ombrel::Canvas;
using OmbrelTest::ReferenceCanvas;

constexpr double kPi = 3.141592653589793;
constexpr uint32_t kWhite = 0xFFFFFF;

// The width is widened to size_t before the multiplication, so the product is not computed in int.
Canvas makeCanvas (int width, int height, uint32_t color = 0)
{
	Canvas canvas;
	canvas.width = width;
	canvas.height = height;
	canvas.pixels.assign (static_cast<size_t> (width) * height, color);
	return canvas;
}

// Pixels are stored row by row. There is no bounds check, so x and y must lie inside the canvas.
uint32_t at (const Canvas& canvas, int x, int y) { return canvas.pixels[static_cast<size_t> (y) * canvas.width + x]; }

/** Coverage of a pixel after drawing white at alpha 1 onto black. */
double coverageAt (const Canvas& canvas, int x, int y) { return (at (canvas, x, y) & 0xFF) / 255.0; }

// Repeats one level in all three channels: 0x80 gives 0x808080.
uint32_t grey (uint32_t level) { return level << 16 | level << 8 | level; }

/** "" when equal, else where and how the two pixel arrays first differ. */
template <typename A, typename B>
std::string firstDifference (const A& a, const B& b)
{
	for (size_t i = 0; i < a.pixels.size (); ++i)
	{
		if (a.pixels[i] != b.pixels[i])
		{
			// The index is turned back into a position: in a canvas 10 wide, index 37 is pixel (7,
			// 3). Hex is switched on only after the coordinates, which stay decimal.
			std::ostringstream out;
			out << "pixel (" << i % a.width << ", " << i / a.width << "): " << std::hex << a.pixels[i]
			    << " instead of " << b.pixels[i];
			return out.str ();
		}
	}
	return a.pixels.size () == b.pixels.size () ? "" : "sizes differ";
}

// --- compositing -------------------------------------------------------------

TEST (CanvasBlend, CompositesEachChannelRoundedHalfUp)
{
	struct Case
	{
		uint32_t before, color;
		double alpha;
		uint32_t after;
	};
	// Each channel is before + (color - before) * alpha, rounded to the nearest with halves going
	// up: 255 * 0.5 = 127.5 gives 128 (0x80), and 255 * 0.25 = 63.75 gives 64 (0x40).
	const Case cases[] = {
	    {0x000000, 0xFF0000, 0.5, 0x800000},
	    {0xFFFFFF, 0x000000, 0.5, 0x808080},
	    {0x000000, 0xFFFFFF, 0.25, 0x404040},
	    {0x102030, 0x405060, 1.0, 0x405060},
	    {0x102030, 0x405060, 7.5, 0x405060}, // capped at full opacity
	    {0xFF123456, 0xABCDEF, 1.0, 0xABCDEF}, // the top byte is cleared
	    {0xFF000000, 0x00FF00, 0.5, 0x008000},
	    {0x000000, 0x0000FF, 0.002, 0x000001}, // 0.51 rounds up
	    {0x000000, 0x0000FF, 0.001, 0x000000}, // 0.255 rounds down
	};
	for (const Case& c : cases)
	{
		Canvas canvas = makeCanvas (3, 2, c.before);
		canvas.blend (1, 1, c.color, c.alpha);
		EXPECT_EQ (at (canvas, 1, 1), c.after) << std::hex << c.before << " + " << c.color << " at " << c.alpha;
		EXPECT_EQ (at (canvas, 0, 1), c.before) << "a neighbour changed";
	}
}

TEST (CanvasBlend, IgnoresPixelsOutsideAndNonPositiveOpacity)
{
	const Canvas before = makeCanvas (4, 3, 0x123456);
	struct Case
	{
		int x, y;
		double alpha;
	};
	// Each axis needs its own check: (4, 0) in a canvas 4 wide would otherwise land on index 4,
	// which is pixel (0, 1). NaN needs care as well, since a test such as alpha <= 0 is false for
	// it.
	const Case cases[] = {{4, 0, 1.0}, {0, 3, 1.0}, {-1, 0, 1.0}, {0, -1, 1.0}, {1, 1, 0.0}, {1, 1, -0.5},
	                      {1, 1, std::numeric_limits<double>::quiet_NaN ()}};
	for (const Case& c : cases)
	{
		Canvas canvas = before;
		canvas.blend (c.x, c.y, 0xFFFFFF, c.alpha);
		EXPECT_EQ (canvas.pixels, before.pixels) << c.x << ", " << c.y << " at " << c.alpha;
	}
}

// Unlike blend, fill stores the value as given, top byte included.
TEST (CanvasFill, SetsEveryPixelWithAllBits)
{
	Canvas canvas = makeCanvas (5, 4);
	canvas.fill (0xFF1B1E24);
	for (uint32_t p : canvas.pixels)
		EXPECT_EQ (p, 0xFF1B1E24u);

	Canvas empty;
	empty.fill (0x123456); // nothing to do, nothing to fail
	EXPECT_TRUE (empty.pixels.empty ());
}

// --- shapes --------------------------------------------------------------------

TEST (CanvasRoundRect, OnThePixelGridCoversExactlyItsPixels)
{
	Canvas canvas = makeCanvas (10, 8);
	canvas.roundRect (2, 2, 4, 3, 0, kWhite, 1);
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 10; ++x)
		{
			// The rectangle spans 2 to 6 across and 2 to 5 down. The centres of its outermost
			// pixels lie half a pixel inside the edge, which is enough for full coverage.
			const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 4;
			EXPECT_EQ (at (canvas, x, y), inside ? kWhite : 0u) << x << ", " << y;
		}
}

TEST (CanvasRoundRect, HalfPixelOffsetGivesHalfCoverageAtTheSides)
{
	Canvas canvas = makeCanvas (10, 8);
	// The sides now lie at 2.5 and 6.5, exactly on the centres of columns 2 and 6. A centre on the
	// edge counts as half covered, and 127.5 rounds up to 0x80.
	canvas.roundRect (2.5, 2, 4, 3, 0, kWhite, 1);
	for (int y = 2; y <= 4; ++y)
	{
		EXPECT_EQ (at (canvas, 2, y), grey (0x80));
		EXPECT_EQ (at (canvas, 6, y), grey (0x80));
		for (int x = 3; x <= 5; ++x)
			EXPECT_EQ (at (canvas, x, y), kWhite);
		EXPECT_EQ (at (canvas, 1, y), 0u);
		EXPECT_EQ (at (canvas, 7, y), 0u);
	}
	for (int x = 0; x < 10; ++x)
	{
		EXPECT_EQ (at (canvas, x, 1), 0u);
		EXPECT_EQ (at (canvas, x, 5), 0u);
	}
}

TEST (CanvasRoundRect, RoundsItsCorners)
{
	Canvas canvas = makeCanvas (12, 12);
	// The corner's arc has its centre at (4, 4) and radius 4. The centre of pixel (0, 0) is 4.95
	// away from it, more than half a pixel outside, so it stays black. That of (1, 1) is 3.54
	// away, 0.46 inside, which gives 0.5 + 0.46 = 0.96. Pixel (9, 9) mirrors (0, 0).
	canvas.roundRect (0, 0, 10, 10, 4, kWhite, 1);
	EXPECT_EQ (at (canvas, 0, 0), 0u);
	EXPECT_NEAR (coverageAt (canvas, 1, 1), 0.96, 0.01);
	EXPECT_EQ (at (canvas, 2, 2), kWhite);
	EXPECT_EQ (at (canvas, 9, 9), 0u);
	EXPECT_EQ (at (canvas, 5, 0), kWhite);
}

TEST (CanvasRoundRect, RadiusBeyondHalfTheHeightUsesTheSameFormula)
{
	// A bar lower than twice its radius, as the meters draw them.
	Canvas canvas = makeCanvas (20, 10);
	// The reference starts from a copy of the same pixels, so any difference comes from the
	// drawing.
	ReferenceCanvas reference {20, 10, canvas.pixels};
	canvas.roundRect (2, 3, 14, 2, 1.5, kWhite, 1);
	reference.roundRect (2, 3, 14, 2, 1.5, kWhite, 1);
	EXPECT_EQ (firstDifference (canvas, reference), "");
	// Two blank canvases would be equal too, so this checks that something was drawn.
	EXPECT_GT (at (canvas, 8, 3), 0u);
}

TEST (CanvasCircle, CoversTheDiscWithASoftEdge)
{
	Canvas canvas = makeCanvas (20, 20);
	canvas.circle (10, 10, 5, kWhite, 1);
	EXPECT_EQ (at (canvas, 10, 10), kWhite);
	// The pixel's centre (14.5, 10.5) is 4.53 from the middle, 0.47 inside the radius of 5: 0.5 +
	// 0.47 = 0.97. One pixel further the distance is 5.52, more than half a pixel outside, and
	// nothing is drawn.
	EXPECT_NEAR (coverageAt (canvas, 14, 10), 0.97, 0.01);
	EXPECT_EQ (at (canvas, 15, 10), 0u);
	EXPECT_EQ (at (canvas, 4, 10), 0u);
}

TEST (CanvasLine, OnAPixelBoundarySplitsBetweenTwoRows)
{
	Canvas canvas = makeCanvas (14, 10);
	// Half the thickness is 0.5, and the centres of rows 4 and 5 are each 0.5 from the line, so
	// both lie on its edge and get half coverage.
	canvas.line (0, 5, 10, 5, 1, kWhite, 1);
	for (int x = 0; x <= 9; ++x)
	{
		EXPECT_EQ (at (canvas, x, 4), grey (0x80)) << x;
		EXPECT_EQ (at (canvas, x, 5), grey (0x80)) << x;
		EXPECT_EQ (at (canvas, x, 3), 0u) << x;
		EXPECT_EQ (at (canvas, x, 6), 0u) << x;
	}
	// Past the end the distance is taken to the end point (10, 5). From the centre (10.5, 4.5) it
	// is 0.71, which is 0.21 beyond the half thickness: 0.5 - 0.21 = 0.29.
	EXPECT_NEAR (coverageAt (canvas, 10, 4), 0.29, 0.01);
	EXPECT_NEAR (coverageAt (canvas, 10, 5), 0.29, 0.01);
	EXPECT_EQ (at (canvas, 11, 5), 0u);
}

TEST (CanvasLine, ThroughPixelCentresFillsOneRow)
{
	Canvas canvas = makeCanvas (14, 10);
	// Row 5 has its centres on the line itself, half a pixel inside the edge, so it is fully
	// covered. Rows 4 and 6 are a whole pixel away and get nothing.
	canvas.line (0, 5.5, 10, 5.5, 1, kWhite, 1);
	for (int x = 0; x <= 9; ++x)
	{
		EXPECT_EQ (at (canvas, x, 5), kWhite) << x;
		EXPECT_EQ (at (canvas, x, 4), 0u) << x;
		EXPECT_EQ (at (canvas, x, 6), 0u) << x;
	}
	// The centre at x = 10.5 is 0.5 past the end, just on the rim of the round cap.
	EXPECT_EQ (at (canvas, 10, 5), grey (0x80));
}

TEST (CanvasLine, OfLengthZeroIsADisc)
{
	Canvas line = makeCanvas (16, 16);
	Canvas disc = makeCanvas (16, 16);
	// The segment has no direction, so projecting a pixel onto it must not divide by its zero
	// length. Thickness 6 corresponds to radius 3.
	line.line (8, 8, 8, 8, 6, kWhite, 1);
	disc.circle (8, 8, 3, kWhite, 1);
	EXPECT_EQ (firstDifference (line, disc), "");
	EXPECT_EQ (at (line, 7, 7), kWhite);
}

TEST (CanvasRing, LeavesItsGapAtSixOClock)
{
	Canvas canvas = makeCanvas (100, 100);
	// Angles count clockwise from 12 o'clock, so the arc from -135 to 135 degrees leaves the
	// bottom quarter open. The band runs from radius 18 to 22.
	canvas.ring (50, 50, 20, 4, -3 * kPi / 4, 3 * kPi / 4, kWhite, 1);
	// The centre (49.5, 29.5) is 20.5 from the middle, well within the band.
	EXPECT_EQ (at (canvas, 49, 29), kWhite);
	EXPECT_EQ (at (canvas, 49, 70), 0u);
	EXPECT_EQ (at (canvas, 70, 49), kWhite); // 3 o'clock
	EXPECT_EQ (at (canvas, 50, 50), 0u);     // the centre is not part of the band
}

TEST (CanvasRing, DrawsTheSameWithItsAnglesSwapped)
{
	Canvas forward = makeCanvas (100, 100, 0x203040);
	Canvas backward = forward;
	forward.ring (50, 50, 20, 4, -0.4, 2.0, kWhite, 0.8);
	backward.ring (50, 50, 20, 4, 2.0, -0.4, kWhite, 0.8);
	EXPECT_EQ (firstDifference (forward, backward), "");
	// Guards against both calls drawing nothing, which would also make the two canvases equal.
	EXPECT_NE (forward.pixels, makeCanvas (100, 100, 0x203040).pixels);
}

TEST (CanvasRing, EndsInRoundCaps)
{
	// An arc from 12 to 3 o'clock: the cap at 12 o'clock reaches left of the top.
	Canvas canvas = makeCanvas (100, 100);
	canvas.ring (50, 50, 20, 6, 0, kPi / 2, kWhite, 1);
	// The cap is a disc of radius 3 around (50, 30). The centre of this pixel is 1.58 from there,
	// and that of (45, 29) is 4.53.
	EXPECT_EQ (at (canvas, 48, 29), kWhite);   // within the cap's radius of (50, 30)
	EXPECT_EQ (at (canvas, 45, 29), 0u);       // beyond it
	EXPECT_EQ (at (canvas, 29, 49), 0u);       // 9 o'clock is outside the arc
}

TEST (CanvasShapes, CompositeAtCoverageTimesOpacityAndClearTheTopByte)
{
	Canvas canvas = makeCanvas (20, 20, 0xFF000000);
	canvas.circle (10, 10, 5, 0xFF0000, 0.5);
	// 255 * 0.5 rounds up to 0x80, and the 0xFF top byte is gone because the pixel was written.
	EXPECT_EQ (at (canvas, 10, 10), 0x800000u);
	EXPECT_EQ (at (canvas, 0, 0), 0xFF000000u) << "an untouched pixel keeps its top byte";

	canvas.roundRect (0, 0, 20, 20, 0, 0xFFFFFF, 2.0); // opacity above 1 is capped
	EXPECT_EQ (at (canvas, 0, 0), kWhite);
}

TEST (CanvasShapes, OverlappingShapesStackInCallOrder)
{
	Canvas redFirst = makeCanvas (10, 10);
	Canvas blueFirst = redFirst;
	redFirst.circle (5, 5, 4, 0xFF0000, 0.5);
	redFirst.circle (5, 5, 4, 0x0000FF, 0.5);
	blueFirst.circle (5, 5, 4, 0x0000FF, 0.5);
	blueFirst.circle (5, 5, 4, 0xFF0000, 0.5);
	// The first red leaves 0x80; blue at half opacity over it halves that to 0x40 and adds its own
	// 0x80. In the other order the two channels change places.
	EXPECT_EQ (at (redFirst, 5, 5), 0x400080u);
	EXPECT_EQ (at (blueFirst, 5, 5), 0x800040u);
}

TEST (CanvasShapes, DrawThePartInsideTheCanvasOnly)
{
	Canvas canvas = makeCanvas (30, 20, 0x101010);
	ReferenceCanvas reference {30, 20, canvas.pixels};
	// Between them the four shapes cross all the edges: the circle the left one, the rectangle the
	// right and bottom ones, the ring the top one and the line both sides.
	canvas.circle (-2, 3, 8, kWhite, 1);
	reference.circle (-2, 3, 8, kWhite, 1);
	canvas.roundRect (25, 15, 20, 20, 4, 0x00FF00, 0.7);
	reference.roundRect (25, 15, 20, 20, 4, 0x00FF00, 0.7);
	canvas.ring (15, -5, 12, 5, -2, 2, 0x0000FF, 1);
	reference.ring (15, -5, 12, 5, -2, 2, 0x0000FF, 1);
	canvas.line (-10, 10, 40, 12, 3, 0xFF0000, 1);
	reference.line (-10, 10, 40, 12, 3, 0xFF0000, 1);
	EXPECT_EQ (firstDifference (canvas, reference), "");
	// Shows that the circle really reached the canvas; no later shape touches this pixel.
	EXPECT_EQ (at (canvas, 0, 3), kWhite);
}

TEST (CanvasShapes, WhollyOutsideChangeNothing)
{
	const Canvas before = makeCanvas (30, 20, 0x101010);
	Canvas canvas = before;
	canvas.circle (-50, 10, 8, kWhite, 1);
	canvas.roundRect (31, 0, 10, 10, 2, kWhite, 1);
	canvas.ring (15, 80, 12, 5, -2, 2, kWhite, 1);
	canvas.line (0, -30, 30, -30, 4, kWhite, 1);
	// These coordinates lie beyond the range of int, and converting such a double to int is
	// undefined in C++. The bounds must therefore be limited to the canvas while still doubles. At
	// 1e300 even the square of a coordinate overflows to infinity.
	canvas.circle (1e12, -1e12, 5, kWhite, 1);
	canvas.roundRect (-1e15, 3, 10, 10, 2, kWhite, 1);
	canvas.ring (4e9, 4e9, 1e3, 5, -2, 2, kWhite, 1);
	canvas.line (-1e300, 0, -1e299, 0, 4, kWhite, 1);
	EXPECT_EQ (canvas.pixels, before.pixels);
}

TEST (CanvasShapes, NonFiniteArgumentsDoNotFail)
{
	const double nan = std::numeric_limits<double>::quiet_NaN ();
	const double inf = std::numeric_limits<double>::infinity ();
	const Canvas before = makeCanvas (16, 16, 0x101010);
	Canvas canvas = before;
	canvas.circle (8, 8, 4, kWhite, nan);
	canvas.roundRect (2, 2, 8, 8, 1, kWhite, nan);
	canvas.ring (8, 8, 5, 2, -1, 1, kWhite, nan);
	canvas.line (0, 0, 9, 9, 2, kWhite, nan);
	EXPECT_EQ (canvas.pixels, before.pixels) << "a NaN opacity draws nothing";

	// Undefined results, but no failure.
	for (double v : {nan, inf, -inf})
	{
		canvas.circle (v, 8, 4, kWhite, 1);
		canvas.circle (8, 8, v, kWhite, 1);
		canvas.roundRect (2, v, 8, 8, 1, kWhite, 1);
		canvas.roundRect (2, 2, v, 8, v, kWhite, 1);
		canvas.ring (8, 8, v, 2, -1, 1, kWhite, 1);
		canvas.ring (8, 8, 5, 2, v, 1, kWhite, 1);
		canvas.line (0, v, 9, 9, 2, kWhite, 1);
		canvas.line (0, 0, 9, 9, v, kWhite, 1);
	}
}

TEST (CanvasShapes, InconsistentPixelArrayIsLeftAlone)
{
	Canvas canvas;
	canvas.width = 40;
	canvas.height = 30;
	// The size claims 1200 pixels where 10 exist.
	canvas.pixels.assign (10, 0); // fewer than width x height
	canvas.roundRect (0, 0, 40, 30, 0, kWhite, 1);
	canvas.circle (5, 5, 5, kWhite, 1);
	canvas.ring (20, 15, 10, 3, -2, 2, kWhite, 1);
	canvas.line (0, 0, 40, 30, 3, kWhite, 1);
	// Index 9 does exist in the array, yet it must stay 0: the array's whole size has to match,
	// not just the index asked for. The next call's index, 420, lies beyond the end.
	canvas.blend (9, 0, kWhite, 1);
	canvas.blend (20, 10, kWhite, 1);
	EXPECT_EQ (canvas.pixels, std::vector<uint32_t> (10, 0u));
}

// --- against the literal rules ---------------------------------------------------

/** Random shapes on a noisy canvas, each compared pixel for pixel with the reference. */
class CanvasMatchesReference : public ::testing::TestWithParam<int>
{
protected:
	static constexpr int kWidth = 96;
	static constexpr int kHeight = 72;

	CanvasMatchesReference ()
	{
		// The noise fills all 32 bits, so the comparison also shows whether the top byte is
		// cleared in drawn pixels and kept in the others.
		canvas = makeCanvas (kWidth, kHeight);
		for (auto& p : canvas.pixels)
			p = static_cast<uint32_t> (random ());
		reference = ReferenceCanvas {kWidth, kHeight, canvas.pixels};
	}

	double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); }
	bool coin () { return random () & 1; }
	/** A coordinate, often on a pixel boundary or centre where ties and zeros hide. */
	double coordinate (double lo, double hi)
	{
		// A quarter of the values fall on a pixel boundary, a quarter on a pixel centre and the
		// rest anywhere.
		const double v = uniform (lo, hi);
		switch (random () % 4)
		{
			case 0: return std::floor (v);
			case 1: return std::floor (v) + 0.5;
			default: return v;
		}
	}
	// Half the sizes are whole numbers, 0 among them. The others start at -0.5, so empty and
	// slightly negative shapes are tried as well.
	double size (double hi) { return coin () ? std::floor (uniform (0, hi)) : uniform (-0.5, hi); }
	double angle ()
	{
		// Includes the ends of the turn, quarter turns, the ends of a knob-like arc and, with 4
		// and -4, angles beyond half a turn.
		const double special[] = {0, kPi, -kPi, kPi / 2, -kPi / 2, 3 * kPi / 4, -3 * kPi / 4, 4, -4};
		return coin () ? special[random () % 9] : uniform (-3.5, 3.5);
	}
	// Fully opaque half the time, otherwise up to 1.3, so the cap at 1 is exercised too.
	double alpha () { return coin () ? 1.0 : uniform (0.01, 1.3); }

	// A fixed seed for each shape, so that a failure can be repeated. As a member initializer it
	// is ready before the constructor's body draws the noise.
	std::mt19937 random {12345u + static_cast<unsigned> (GetParam ())};
	Canvas canvas;
	ReferenceCanvas reference;
};

TEST_P (CanvasMatchesReference, PixelForPixel)
{
	// The shapes pile up on the same two canvases, so each one blends over the results of those
	// before. Comparing after every shape names the first one that differs.
	for (int n = 0; n < 300; ++n)
	{
		const uint32_t color = static_cast<uint32_t> (random ()) & 0xFFFFFF;
		const double a = alpha ();
		std::ostringstream shape;
		switch (GetParam ())
		{
			case 0:
			{
				// The numbers go into constants first because both canvases must get the same
				// ones, and because the order in which call arguments are evaluated is not fixed.
				const double x = coordinate (-20, 90), y = coordinate (-20, 70);
				const double w = size (80), h = size (60), r = size (12);
				canvas.roundRect (x, y, w, h, r, color, a);
				reference.roundRect (x, y, w, h, r, color, a);
				shape << "roundRect " << x << " " << y << " " << w << " " << h << " " << r;
				break;
			}
			case 1:
			{
				// The centre may lie off the canvas on any side, so clipping is tested along with
				// the shape.
				const double cx = coordinate (-20, 110), cy = coordinate (-20, 90), r = size (50);
				canvas.circle (cx, cy, r, color, a);
				reference.circle (cx, cy, r, color, a);
				shape << "circle " << cx << " " << cy << " " << r;
				break;
			}
			case 2:
			{
				const double cx = coordinate (-10, 100), cy = coordinate (-10, 80);
				const double r = size (45), t = size (10), s = angle (), e = angle ();
				canvas.ring (cx, cy, r, t, s, e, color, a);
				reference.ring (cx, cy, r, t, s, e, color, a);
				shape << "ring " << cx << " " << cy << " " << r << " " << t << " " << s << " " << e;
				break;
			}
			default:
			{
				const double x0 = coordinate (-10, 100), y0 = coordinate (-10, 80);
				// Half the lines are exactly vertical, where the difference in x is zero.
				const double x1 = coin () ? x0 : coordinate (-10, 100), y1 = coordinate (-10, 80);
				const double t = size (9);
				canvas.line (x0, y0, x1, y1, t, color, a);
				reference.line (x0, y0, x1, y1, t, color, a);
				shape << "line " << x0 << " " << y0 << " " << x1 << " " << y1 << " " << t;
				break;
			}
		}
		const std::string difference = firstDifference (canvas, reference);
		// Stops at the first mismatch, since every later comparison would fail because of it.
		ASSERT_EQ (difference, "") << shape.str () << " alpha " << a;
	}
}

std::string shapeName (const ::testing::TestParamInfo<int>& info)
{
	// Indexed by the test parameter, so the order must match the cases of the switch in
	// PixelForPixel.
	static const char* const names[] = {"RoundRect", "Circle", "Ring", "Line"};
	return names[info.param];
}

INSTANTIATE_TEST_SUITE_P (Shapes, CanvasMatchesReference, ::testing::Values (0, 1, 2, 3), shapeName);

} // namespace

namespace {

/** Rings as large as the face draws them at 4x, with arcs wide and narrow: long rows of
    the band, where runs of pixels are classified by the angles at their ends. */
TEST (CanvasLargeRings, MatchTheReferencePixelForPixel)
{
	// Centres lie between 150 and 271 and radii go up to 200, so some rings run over the canvas
	// edges while many fit whole.
	constexpr int kSize = 420;
	std::mt19937 random (777u);
	const auto uniform = [&] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };
	Canvas canvas = makeCanvas (kSize, kSize);
	for (auto& p : canvas.pixels)
		p = static_cast<uint32_t> (random ());
	ReferenceCanvas reference {kSize, kSize, canvas.pixels};

	struct Arc
	{
		double start, end;
	};
	// Chosen arcs: the knob's, slivers across 12, 6 and 3 o'clock, a full turn, one with its
	// angles swapped, an empty one, one beyond a full turn and a short one. Those around 3.1 to
	// 3.3 cross pi, where an angle from atan2 jumps to -pi.
	const Arc fixed[] = {
	    {-3 * kPi / 4, 3 * kPi / 4}, {-0.02, 0.02},  {3.1, 3.3}, {-3.3, -3.1}, {kPi / 2 - 0.01, kPi / 2 + 0.01},
	    {-kPi, kPi},                 {1.5, -2.9},    {0, 0},     {-4, 4},      {3 * kPi / 4, 3.0},
	};
	for (int n = 0; n < 120; ++n)
	{
		// The first ten rounds take the fixed arcs, so the 10 must equal the length of the array;
		// the rest are random.
		const Arc arc = n < 10 ? fixed[n] : Arc {uniform (-3.5, 3.5), uniform (-3.5, 3.5)};
		// Cycles through a centre in the middle of a pixel, on a boundary and anywhere, so that
		// exact ties occur as well as general positions.
		const double cx = std::floor (uniform (150, 270)) + (n % 3 == 0 ? 0.5 : n % 3 == 1 ? 0.0 : uniform (0, 1));
		const double cy = std::floor (uniform (150, 270)) + (n % 2 == 0 ? 0.5 : uniform (0, 1));
		// Whole radii come every fourth round and whole thicknesses every fifth, so they meet the
		// different centre positions in changing combinations.
		const double r = n % 4 == 0 ? std::floor (uniform (40, 200)) : uniform (40, 200);
		const double t = n % 5 == 0 ? std::floor (uniform (1, 24)) : uniform (0.5, 24);
		const double a = n % 3 == 0 ? 1.0 : uniform (0.05, 1.0);
		const uint32_t color = static_cast<uint32_t> (random ()) & 0xFFFFFF;
		canvas.ring (cx, cy, r, t, arc.start, arc.end, color, a);
		reference.ring (cx, cy, r, t, arc.start, arc.end, color, a);
		ASSERT_EQ (firstDifference (canvas, reference), "")
		    << "ring " << cx << " " << cy << " " << r << " " << t << " " << arc.start << " " << arc.end << " alpha " << a;
	}
}

} // namespace
