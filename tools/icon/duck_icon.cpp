// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_icon.h"

#include "face_painter.h"

#include <algorithm>
#include <cmath>

namespace Ombrel {

Canvas drawDuckIcon (int size, uint32_t background)
{
	Canvas c;
	c.width = size;
	c.height = size;
	c.pixels.assign (static_cast<size_t> (size) * static_cast<size_t> (size), 0u);
	c.fill (background);

	// Laid out on a 256-unit grid, as the face is on its own.
	const double u = size / 256.0;
	constexpr double kArcEnd = 2.356194490192345; // the face's knob scale ends at ±135°
	constexpr double kValue = 0.62;               // where the pointer stands: well into the duck
	const double cx = 128 * u;
	const double cy = 134 * u;
	const double a = -kArcEnd + kValue * 2 * kArcEnd;

	c.roundRect (12 * u, 12 * u, 232 * u, 232 * u, 52 * u, kFaceColor, 1);
	c.ring (cx, cy, 88 * u, 18 * u, -kArcEnd, kArcEnd, kRimColor, 1);
	c.ring (cx, cy, 88 * u, 18 * u, -kArcEnd, a, kDuckColor, 1);
	c.circle (cx, cy + 4 * u, 62 * u, kShadowColor, 0.6);
	c.circle (cx, cy, 62 * u, kBodyColor, 1);
	c.circle (cx, cy, 58 * u, kRimColor, 0.35);
	c.circle (cx, cy, 56 * u, kBodyColor, 1);
	c.line (cx + 18 * u * std::sin (a), cy - 18 * u * std::cos (a), cx + 50 * u * std::sin (a),
	        cy - 50 * u * std::cos (a), 12 * u, kTextColor, 1);
	return c;
}

std::vector<uint32_t> duckIconArgb (int size)
{
	const Canvas onBlack = drawDuckIcon (size, 0x000000);
	const Canvas onWhite = drawDuckIcon (size, 0xFFFFFF);
	std::vector<uint32_t> argb (onBlack.pixels.size ());
	for (size_t i = 0; i < argb.size (); ++i)
	{
		// On black a pixel is c a, on white c a + 255 (1 - a): their difference is the
		// transparency, the same in every channel but for rounding (the largest is taken).
		int clear = 0;
		for (int shift : {16, 8, 0})
			clear = std::max (clear, static_cast<int> ((onWhite.pixels[i] >> shift) & 0xFF) -
			                             static_cast<int> ((onBlack.pixels[i] >> shift) & 0xFF));
		const int alpha = 255 - std::min (std::max (clear, 0), 255);
		uint32_t pixel = static_cast<uint32_t> (alpha) << 24;
		for (int shift : {16, 8, 0})
		{
			const int premultiplied = static_cast<int> ((onBlack.pixels[i] >> shift) & 0xFF);
			const int c = alpha == 0 ? 0 : std::min (255, (premultiplied * 255 + alpha / 2) / alpha);
			pixel |= static_cast<uint32_t> (c) << shift;
		}
		argb[i] = pixel;
	}
	return argb;
}

} // namespace Ombrel
