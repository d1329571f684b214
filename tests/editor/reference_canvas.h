// SPDX-License-Identifier: GPL-3.0-or-later
// A literal, unoptimised rasterizer with the same operations as Ombrel::Canvas: every
// pixel of the scan rectangle is sampled, measured and composited exactly as the
// drawing rules state. The tests compare the real canvas against it pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace OmbrelTest {

struct ReferenceCanvas
{
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint32_t> pixels;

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

} // namespace OmbrelTest
