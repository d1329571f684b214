// SPDX-License-Identifier: GPL-3.0-or-later
// Parameters of an effect's edit controller, found by ID or title and set from display text
// (every program: ombrel-snapshot, ombrel-render, ombrel-duck).
#pragma once

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>

namespace Ombrel {

/** The ID of the parameter that name denotes: its ID in decimal, or its title with case
    and spaces ignored. -1 when no parameter has that name. */
int findParam (Steinberg::Vst::IEditController& plugin, const std::string& name);

/** Sets the parameter from text in its display units, read by the effect's own parsing;
    on/off parameters also take On and Off. False with a message in error. */
bool applySetting (Steinberg::Vst::IEditController& plugin, const std::string& name, const std::string& text,
                   std::string& error);

/** "ID  Title  default-display-text" lines for every parameter. */
std::string listParams (Steinberg::Vst::IEditController& plugin);

/** A table of every parameter with its range, default and current value, in display units
    (ombrel-render --list, ombrel-duck --list). */
std::string parameterListing (Steinberg::Vst::IEditController& plugin);

} // namespace Ombrel
