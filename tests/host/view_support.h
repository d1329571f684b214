// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor view tests of every platform share: the host's side of content scaling
// and of the view's size, and the lively face that the screenshot programs show.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <utility>

namespace Ombrel {
class Plugin;
}

namespace OmbrelTest {

/** Sets the view's content scale factor as a host does; a view without the interface
    fails the test and answers kNoInterface. */
Steinberg::tresult setContentScale (Steinberg::IPlugView& view, float factor);

/** The size the view reports through getSize, as (width, height). */
std::pair<int, int> reportedSize (Steinberg::IPlugView& view);

/** Settings and meter readings that light up most of the face: off-centre knobs, a
    switch on, both level meters and the ducking meter. */
void setLivelyFace (Ombrel::Plugin& plugin);

} // namespace OmbrelTest
