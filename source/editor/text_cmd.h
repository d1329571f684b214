// SPDX-License-Identifier: GPL-3.0-or-later
// One line of text of an editor frame, drawn by the platform view over the canvas.
#pragma once

#include <cstdint>
#include <string>

namespace Ombrel {

struct TextCmd
{
	std::string text;    // UTF-8
	int32_t x, y, w, h;  // text box, face pixels
	int32_t size;        // character height in pixels
	uint32_t color;      // 0xRRGGBB
	int32_t align;       // -1 left, 0 centred, +1 right
	bool bold;           // heavier weight
	bool elide = false;  // a text wider than its box ends in "…" within it, else it is clipped
};

} // namespace Ombrel
