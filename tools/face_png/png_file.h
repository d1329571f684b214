// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a canvas to a PNG file, for snapshots of the editor face.
#pragma once

#include "canvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ombrel {

/** Writes canvas as an 8-bit RGB PNG at path; false with a reason in error. */
bool writePng (const std::string& path, const Canvas& canvas, std::string& error);

/** Writes width x height pixels of 0xAARRGGBB (not premultiplied) as an 8-bit RGBA PNG;
    false with a reason in error. */
bool writePngRgba (const std::string& path, int width, int height, const std::vector<uint32_t>& argb,
                   std::string& error);

} // namespace Ombrel
