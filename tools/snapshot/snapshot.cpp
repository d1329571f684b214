// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-snapshot: renders the editor face, texts included, into a PNG file, with
// parameters and meter readouts taken from the command line.
#include "duck_hint.h"
#include "editor_core.h"
#include "plugin.h"
#include "png_file.h"
#include "ombrel_version.h"
#include "snapshot_args.h"
#include "param_settings.h"
#include "text_renderer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Draws the effect's editor face without a host and saves it as an image. main() parses the
// arguments, creates the effect, and applies settings, hint and meters before EditorCore renders,
// since the picture shows the state at that moment. Rendering fills the canvas and gathers the
// texts, which TextRenderer then draws on top before the PNG is written. The exit code is 2 for a
// bad command line, 1 for a later failure and 0 otherwise.
int fail (const std::string& message)
{
	std::fprintf (stderr, "ombrel-snapshot: %s\n", message.c_str ());
	return 1;
}

/** Owns one reference to an initialized effect. */
struct PluginRef
{
	PluginRef () : plugin (new Ombrel::Plugin ()) { plugin->initialize (nullptr); }
	~PluginRef ()
	{
		// Pairs with initialize and must come before release, which gives up the reference that
		// new created.
		plugin->terminate ();
		plugin->release ();
	}
	PluginRef (const PluginRef&) = delete;
	PluginRef& operator= (const PluginRef&) = delete;

	Ombrel::Plugin* plugin;
};

} // namespace

int main (int argc, char** argv)
{
	using namespace Ombrel;

	SnapshotArgs args;
	std::string error;
	if (!parseSnapshotArgs (std::vector<std::string> (argv + 1, argv + argc), args, error))
	{
		std::fprintf (stderr, "ombrel-snapshot: %s\nTry 'ombrel-snapshot --help'.\n", error.c_str ());
		return 2;
	}
	if (args.help)
	{
		std::fputs (snapshotUsage (), stdout);
		return 0;
	}
	if (args.version)
	{
		std::printf ("ombrel-snapshot %s\n", OMBREL_VERSION);
		return 0;
	}

	// Created after the help and version exits, which need no effect. Its destructor cleans up on
	// every later return from main.
	PluginRef ref;
	Plugin& plugin = *ref.plugin;
	if (args.list)
	{
		std::fputs (listParams (plugin).c_str (), stdout);
		// With --out as well, the list is printed and the face is still rendered.
		if (args.outPath.empty ())
			return 0;
	}

	for (const SnapshotArgs::Setting& setting : args.settings)
	{
		// Applied in the order given, so the last of two values for one parameter holds. A bad one
		// ends the program before any image is written.
		if (!applySetting (plugin, setting.name, setting.value, error))
			return fail (error);
	}
	if (args.hint == SnapshotArgs::Hint::host)
		plugin.duckHint = duckHintForHost (args.hintName);
	else if (args.hint == SnapshotArgs::Hint::source)
		plugin.duckHint = duckHintForSource (args.hintName);
	if (args.hasMeters)
	{
		plugin.meterL.store (args.meterL);
		plugin.meterR.store (args.meterR);
		plugin.duckMeter.store (args.duckMeter);
	}

	Canvas canvas; // sized by render for the factor
	std::vector<TextCmd> texts;
	EditorCore core (&plugin);
	core.render (canvas, texts, args.scale);

	TextRenderer renderer;
	// Stops here so that a face without its texts is never saved.
	if (!renderer.isReady ())
		return fail ("no font found for the texts (is fontconfig set up, with a sans font installed?)");
	renderer.draw (canvas, texts, args.scale);

	if (!writePng (args.outPath, canvas, error))
		return fail (error);
	return 0;
}
