// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's editor view for a Plugin, or null where the platform has none yet.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

namespace Ombrel {

class Plugin;

/** A new view for plugin; the caller owns the one reference it carries. */
Steinberg::IPlugView* createEditor (Plugin* plugin);

} // namespace Ombrel
