// SPDX-License-Identifier: GPL-3.0-or-later
#include "remembered_settings.h"

#include "ombrel.h"
#include "preset_io.h"
#include "preset_lookup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Ombrel {

// Builds the path of the settings preset from the environment, and saves a component's state to
// such a path after making the folders above it.
std::string rememberedSettingsPath (const std::string& name)
{
	const char* config = std::getenv ("XDG_CONFIG_HOME");
	std::string folder;
	if (config && config[0] == '/')
		folder = config;
	else if (!homeFolder ().empty ())
		folder = homeFolder () + "/.config";
	else
		return {};
	return folder + "/ombrel/" + name + ".vstpreset";
}

bool saveRememberedSettings (const std::string& path, Steinberg::Vst::IComponent* component, std::string& error)
{
	// Every missing folder on the way, as mkdir -p.
	for (size_t slash = path.find ('/', 1); slash != std::string::npos; slash = path.find ('/', slash + 1))
	{
		// For /home/a/x.vstpreset this gives /home, then /home/a: the search from index 1 skips
		// the root, and the file name has no slash after it.
		const std::string folder = path.substr (0, slash);
		// EEXIST is the usual answer for the upper folders and lets the walk go on.
		if (mkdir (folder.c_str (), 0755) != 0 && errno != EEXIST)
		{
			error = "cannot make the folder '" + folder + "': " + std::strerror (errno);
			return false;
		}
	}
	return savePreset (path, kOmbrelUID, component, error);
}

} // namespace Ombrel
