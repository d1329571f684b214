// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a canvas to a PNG file, for snapshots of the editor face.
#pragma once

#include "canvas.h"

#include <string>

namespace Ombrel {

/** Writes canvas as an 8-bit RGB PNG at path; false with a reason in error. */
bool writePng (const std::string& path, const Canvas& canvas, std::string& error);

/** Writes a picture with transparency as an 8-bit RGBA PNG: the same drawing made once on
    black and once on white (the canvas composites in one colour per pixel, so the two give
    each pixel's coverage back). False with a reason in error. */
bool writePngWithAlpha (const std::string& path, const Canvas& onBlack, const Canvas& onWhite, std::string& error);

} // namespace Ombrel
