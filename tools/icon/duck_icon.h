// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck's desktop icon, drawn with the face's canvas and palette: the Duck Amount knob
// on a face-coloured tile, at any size.
#pragma once

#include "canvas.h"

#include <cstdint>

namespace Ombrel {

/** The icon at size x size pixels over a background of one colour (what lies outside the
    tile and shows through its anti-aliased edges). */
Canvas drawDuckIcon (int size, uint32_t background);

} // namespace Ombrel
