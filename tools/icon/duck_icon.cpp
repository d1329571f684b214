// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_icon.h"

#include "face_painter.h"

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

} // namespace Ombrel
