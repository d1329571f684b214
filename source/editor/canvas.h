// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's software rasterizer: a buffer of 0x00RRGGBB pixels and six drawing
// operations with anti-aliasing from the signed distance to each shape's outline.
#pragma once

#include "pixel_rect.h"

#include <cstdint>
#include <vector>

namespace Ombrel {

struct Canvas
{
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint32_t> pixels; // row-major, top row first, width * height

	void fill (uint32_t color);
	void blend (int x, int y, uint32_t color, double alpha);
	void roundRect (double x, double y, double w, double h, double radius, uint32_t color,
	                double alpha);
	void circle (double cx, double cy, double radius, uint32_t color, double alpha);
	void ring (double cx, double cy, double radius, double thickness, double startAngle,
	           double endAngle, uint32_t color, double alpha);
	void line (double x0, double y0, double x1, double y1, double thickness, uint32_t color,
	           double alpha);
};

/** Draws onto a canvas with the Canvas's operations but changes only the pixels inside a
    rectangle; each of those becomes exactly what the unclipped operation makes of it, so a
    part of a frame can be drawn again without touching the rest. */
class ClippedCanvas
{
public:
	/** clip is cut to the canvas. */
	ClippedCanvas (Canvas& canvas, const PixelRect& clip);

	/** Every pixel of the clip set to color. */
	void fill (uint32_t color);
	void roundRect (double x, double y, double w, double h, double radius, uint32_t color,
	                double alpha);
	void circle (double cx, double cy, double radius, uint32_t color, double alpha);
	void ring (double cx, double cy, double radius, double thickness, double startAngle,
	           double endAngle, uint32_t color, double alpha);
	void line (double x0, double y0, double x1, double y1, double thickness, uint32_t color,
	           double alpha);

private:
	Canvas& canvas;
	PixelRect clip;
};

} // namespace Ombrel
