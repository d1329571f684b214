// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck: the effect as a PipeWire device. Applications play into its sink; the music
// goes through the effect, ducked under the microphone, and on to the speakers.
#include "duck_args.h"
#include "duck_client.h"
#include "duck_setup.h"
#include "embedded_effect.h"
#include "ombrel_version.h"
#include "param_settings.h"
#include "plugin.h"
#include "remembered_settings.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Ombrel;

int main (int argc, char** argv)
{
	DuckArgs args;
	std::string error;
	if (!parseDuckArgs (std::vector<std::string> (argv + 1, argv + argc), args, error))
	{
		std::fprintf (stderr, "ombrel-duck: %s\nTry 'ombrel-duck --help'.\n", error.c_str ());
		return 2;
	}
	if (args.help)
	{
		std::fputs (duckUsage (), stdout);
		return 0;
	}
	if (args.version)
	{
		std::printf ("ombrel-duck %s\n", OMBREL_VERSION);
		return 0;
	}

	// The settings first: a bad one ends it before anything is made in PipeWire.
	std::unique_ptr<EmbeddedEffect> effect (EmbeddedEffect::create (48000, 8192));
	if (!effect)
	{
		std::fprintf (stderr, "ombrel-duck: the effect cannot be set up\n");
		return 1;
	}
	const std::string remembered = rememberedSettingsPath (args.name);
	std::string warning;
	if (!setUpEffect (*effect, args, error, remembered, &warning))
	{
		std::fprintf (stderr, "ombrel-duck: %s\n", error.c_str ());
		return 1;
	}
	if (!warning.empty ())
		std::fprintf (stderr, "ombrel-duck: %s\n", warning.c_str ());
	if (args.list)
	{
		std::fputs (parameterListing (effect->plugin ()).c_str (), stdout);
		return 0;
	}

	DuckClient client (args, std::move (effect), remembered);
	return client.run ();
}
