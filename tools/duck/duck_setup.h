// SPDX-License-Identifier: GPL-3.0-or-later
// The effect set up as ombrel-duck's command line asks, before anything else is created.
#pragma once

#include "duck_args.h"
#include "embedded_effect.h"

#include <string>

namespace Ombrel {

/** The factory preset used when the command line gives no setting at all. */
inline constexpr const char* kDefaultPreset = "Voice-over Ducking";

/** Where the effect's presets live below a preset folder: "<vendor>/<class name>". */
inline constexpr const char* kPresetSubFolder = "Harvoy/Ombrel";

/** Applies --preset, then every --set, to an effect that is not active. Without either: the
    settings remembered at remembered (when it is given and the file exists), else the
    default preset. A remembered file that cannot be read is renamed to remembered + ".bad"
    and reported in warning (one line); the default preset stands in. False with a one-line
    message in error. */
bool setUpEffect (EmbeddedEffect& effect, const DuckArgs& args, std::string& error,
                  const std::string& remembered = {}, std::string* warning = nullptr);

} // namespace Ombrel
