// SPDX-License-Identifier: GPL-3.0-or-later
// .vstpreset files read and written through the SDK's PresetFile, on whole files held in
// memory, so that a damaged file is caught before the effect sees it and a written preset
// appears only when complete.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <string>
#include <vector>

namespace Ombrel {

/** Applies the component state stored in the preset at path. False with a one-line reason
    when the file cannot be read, is no VST 3 preset, belongs to another class than cid, or
    the component refuses its state. */
bool loadPreset (const std::string& path, const Steinberg::FUID& cid, Steinberg::Vst::IComponent* component,
                 std::string& error);

/** Writes the component's current state as a preset of class cid at path. */
bool savePreset (const std::string& path, const Steinberg::FUID& cid, Steinberg::Vst::IComponent* component,
                 std::string& error);

/** The component's state as getState writes it. */
bool componentState (Steinberg::Vst::IComponent* component, std::vector<char>& bytes);

/** Hands bytes to the component's setState. */
bool applyComponentState (Steinberg::Vst::IComponent* component, const std::vector<char>& bytes);

} // namespace Ombrel
