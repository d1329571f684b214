// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck's desktop icon, drawn with the face's canvas and palette: the Duck Amount knob
// on a face-coloured tile, at any size.
#pragma once

#include "canvas.h"

#include <cstdint>
#include <vector>

namespace Ombrel {

/** The icon at size x size pixels over a background of one colour (what lies outside the
    tile and shows through its anti-aliased edges). */
Canvas drawDuckIcon (int size, uint32_t background);

/** The icon with its transparency: size x size pixels, 0xAARRGGBB (not premultiplied), from
    the drawing on black and on white (the canvas composites in one colour per pixel, so the
    two give each pixel's coverage back). */
std::vector<uint32_t> duckIconArgb (int size);

} // namespace Ombrel
