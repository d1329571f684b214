// SPDX-License-Identifier: GPL-3.0-or-later
// The host run loop of Linux editors and its two handler interfaces: declared by the
// Debian subset of the VST 3 SDK, their ids defined nowhere; the module defines them here.
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg {
namespace Linux {
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
DEF_CLASS_IID (IRunLoop)
} // namespace Linux
} // namespace Steinberg
