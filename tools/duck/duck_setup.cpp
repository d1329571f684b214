// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_setup.h"

#include "param_settings.h"
#include "plugin.h"
#include "preset_io.h"
#include "preset_lookup.h"

namespace Ombrel {

bool setUpEffect (EmbeddedEffect& effect, const DuckArgs& args, std::string& error)
{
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
