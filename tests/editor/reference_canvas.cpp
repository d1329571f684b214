// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference_canvas.h"

#include <algorithm>
#include <cmath>

namespace OmbrelTest {

namespace {

// Rounds toward zero, not down: -1.5 gives -1. The scan boxes below therefore reach beyond the
// shape on each side.
int truncated (double v) { return static_cast<int> (std::trunc (v)); }

double coverage (double s) { return std::clamp (0.5 - s, 0.0, 1.0); }

/** Visits the inclusive rectangle row by row, compositing each pixel at coverage x alpha. */
template <typename SignedDistance>
void scan (ReferenceCanvas& canvas, int x0, int x1, int y0, int y1, uint32_t color, double alpha,
           SignedDistance distance)
{
	for (int y = y0; y <= y1; ++y)
	{
		for (int x = x0; x <= x1; ++x)
		{
			// Measured at the pixel's centre, hence the added 0.5. Pixels outside the canvas are
			// measured too, and blend drops them.
			const double amount = coverage (distance (x + 0.5, y + 0.5)) * alpha;
			if (amount > 0)
				canvas.blend (x, y, color, amount);
		}
	}
}

} // namespace

void ReferenceCanvas::fill (uint32_t color)
{
	for (auto& p : pixels)
		p = color;
}

// Positions off the canvas and alphas of 0 or less are ignored, so the shapes need no clipping of
// their own.
void ReferenceCanvas::blend (int x, int y, uint32_t color, double alpha)
{
	if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0)
		return;
	const double a = std::min (alpha, 1.0);
	uint32_t& pixel = pixels[static_cast<size_t> (y) * width + x];
	// Starts at 0 and receives three channels, so a blended pixel ends with a zero top byte
	// whatever it held before.
	uint32_t result = 0;
	for (int shift : {0, 8, 16})
	{
		const int d = static_cast<int> ((pixel >> shift) & 0xFF);
		const int s = static_cast<int> ((color >> shift) & 0xFF);
		// Rounds halves up: from 10 towards 5 at 0.5 is 7.5, stored as 8.
		const double v = std::floor (d + (s - d) * a + 0.5);
		result |= static_cast<uint32_t> (v) << shift;
	}
	pixel = result;
}

void ReferenceCanvas::roundRect (double x, double y, double w, double h, double radius,
                                 uint32_t color, double alpha)
{
	const double hw = w / 2, hh = h / 2;
	const double centreX = x + hw, centreY = y + hh;
	scan (*this, truncated (x) - 1, truncated (x + w) + 1, truncated (y) - 1, truncated (y + h) + 1,
	      color, alpha, [&] (double px, double py) {
		      // Distances past an inner box that is smaller by radius on each side. In a 10 x 10
		      // box with radius 2, the middle of the right edge gives qx 2 and qy -3.
		      const double qx = std::fabs (px - centreX) - hw + radius;
		      const double qy = std::fabs (py - centreY) - hh + radius;
		      // The first term counts inside the inner box, the hypot outside it, which rounds the
		      // corners. The example yields 0 + 2 - 2 = 0, exactly on the edge.
		      return std::min (std::max (qx, qy), 0.0) +
		             std::hypot (std::max (qx, 0.0), std::max (qy, 0.0)) - radius;
	      });
}

void ReferenceCanvas::circle (double cx, double cy, double radius, uint32_t color, double alpha)
{
	scan (*this, truncated (cx - radius) - 1, truncated (cx + radius) + 1, truncated (cy - radius) - 1,
	      truncated (cy + radius) + 1, color, alpha,
	      [&] (double px, double py) { return std::hypot (px - cx, py - cy) - radius; });
}

void ReferenceCanvas::ring (double cx, double cy, double radius, double thickness,
                            double startAngle, double endAngle, uint32_t color, double alpha)
{
	// The two angles may come in either order.
	const double lo = std::min (startAngle, endAngle);
	const double hi = std::max (startAngle, endAngle);
	const double r = radius + thickness;
	scan (*this, truncated (cx - r) - 1, truncated (cx + r) + 1, truncated (cy - r) - 1,
	      truncated (cy + r) + 1, color, alpha, [&] (double px, double py) {
		      // The angle is 0 straight up and grows clockwise, as y points down: a point to the
		      // right gives pi / 2. The range is -pi to pi, so lo and hi are compared on that
		      // scale.
		      const double theta = std::atan2 (px - cx, -(py - cy));
		      double dist;
		      if (lo <= theta && theta <= hi)
		      {
			      // Within the arc, radius is the middle of the stroke, with half the thickness on
			      // either side.
			      dist = std::fabs (std::hypot (px - cx, py - cy) - radius);
		      }
		      else
		      {
			      // Beyond the arc's ends the distance to the nearer end point counts, which gives
			      // round caps.
			      const double d0 = std::hypot (px - (cx + radius * std::sin (lo)),
			                                    py - (cy - radius * std::cos (lo)));
			      const double d1 = std::hypot (px - (cx + radius * std::sin (hi)),
			                                    py - (cy - radius * std::cos (hi)));
			      dist = std::min (d0, d1);
		      }
		      return dist - thickness / 2;
	      });
}

void ReferenceCanvas::line (double x0, double y0, double x1, double y1, double thickness,
                            uint32_t color, double alpha)
{
	const double dx = x1 - x0, dy = y1 - y0;
	const double length2 = dx * dx + dy * dy;
	scan (*this, truncated (std::min (x0, x1) - thickness), truncated (std::max (x0, x1) + thickness) + 1,
	      truncated (std::min (y0, y1) - thickness), truncated (std::max (y0, y1) + thickness) + 1, color,
	      alpha, [&] (double px, double py) {
		      // Position of the nearest point along the line, 0 at the start and 1 at the end; the
		      // clamp makes the caps round. A line of zero length keeps 0, which avoids dividing
		      // by zero and draws a dot.
		      double u = 0;
		      if (length2 > 0)
			      u = std::clamp (((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
		      const double dist = std::hypot ((px - x0) - u * dx, (py - y0) - u * dy);
		      return dist - thickness / 2;
	      });
}

} // namespace OmbrelTest
