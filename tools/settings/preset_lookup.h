// SPDX-License-Identifier: GPL-3.0-or-later
// Where the programs look for a preset given by its bare name, and for what came with them.
#pragma once

#include <string>
#include <vector>

namespace Ombrel {

/** $HOME, empty when unset. */
std::string homeFolder ();

/** The folder above this program's own: build/<preset>/ for a build, the prefix (/usr,
    /usr/local, an unpacked archive) for an installed program; empty when unknown. */
std::string programParent ();

/** The per-user preset folder of the effect: ~/.vst3/presets/<subFolder>. subFolder is
    "<vendor>/<class name>". */
std::string userPresetFolder (const std::string& subFolder);

/** Where a bare preset name is looked for: the user's folder first, then the factory
    presets that came with this program, then the system's shared folders. */
std::vector<std::string> presetSearchPath (const std::string& userFolder, const std::string& subFolder);

/** The file that a --preset argument names: the argument itself when it exists or holds a
    slash, else the first NAME or NAME.vstpreset along presetSearchPath, else the argument
    (for the reader to report). */
std::string findPreset (const std::string& nameOrPath, const std::string& userFolder, const std::string& subFolder);

} // namespace Ombrel
