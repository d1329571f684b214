// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_setup.h"

#include "param_settings.h"
#include "plugin.h"
#include "preset_io.h"
#include "preset_lookup.h"

#include <sys/stat.h>

#include <cstdio>

namespace Ombrel {

// Gives the effect its starting state: the remembered file alone when the command line asks for
// nothing, else a preset followed by the single settings in their given order. Later steps
// overwrite earlier ones, so the preset has to load first. A failure returns at once and leaves in
// place what was already applied.
bool setUpEffect (EmbeddedEffect& effect, const DuckArgs& args, std::string& error, const std::string& remembered,
                  std::string* warning)
{
	struct stat st {};
	if (args.preset.empty () && args.settings.empty () && !remembered.empty () && stat (remembered.c_str (), &st) == 0)
	{
		std::string why;
		if (loadPreset (remembered, kOmbrelUID, effect.component (), why))
			return true;
		// Kept aside for a look, never deleted; the factory settings stand in.
		const std::string aside = remembered + ".bad";
		// The rename replaces an earlier .bad file; if it fails, only the warning's wording
		// changes.
		const bool moved = std::rename (remembered.c_str (), aside.c_str ()) == 0;
		if (warning)
			*warning = "the remembered settings cannot be read (" + why + "); the factory preset \"" +
			           kDefaultPreset + "\" instead" + (moved ? ", the file renamed to '" + aside + "'" : "");
	}
	// Settings without a preset leave this empty: no preset loads, and they change the effect as
	// it stands.
	const std::string preset = args.preset.empty () && args.settings.empty () ? kDefaultPreset : args.preset;
	if (!preset.empty ())
	{
		const std::string path = findPreset (preset, userPresetFolder (kPresetSubFolder), kPresetSubFolder);
		if (!loadPreset (path, kOmbrelUID, effect.component (), error))
		{
			error = (args.preset.empty () ? std::string ("the default preset: ") : std::string ("--preset: ")) + error;
			return false;
		}
	}
	Steinberg::Vst::IEditController& controller = effect.plugin ();
	for (const DuckArgs::Setting& setting : args.settings)
	{
		if (!applySetting (controller, setting.name, setting.value, error))
		{
			error = setting.option + ": " + error;
			return false;
		}
	}
	return true;
}

} // namespace Ombrel
