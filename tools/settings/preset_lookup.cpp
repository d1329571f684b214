// SPDX-License-Identifier: GPL-3.0-or-later
#include "preset_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Ombrel {

namespace {

// Turns a preset name into a path by testing folders in a fixed order. findPreset() walks the list
// from presetSearchPath(), which gets its program-relative entry from programParent(). Only
// existence is tested here, so a name that is not found goes back unchanged and fails where it is
// opened.
bool exists (const std::string& path)
{
	struct stat st {};
	return stat (path.c_str (), &st) == 0;
}

} // namespace

std::string homeFolder ()
{
	const char* home = std::getenv ("HOME");
	return home ? home : "";
}

std::string programParent ()
{
	char self[4096];
	const ssize_t n = readlink ("/proc/self/exe", self, sizeof (self) - 1);
	if (n <= 0)
		return "";
	// readlink writes no terminator, which is why the call above keeps one byte free.
	self[n] = 0;
	std::string folder (self);
	// Two cuts: "/opt/x/bin/tool" becomes "/opt/x/bin" here and "/opt/x" below.
	folder.resize (folder.rfind ('/'));
	return folder.substr (0, folder.rfind ('/'));
}

std::string userPresetFolder (const std::string& subFolder)
{
	return homeFolder () + "/.vst3/presets/" + subFolder;
}

std::vector<std::string> presetSearchPath (const std::string& userFolder, const std::string& subFolder)
{
	std::vector<std::string> folders {userFolder};
	const std::string parent = programParent ();
	if (!parent.empty ())
		folders.push_back (parent + "/share/vst3/presets/" + subFolder);
	for (const char* prefix : {"/usr", "/usr/local"})
		folders.push_back (std::string (prefix) + "/share/vst3/presets/" + subFolder);
	return folders;
}

std::string findPreset (const std::string& nameOrPath, const std::string& userFolder, const std::string& subFolder)
{
	if (exists (nameOrPath) || nameOrPath.find ('/') != std::string::npos)
		return nameOrPath;
	// The extension is 10 characters long. "Bell.vstpreset" has 14 and is compared from position
	// 4; a bare ".vstpreset" counts as a name without extension.
	const bool hasExtension =
	    nameOrPath.size () > 10 && nameOrPath.compare (nameOrPath.size () - 10, 10, ".vstpreset") == 0;
	const std::string file = nameOrPath + (hasExtension ? "" : ".vstpreset");
	for (const std::string& folder : presetSearchPath (userFolder, subFolder))
	{
		if (exists (folder + "/" + file))
			return folder + "/" + file;
	}
	return nameOrPath;
}

} // namespace Ombrel
