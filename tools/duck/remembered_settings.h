// SPDX-License-Identifier: GPL-3.0-or-later
// Where ombrel-duck keeps its current settings between runs, as a .vstpreset, and how a
// copy is written: into a temporary file beside it, then renamed over it.
#pragma once

#include "pluginterfaces/vst/ivstcomponent.h"

#include <string>

namespace Ombrel {

/** $XDG_CONFIG_HOME/ombrel/<name>.vstpreset ($XDG_CONFIG_HOME: ~/.config when unset or
    not absolute); empty when neither that nor $HOME is known. */
std::string rememberedSettingsPath (const std::string& name);

/** Writes the component's state to path, making its folder first. False with a one-line
    reason in error. */
bool saveRememberedSettings (const std::string& path, Steinberg::Vst::IComponent* component, std::string& error);

} // namespace Ombrel
