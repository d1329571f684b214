// SPDX-License-Identifier: GPL-3.0-or-later
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

// Every pixel is the one the plain rule gives: sample at the centre, signed distance,
// one-pixel coverage ramp, composite. The shortcuts below only decide, with a safety
// margin, that a pixel is certainly fully covered or certainly untouched; anything in
// doubt is evaluated by the plain rule.

namespace Ombrel {

namespace {

constexpr int kIndexLimit = 1 << 30;
// Shortcuts are taken only for coordinates and sizes up to this magnitude, where the
// rounding error of every distance is far below kMargin.
constexpr double kFastLimit = 1.0e5;
// Pixels whose approximate distance lies within this much of a coverage edge get the
// exact evaluation.
constexpr double kMargin = 1.0e-6;
// Bound on the error of approxAngle (about 1.2e-5 rad at most), with room to spare.
constexpr double kAngleMargin = 1.0e-3;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

/** trunc(v) as an index, saturated so that far-away shapes stay harmless; NaN gives the
    lowest index. */
int toIndex (double v)
{
	if (v >= kIndexLimit)
		return kIndexLimit;
	if (v > -kIndexLimit)
		return static_cast<int> (v);
	return -kIndexLimit;
}

int floorIndex (double v) { return toIndex (std::floor (v)); }
int ceilIndex (double v) { return toIndex (std::ceil (v)); }

/** False when the pixel array is smaller than width x height: such a canvas is not drawn on. */
bool consistent (const Canvas& canvas)
{
	return canvas.width > 0 && canvas.height > 0 &&
	       canvas.pixels.size () >= static_cast<std::size_t> (canvas.width) * static_cast<std::size_t> (canvas.height);
}

bool modest (std::initializer_list<double> values)
{
	for (double v : values)
		if (!(std::fabs (v) <= kFastLimit))
			return false; // also NaN and infinity
	return true;
}

double coverage (double s)
{
	const double c = 0.5 - s;
	return c < 0 ? 0.0 : c > 1 ? 1.0 : c;
}

uint32_t channel (uint32_t d, uint32_t s, int shift, double a)
{
	const int dc = static_cast<int> ((d >> shift) & 0xFF);
	const int sc = static_cast<int> ((s >> shift) & 0xFF);
	const double v = static_cast<double> (dc) + static_cast<double> (sc - dc) * a + 0.5;
	// v lies between 0.5 and 255.5 for 0 < a <= 1, so truncation is the floor.
	return static_cast<uint32_t> (v) << shift;
}

uint32_t composite (uint32_t d, uint32_t s, double a)
{
	return channel (d, s, 0, a) | channel (d, s, 8, a) | channel (d, s, 16, a);
}

/** atan2(y, x) within 1.2e-5 rad (a polynomial for atan on [0, 1]), with atan2's signs and
    quadrants; NaN at the origin. */
double approxAngle (double y, double x)
{
	const double ax = std::fabs (x);
	const double ay = std::fabs (y);
	const double z = std::min (ax, ay) / std::max (ax, ay);
	const double z2 = z * z;
	double t = z * (0.9998660 + z2 * (-0.3302995 + z2 * (0.1801410 + z2 * (-0.0851330 + z2 * 0.0208351))));
	if (ay > ax)
		t = kHalfPi - t;
	if (x < 0)
		t = kPi - t;
	return std::signbit (y) ? -t : t;
}

/** Inclusive scan rectangle. */
struct Area
{
	int x0, x1, y0, y1;
};

/** Thresholds on a squared distance d2 for a shape whose signed distance is
    sqrt(d2) - offset: beyond outSq nothing is covered, within inSq everything is. */
struct Bands
{
	explicit Bands (double offset)
	{
		const double outer = offset + 0.5 + kMargin;
		const double inner = offset - 0.5 - kMargin;
		outSq = outer > 0 ? outer * outer : -1.0;
		inSq = inner > 0 ? inner * inner : -1.0;
	}
	bool none () const { return outSq < 0; }

	double outSq;
	double inSq;
};

/** Composites one colour at one opacity onto one canvas, pixel by pixel or in runs. */
class Brush
{
public:
	Brush (Canvas& canvas, const PixelRect& clip, uint32_t color, double alpha)
	: canvas (canvas), clip (clip), color (color), alpha (alpha)
	{
	}

	/** False when nothing can be drawn: the opacity is not positive, the canvas has no
	    consistent pixel array, or the area misses the clip. Clips the area. Every pixel's
	    value depends on its own position alone, so a clipped area draws exactly the
	    pixels the whole one would. */
	bool prepare (Area& area) const
	{
		if (!(alpha > 0) || !consistent (canvas))
			return false;
		area.x0 = std::max (area.x0, clip.left);
		area.y0 = std::max (area.y0, clip.top);
		area.x1 = std::min (area.x1, clip.right - 1);
		area.y1 = std::min (area.y1, clip.bottom - 1);
		return area.x0 <= area.x1 && area.y0 <= area.y1;
	}

	uint32_t* row (int y) const { return canvas.pixels.data () + static_cast<std::size_t> (y) * static_cast<std::size_t> (canvas.width); }

	/** Composites at the amount coverage(s) x alpha. */
	void shade (uint32_t& pixel, double s) const { put (pixel, coverage (s) * alpha); }

	/** Composites a fully covered pixel; at full opacity that is the colour itself. */
	void solid (uint32_t& pixel) const
	{
		if (alpha >= 1)
			pixel = color & 0xFFFFFFu;
		else
			put (pixel, alpha);
	}

	void put (uint32_t& pixel, double amount) const
	{
		if (!(amount > 0))
			return;
		pixel = composite (pixel, color, amount < 1 ? amount : 1.0);
	}

	/** Composites pixels first..last of a row, all at the same amount. */
	void run (uint32_t* row, int first, int last, double amount) const
	{
		if (!(amount > 0) || first > last)
			return;
		if (amount >= 1)
		{
			std::fill (row + first, row + last + 1, color & 0xFFFFFFu);
			return;
		}
		// Runs mostly cross areas of one colour: reuse the last result. Long runs at the
		// shape's own opacity (a translucent shape's interior) look each channel up in a
		// table made once per shape, by the same rule.
		const bool table = amount == alpha && last - first >= kTableRun;
		if (table && !tableReady)
		{
			for (uint32_t d = 0; d < 256; ++d)
				for (int c = 0; c < 3; ++c)
					channels[c][d] = channel (d << (8 * c), color, 8 * c, amount);
			tableReady = true;
		}
		uint32_t lastIn = row[first] ^ 1u;
		uint32_t lastOut = 0;
		for (int i = first; i <= last; ++i)
		{
			if (row[i] != lastIn)
			{
				lastIn = row[i];
				lastOut = table ? channels[0][lastIn & 0xFF] | channels[1][(lastIn >> 8) & 0xFF] |
				                      channels[2][(lastIn >> 16) & 0xFF]
				                : composite (lastIn, color, amount);
			}
			row[i] = lastOut;
		}
	}

	/** The plain rule for every pixel of the (clipped) area. */
	template <typename SignedDistance>
	void everyPixel (const Area& area, SignedDistance distance) const
	{
		for (int j = area.y0; j <= area.y1; ++j)
		{
			uint32_t* pixels = row (j);
			const double py = j + 0.5;
			for (int i = area.x0; i <= area.x1; ++i)
				shade (pixels[i], distance (i + 0.5, py));
		}
	}

	Canvas& canvas;
	const PixelRect clip; // within the canvas
	const uint32_t color;
	const double alpha;

private:
	static constexpr int kTableRun = 64; // pixels; shorter runs are not worth a table

	// Each channel's result at the opacity alpha, indexed by the value beneath, in place.
	mutable uint32_t channels[3][256];
	mutable bool tableReady = false;
};

/** Columns whose centre may lie within `half` of x = c (padded by one pixel). */
void columnsAround (double c, double half, int& first, int& last)
{
	first = floorIndex (c - half - 0.5) - 1;
	last = floorIndex (c + half - 0.5) + 1;
}

/** Columns whose centre certainly lies within `half` of x = c (shrunk by one pixel). */
void columnsWithin (double c, double half, int& first, int& last)
{
	first = ceilIndex (c - half - 0.5) + 1;
	last = floorIndex (c + half - 0.5) - 1;
}

/** The signed distance of a point to the rounded rectangle. */
struct RectGeometry
{
	double qx (double px) const { return std::fabs (px - centreX) - hw + radius; }
	double qy (double py) const { return std::fabs (py - centreY) - hh + radius; }
	double distance (double qx, double qy) const
	{
		return std::min (std::max (qx, qy), 0.0) + std::hypot (std::max (qx, 0.0), std::max (qy, 0.0)) - radius;
	}

	double hw, hh, centreX, centreY, radius;
};

/** The signed distance of a point to the arc band with its round ends. */
struct RingGeometry
{
	RingGeometry (double cx, double cy, double radius, double thickness, double lo, double hi)
	: cx (cx), cy (cy), radius (radius), half (thickness / 2), lo (lo), hi (hi)
	, loX (cx + radius * std::sin (lo)), loY (cy - radius * std::cos (lo))
	, hiX (cx + radius * std::sin (hi)), hiY (cy - radius * std::cos (hi))
	{
	}

	double distance (double px, double py) const
	{
		const double theta = std::atan2 (px - cx, -(py - cy));
		return lo <= theta && theta <= hi ? bandDistance (px, py) : capDistance (px, py);
	}
	/** The distance for a point known to lie within the angular range. */
	double bandDistance (double px, double py) const { return std::fabs (std::hypot (px - cx, py - cy) - radius) - half; }
	/** The distance for a point known to lie outside the angular range. */
	double capDistance (double px, double py) const
	{
		return std::min (std::hypot (px - loX, py - loY), std::hypot (px - hiX, py - hiY)) - half;
	}

	double cx, cy, radius, half, lo, hi;
	double loX, loY, hiX, hiY;
};

} // namespace

void Canvas::fill (uint32_t color)
{
	std::fill (pixels.begin (), pixels.end (), color);
}

namespace {

PixelRect wholeOf (const Canvas& canvas)
{
	return {0, 0, std::max (canvas.width, 0), std::max (canvas.height, 0)};
}

} // namespace

void Canvas::roundRect (double x, double y, double w, double h, double radius, uint32_t color,
                        double alpha)
{
	ClippedCanvas (*this, wholeOf (*this)).roundRect (x, y, w, h, radius, color, alpha);
}

void Canvas::circle (double cx, double cy, double radius, uint32_t color, double alpha)
{
	ClippedCanvas (*this, wholeOf (*this)).circle (cx, cy, radius, color, alpha);
}

void Canvas::ring (double cx, double cy, double radius, double thickness, double startAngle,
                   double endAngle, uint32_t color, double alpha)
{
	ClippedCanvas (*this, wholeOf (*this)).ring (cx, cy, radius, thickness, startAngle, endAngle, color, alpha);
}

void Canvas::line (double x0, double y0, double x1, double y1, double thickness, uint32_t color,
                   double alpha)
{
	ClippedCanvas (*this, wholeOf (*this)).line (x0, y0, x1, y1, thickness, color, alpha);
}

ClippedCanvas::ClippedCanvas (Canvas& canvas_, const PixelRect& clip_)
: canvas (canvas_), clip (clip_.intersection (wholeOf (canvas_)))
{
}

void ClippedCanvas::fill (uint32_t color)
{
	if (clip.empty () || !consistent (canvas))
		return;
	for (int y = clip.top; y < clip.bottom; ++y)
	{
		uint32_t* row = canvas.pixels.data () + static_cast<std::size_t> (y) * static_cast<std::size_t> (canvas.width);
		std::fill (row + clip.left, row + clip.right, color);
	}
}

void Canvas::blend (int x, int y, uint32_t color, double alpha)
{
	if (x < 0 || y < 0 || x >= width || y >= height || !(alpha > 0) || !consistent (*this))
		return;
	const std::size_t index = static_cast<std::size_t> (y) * static_cast<std::size_t> (width) + static_cast<std::size_t> (x);
	pixels[index] = composite (pixels[index], color, alpha < 1 ? alpha : 1.0);
}

void ClippedCanvas::roundRect (double x, double y, double w, double h, double radius, uint32_t color,
                        double alpha)
{
	Area area {toIndex (x) - 1, toIndex (x + w) + 1, toIndex (y) - 1, toIndex (y + h) + 1};
	const Brush brush (canvas, clip, color, alpha);
	if (!brush.prepare (area))
		return;
	const double hw = w / 2;
	const double hh = h / 2;
	const RectGeometry g {hw, hh, x + hw, y + hh, radius};

	// Along a row, qx falls and then rises. Where qx <= 0 the distance depends on qx
	// only through max(qx, qy): it is constant where qx <= qy as well, and grows with qx
	// elsewhere. So scanning in from both ends until a pixel is either in the constant
	// part or fully covered leaves a middle run of one amount: exact, with no margin.
	for (int j = area.y0; j <= area.y1; ++j)
	{
		uint32_t* pixels = brush.row (j);
		const double qy = g.qy (j + 0.5);
		const auto settles = [qy] (double qx, double cov) { return qx <= 0 && (qx <= qy || cov == 1); };

		int left = area.x0;
		double amount = 0;
		for (; left <= area.x1; ++left)
		{
			const double qx = g.qx (left + 0.5);
			const double cov = coverage (g.distance (qx, qy));
			if (settles (qx, cov))
			{
				amount = cov * alpha;
				break;
			}
			brush.put (pixels[left], cov * alpha);
		}
		if (left > area.x1)
			continue;
		int right = area.x1;
		for (; right > left; --right)
		{
			const double qx = g.qx (right + 0.5);
			const double cov = coverage (g.distance (qx, qy));
			if (settles (qx, cov))
				break;
			brush.put (pixels[right], cov * alpha);
		}
		brush.run (pixels, left, right, amount);
	}
}

void ClippedCanvas::circle (double cx, double cy, double radius, uint32_t color, double alpha)
{
	Area area {toIndex (cx - radius) - 1, toIndex (cx + radius) + 1, toIndex (cy - radius) - 1,
	           toIndex (cy + radius) + 1};
	const Brush brush (canvas, clip, color, alpha);
	if (!brush.prepare (area))
		return;
	if (!modest ({cx, cy, radius, double (canvas.width), double (canvas.height)}))
	{
		brush.everyPixel (area, [=] (double px, double py) { return std::hypot (px - cx, py - cy) - radius; });
		return;
	}

	const Bands bands (radius);
	if (bands.none ())
		return;
	for (int j = area.y0; j <= area.y1; ++j)
	{
		const double py = j + 0.5;
		const double dy = py - cy;
		const double dy2 = dy * dy;
		if (dy2 >= bands.outSq)
			continue;
		int first, last;
		columnsAround (cx, std::sqrt (bands.outSq - dy2), first, last);
		first = std::max (first, area.x0);
		last = std::min (last, area.x1);
		int solidFirst = last + 1;
		int solidLast = last;
		if (bands.inSq > dy2)
		{
			columnsWithin (cx, std::sqrt (bands.inSq - dy2), solidFirst, solidLast);
			solidFirst = std::max (solidFirst, first);
			solidLast = std::min (solidLast, last);
		}

		uint32_t* pixels = brush.row (j);
		for (int i = first; i <= last; ++i)
		{
			if (i == solidFirst && solidFirst <= solidLast)
			{
				brush.run (pixels, solidFirst, solidLast, alpha);
				i = solidLast;
				continue;
			}
			const double dx = (i + 0.5) - cx;
			const double d2 = dx * dx + dy2;
			if (d2 >= bands.outSq)
				continue;
			if (d2 <= bands.inSq)
				brush.solid (pixels[i]);
			else
				brush.shade (pixels[i], std::hypot (dx, dy) - radius);
		}
	}
}

void ClippedCanvas::ring (double cx, double cy, double radius, double thickness, double startAngle,
                   double endAngle, uint32_t color, double alpha)
{
	const double reach = radius + thickness;
	Area area {toIndex (cx - reach) - 1, toIndex (cx + reach) + 1, toIndex (cy - reach) - 1,
	           toIndex (cy + reach) + 1};
	const Brush brush (canvas, clip, color, alpha);
	if (!brush.prepare (area))
		return;
	const RingGeometry g (cx, cy, radius, thickness, std::min (startAngle, endAngle),
	                      std::max (startAngle, endAngle));
	if (!modest ({cx, cy, radius, thickness, double (canvas.width), double (canvas.height)}) || !std::isfinite (g.lo) ||
	    !std::isfinite (g.hi))
	{
		brush.everyPixel (area, [&g] (double px, double py) { return g.distance (px, py); });
		return;
	}

	// Both the band and the end caps lie within half + 0.5 of the centre line's circle
	// (a cap's centre is on it), so only an annulus around it needs looking at.
	const Bands bands (g.half);
	if (bands.none ())
		return;
	const double reachOut = std::fabs (radius) + g.half + 0.5 + kMargin;
	const double reachIn = std::fabs (radius) - g.half - 0.5 - kMargin;
	const double outSq = reachOut * reachOut;
	const double holeSq = reachIn > 0 ? reachIn * reachIn : -1.0;
	// Within the angular range the band decides by |r - radius| against these limits,
	// compared on squared distances where the radius is not negative.
	const double outLimit = g.half + 0.5 + kMargin;
	const double inLimit = g.half - 0.5 - kMargin;
	const bool squared = radius >= 0;
	const double solidOuter = radius + inLimit;
	const double solidInner = radius - inLimit;
	const double solidOutSq = inLimit > 0 ? solidOuter * solidOuter : -1.0;
	const double solidInSq = inLimit > 0 && solidInner > 0 ? solidInner * solidInner : -1.0;

	/** A pixel whose angle certainly lies within the range: the band alone decides. */
	const auto band = [&] (uint32_t& pixel, double px, double py, double d2) {
		if (squared)
		{
			// d2 is already known to lie strictly between the hole and the outer reach.
			if (d2 <= solidOutSq && d2 >= solidInSq)
				brush.solid (pixel);
			else
				brush.shade (pixel, g.bandDistance (px, py));
			return;
		}
		const double dist = std::fabs (std::sqrt (d2) - radius);
		if (dist >= outLimit)
			return;
		if (dist <= inLimit)
			brush.solid (pixel);
		else
			brush.shade (pixel, g.bandDistance (px, py));
	};
	/** A pixel whose angle certainly lies outside the range: the nearer cap decides. */
	const auto cap = [&] (uint32_t& pixel, double px, double py) {
		const double ax = px - g.loX, ay = py - g.loY;
		const double bx = px - g.hiX, by = py - g.hiY;
		const double cap2 = std::min (ax * ax + ay * ay, bx * bx + by * by);
		if (cap2 >= bands.outSq)
			return;
		if (cap2 <= bands.inSq)
			brush.solid (pixel);
		else
			brush.shade (pixel, g.capDistance (px, py));
	};
	enum class Side
	{
		before, // below the range's low end
		within,
		after,  // above its high end
		unsure  // too close to an end to tell, or the centre itself
	};
	const auto sideOf = [&g] (double theta) {
		if (theta >= g.lo + kAngleMargin && theta <= g.hi - kAngleMargin)
			return Side::within;
		if (theta < g.lo - kAngleMargin)
			return Side::before;
		if (theta > g.hi + kAngleMargin)
			return Side::after;
		return Side::unsure;
	};

	// Along a row, on either side of the vertical through the centre, the angle moves one
	// way only; so when both ends of a short run lie on the same side of the range, with
	// the margin, every pixel between them does too, and only the ends need an angle.
	constexpr int kRun = 16;
	for (int j = area.y0; j <= area.y1; ++j)
	{
		const double py = j + 0.5;
		const double dy = py - cy;
		const double dy2 = dy * dy;
		if (dy2 >= outSq)
			continue;
		int first, last;
		columnsAround (cx, std::sqrt (outSq - dy2), first, last);
		first = std::max (first, area.x0);
		last = std::min (last, area.x1);
		int holeFirst = 1;
		int holeLast = 0;
		if (holeSq > dy2)
			columnsWithin (cx, std::sqrt (holeSq - dy2), holeFirst, holeLast);
		// The first column whose centre lies on or right of the vertical through the centre.
		const int middle = ceilIndex (cx - 0.5);

		uint32_t* pixels = brush.row (j);
		const auto runs = [&] (int from, int to) {
			for (int r0 = from; r0 <= to; r0 += kRun)
			{
				const int r1 = std::min (r0 + kRun - 1, to);
				const Side a = sideOf (approxAngle ((r0 + 0.5) - cx, -dy));
				const Side b = r1 == r0 ? a : sideOf (approxAngle ((r1 + 0.5) - cx, -dy));
				const Side known = a == b ? a : Side::unsure;
				for (int i = r0; i <= r1; ++i)
				{
					const double px = i + 0.5;
					const double dx = px - cx;
					const double d2 = dx * dx + dy2;
					if (d2 >= outSq || d2 <= holeSq)
						continue;
					switch (known != Side::unsure ? known : sideOf (approxAngle (dx, -dy)))
					{
						case Side::within: band (pixels[i], px, py, d2); break;
						case Side::before:
						case Side::after: cap (pixels[i], px, py); break;
						case Side::unsure: brush.shade (pixels[i], g.distance (px, py)); break;
					}
				}
			}
		};
		const auto piece = [&] (int from, int to) {
			runs (from, std::min (to, middle - 1));
			runs (std::max (from, middle), to);
		};
		if (holeFirst <= holeLast)
		{
			piece (first, std::min (last, holeFirst - 1));
			piece (std::max (first, holeLast + 1), last);
		}
		else
		{
			piece (first, last);
		}
	}
}

void ClippedCanvas::line (double x0, double y0, double x1, double y1, double thickness, uint32_t color,
                   double alpha)
{
	Area area {toIndex (std::min (x0, x1) - thickness), toIndex (std::max (x0, x1) + thickness) + 1,
	           toIndex (std::min (y0, y1) - thickness), toIndex (std::max (y0, y1) + thickness) + 1};
	const Brush brush (canvas, clip, color, alpha);
	if (!brush.prepare (area))
		return;
	const double dx = x1 - x0;
	const double dy = y1 - y0;
	const double length2 = dx * dx + dy * dy;
	const double half = thickness / 2;
	const bool fast = modest ({x0, y0, x1, y1, thickness, double (canvas.width), double (canvas.height)});
	const Bands bands (half);
	if (fast && bands.none ())
		return;

	for (int j = area.y0; j <= area.y1; ++j)
	{
		uint32_t* pixels = brush.row (j);
		const double ry = (j + 0.5) - y0;
		for (int i = area.x0; i <= area.x1; ++i)
		{
			const double rx = (i + 0.5) - x0;
			double u = 0;
			if (length2 > 0)
			{
				u = (rx * dx + ry * dy) / length2;
				u = u < 0 ? 0.0 : u > 1 ? 1.0 : u;
			}
			const double ex = rx - u * dx;
			const double ey = ry - u * dy;
			if (fast)
			{
				const double d2 = ex * ex + ey * ey;
				if (d2 >= bands.outSq)
					continue;
				if (d2 <= bands.inSq)
				{
					brush.solid (pixels[i]);
					continue;
				}
			}
			brush.shade (pixels[i], std::hypot (ex, ey) - half);
		}
	}
}

} // namespace Ombrel
