// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian subset of the VST 3 SDK declares these view interfaces but defines
// their ids nowhere; the module defines them once, here.
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace Steinberg {
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (IPlugViewContentScaleSupport)
} // namespace Steinberg
