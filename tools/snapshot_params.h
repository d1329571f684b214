// Parameters of the snapshot tool's effect, found by ID or title and set from display text.
#pragma once

#include <string>

namespace Ombrel {

class Plugin;

/** The ID of the parameter that name denotes: its ID in decimal, or its title with case
    and spaces ignored. -1 when no parameter has that name. */
int findParam (Plugin& plugin, const std::string& name);

/** Sets the parameter from text in its display units, read by the effect's own parsing;
    on/off parameters also take On and Off. False with a message in error. */
bool applySetting (Plugin& plugin, const std::string& name, const std::string& text,
                   std::string& error);

/** "ID  Title  default-display-text" lines for every parameter. */
std::string listParams (Plugin& plugin);

} // namespace Ombrel
