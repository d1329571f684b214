// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a canvas to a PNG file, for snapshots of the editor face.
#pragma once

#include "canvas.h"

#include <string>

namespace Ombrel {

/** Writes canvas as an 8-bit RGB PNG at path; false with a reason in error. */
bool writePng (const std::string& path, const Canvas& canvas, std::string& error);

} // namespace Ombrel
