// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_args.h"

#include "option_reader.h"

namespace Ombrel {

// Holds the help text and turns the command line into a DuckArgs. The parser walks the arguments
// through an OptionReader, which yields one option at a time and fetches the value where an option
// takes one; each option name leads to the field it fills. The first error ends the walk with a
// message, which the program prints before it ends with status 2. Nothing is checked here against
// the effect or PipeWire, so a wrong parameter title or node name only shows up later.
const char* duckUsage ()
{
	// One literal in adjoining pieces, so each line needs its own \n and quotes need escaping. The
	// defaults named here are plain text: a change to DuckArgs or to the parser has to be repeated
	// by hand.
	return "Usage: ombrel-duck [options]\n"
	       "\n"
	       "Ducks music under the microphone, live, on a PipeWire desktop. It makes an output\n"
	       "device, \"Ombrel Ducker\", that applications play into; what they play goes through\n"
	       "the Ombrel effect, whose ducker listens to the microphone, and on to the speakers.\n"
	       "The microphone reaches the ducker alone, never the speakers.\n"
	       "\n"
	       "  --mic NODE             the microphone: a PipeWire node name or id (default: the\n"
	       "                         default source, followed when it changes)\n"
	       "  --to NODE              the speakers: a node name or id (default: the default sink,\n"
	       "                         followed when it changes)\n"
	       "  --name NAME            the output device's node name (default: ombrel-duck)\n"
	       "  --set NAME=VALUE       sets a parameter by its title (or ID) in its display units,\n"
	       "                         read by the effect itself: --set \"Duck Amount=-20\"\n"
	       "                         --set Gain=-3 --set Width=80. Repeatable; applied after\n"
	       "                         --preset. Every parameter acts on the music.\n"
	       "  --preset FILE          loads a .vstpreset first (a bare name is also looked up in\n"
	       "                         the per-user preset folder, then in the factory preset\n"
	       "                         folders: PREFIX/share/vst3/presets/Harvoy/Ombrel beside\n"
	       "                         this program, /usr/share/..., /usr/local/share/...).\n"
	       "                         Without --preset and --set: the factory preset\n"
	       "                         \"Voice-over Ducking\".\n"
	       "  --list                 prints every parameter: range, default and current value,\n"
	       "                         and ends\n"
	       "  --meter                keeps a status line on the terminal: the microphone's\n"
	       "                         level, the ducking depth and the output peaks\n"
	       "  --window               shows the effect's face in a window, \"Ombrel Ducker\": its\n"
	       "                         meters move with the live audio, and its knobs change the\n"
	       "                         running ducker at once. When a ducker of that --name runs\n"
	       "                         already (the systemd service), it opens that one's face\n"
	       "                         instead; closing it leaves that ducker running. Closing\n"
	       "                         the window of its own ducker ends it as SIGTERM does.\n"
	       "  --version              prints the version\n"
	       "  -h, --help             this text\n"
	       "\n"
	       "The settings are remembered in $XDG_CONFIG_HOME/ombrel/NAME.vstpreset (by default\n"
	       "~/.config/ombrel/ombrel-duck.vstpreset) and taken at the next start without\n"
	       "--preset and --set; --preset and --set become the remembered settings. While it\n"
	       "runs, its effect node (NAME.effect) offers the parameters as PipeWire Props, by\n"
	       "title in the units of --set:\n"
	       "  pw-cli set-param ombrel-duck.effect Props '{ params = [ \"Duck Threshold\" -45 ] }'\n"
	       "\n"
	       "With --mic and --to it links itself to them, with or without a session manager;\n"
	       "when one of them goes away it waits for it to come back. SIGINT and SIGTERM remove\n"
	       "its nodes and end it with status 0. Exit status 1 on an error (PipeWire not\n"
	       "running, an unknown node), 2 on a usage error.\n"
	       "\n"
	       "Started at every login by its systemd user unit:\n"
	       "  systemctl --user enable --now ombrel-duck\n";
}

bool parseDuckArgs (const std::vector<std::string>& args, DuckArgs& out, std::string& error)
{
	// Whatever the caller had in out is dropped, so options not given hold their defaults. After
	// an error out holds the options read up to that point.
	out = DuckArgs {};
	OptionReader reader (args);
	while (reader.next ())
	{
		const std::string& arg = reader.name ();
		// Both helpers write straight into the field and pass on the reader's verdict; the reader
		// fills error when it returns false.
		auto value = [&] (std::string& into) { return reader.value (into, error, false); };
		auto flag = [&] (bool& into) { return reader.flag (into, error); };

		bool ok = true;
		// Help, version and list are only noted, and parsing goes on: in \"--help --bogus\" the
		// unknown option still makes the whole call fail, and no help is printed. The order in
		// which they take effect is the caller's.
		if (arg == "-h" || arg == "--help")
			ok = flag (out.help);
		else if (arg == "--version")
			ok = flag (out.version);
		else if (arg == "--list")
			ok = flag (out.list);
		else if (arg == "--meter")
			ok = flag (out.meter);
		else if (arg == "--window")
			ok = flag (out.window);
		else if (arg == "--mic")
			ok = value (out.mic);
		else if (arg == "--to")
			ok = value (out.to);
		else if (arg == "--name")
			ok = value (out.name);
		else if (arg == "--preset")
			ok = value (out.preset);
		else if (arg == "--set")
			ok = reader.setting (out.settings, "\"Duck Amount=-20\"", error, false);
		else if (arg.empty () || arg[0] != '-')
		{
			// The empty test has to come first, because arg[0] tells nothing about an empty
			// argument. \"foo\" and \"\" end here, since there are no positional arguments, while
			// \"--foo\" goes on to the unknown option below.
			error = "unexpected argument '" + arg + "'";
			return false;
		}
		else
		{
			error = "unknown option " + arg;
			return false;
		}
		// Reached by a known option whose value or form the reader refused; error already has its
		// text.
		if (!ok)
			return false;
	}
	return true;
}

} // namespace Ombrel
