// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_args.h"

#include <cerrno>
#include <cstdlib>

namespace Ombrel {

namespace {

bool parseInt (const std::string& text, long lo, long hi, int& out)
{
	if (text.empty ())
		return false;
	char* end = nullptr;
	errno = 0;
	const long v = std::strtol (text.c_str (), &end, 10);
	if (errno != 0 || *end != 0 || v < lo || v > hi)
		return false;
	out = static_cast<int> (v);
	return true;
}

} // namespace

const char* renderUsage ()
{
	return "Usage: ombrel-render [options] -o OUT INPUT...\n"
	       "       ombrel-render [options] (--list | --save-preset FILE | --face PNG | --preset-folder)\n"
	       "\n"
	       "Puts audio files through the Ombrel VST 3 effect, loaded from its bundle as a host\n"
	       "loads it. Each input gets its own effect instance; files are rendered in parallel.\n"
	       "Inputs: WAV, AIFF, FLAC (anything libsndfile reads), mono or stereo.\n"
	       "\n"
	       "  -o, --output PATH      folder for the outputs, named as the inputs (created when\n"
	       "                         missing); with one input also a file name ending in .wav,\n"
	       "                         .aif, .aiff or .flac. Outputs keep the file type of their\n"
	       "                         input (WAV, AIFF, FLAC).\n"
	       "  --set NAME=VALUE       sets a parameter by its title (or ID) in its display units,\n"
	       "                         read by the effect itself: --set Gain=-6 --set Pan=30R\n"
	       "                         --set \"Duck Amount=-20\" --set Mono=On. Repeatable; applied\n"
	       "                         after --preset. Values hold from the first sample on.\n"
	       "  --preset FILE          loads a .vstpreset first (a bare name is also looked up in\n"
	       "                         the per-user preset folder, then in the factory preset\n"
	       "                         folders: PREFIX/share/vst3/presets/Harvoy/Ombrel beside\n"
	       "                         this program, /usr/share/..., /usr/local/share/...)\n"
	       "  --save-preset FILE     writes the resulting settings as a .vstpreset\n"
	       "  --list                 prints every parameter: range, default and current value\n"
	       "  --preset-folder        prints the per-user preset folder of the plug-in\n"
	       "  --sidechain FILE       feeds the ducker: mono or stereo at the inputs' sample rate,\n"
	       "                         padded with silence or cut to each input's length\n"
	       "  --plugin PATH          the Ombrel.vst3 bundle (default: the one built or installed\n"
	       "                         with this program: build/<preset>/Ombrel.vst3 or\n"
	       "                         PREFIX/lib/vst3/Ombrel.vst3; else ~/.vst3/Ombrel.vst3)\n"
	       "  --block N              samples per processing block, 1 to 8192 (default 512)\n"
	       "  --double               processes 64-bit samples (default 32-bit)\n"
	       "  --bits 16|24           integer output, clipped at full scale, with dither off\n"
	       "                         (default: 32-bit float output)\n"
	       "  --jobs N               threads at work (default: one per core): files rendered at\n"
	       "                         once; with fewer files than that, each file's effect runs\n"
	       "                         on a thread of its own beside its file work\n"
	       "  --face PNG             the editor face at the end: settings and meters (one input)\n"
	       "  --levels CSV           every 10 ms: time, input and output peak in dBFS (floor\n"
	       "                         -120) and the ducking in dB (one input). The ducking is\n"
	       "                         measured against a second instance with the ducker off;\n"
	       "                         where the input is silent the last value carries on.\n"
	       "  --version              prints the version\n"
	       "  -h, --help             this text\n"
	       "\n"
	       "A progress bar goes to standard error when it is a terminal and the work takes more\n"
	       "than about two seconds; a summary goes to standard output. Exit status 0 when every\n"
	       "file was rendered, 1 on an error (no partial output is left), 2 on a usage error.\n";
}

bool parseRenderArgs (const std::vector<std::string>& args, RenderArgs& out, std::string& error)
{
	out = RenderArgs {};
	bool optionsEnded = false;
	for (size_t i = 0; i < args.size (); ++i)
	{
		std::string arg = args[i];
		if (optionsEnded || arg.empty () || arg[0] != '-' || arg == "-")
		{
			out.inputs.push_back (arg);
			continue;
		}
		if (arg == "--")
		{
			optionsEnded = true;
			continue;
		}
		// --name=value as well as --name value.
		std::string inlineValue;
		bool hasInline = false;
		const size_t eq = arg.find ('=');
		if (arg.rfind ("--", 0) == 0 && eq != std::string::npos)
		{
			inlineValue = arg.substr (eq + 1);
			arg.resize (eq);
			hasInline = true;
		}
		auto value = [&] (std::string& into) {
			if (hasInline)
			{
				into = inlineValue;
				return true;
			}
			if (i + 1 >= args.size ())
			{
				error = "option " + arg + " needs a value";
				return false;
			}
			into = args[++i];
			return true;
		};
		auto flag = [&] (bool& into) {
			if (hasInline)
			{
				error = "option " + arg + " takes no value";
				return false;
			}
			into = true;
			return true;
		};

		std::string text;
		if (arg == "-h" || arg == "--help")
		{
			if (!flag (out.help))
				return false;
		}
		else if (arg == "--version")
		{
			if (!flag (out.version))
				return false;
		}
		else if (arg == "-o" || arg == "--output")
		{
			if (!value (out.output))
				return false;
		}
		else if (arg == "--plugin")
		{
			if (!value (out.plugin))
				return false;
		}
		else if (arg == "--sidechain")
		{
			if (!value (out.sidechain))
				return false;
		}
		else if (arg == "--preset")
		{
			if (!value (out.preset))
				return false;
		}
		else if (arg == "--save-preset")
		{
			if (!value (out.savePreset))
				return false;
		}
		else if (arg == "--face")
		{
			if (!value (out.face))
				return false;
		}
		else if (arg == "--levels")
		{
			if (!value (out.levels))
				return false;
		}
		else if (arg == "--set")
		{
			if (!value (text))
				return false;
			const size_t sep = text.find ('=');
			if (sep == std::string::npos || sep == 0)
			{
				error = "--set '" + text + "': expected NAME=VALUE, such as --set Gain=-6";
				return false;
			}
			out.settings.push_back ({"--set '" + text + "'", text.substr (0, sep), text.substr (sep + 1)});
		}
		else if (arg == "--block")
		{
			if (!value (text))
				return false;
			if (!parseInt (text, 1, 8192, out.blockSize))
			{
				error = "--block '" + text + "': expected a whole number from 1 to 8192";
				return false;
			}
		}
		else if (arg == "--bits")
		{
			if (!value (text))
				return false;
			if (text != "16" && text != "24")
			{
				error = "--bits '" + text + "': expected 16 or 24 (32-bit float is the default)";
				return false;
			}
			out.bits = text == "16" ? 16 : 24;
		}
		else if (arg == "--jobs" || arg == "-j")
		{
			if (!value (text))
				return false;
			if (!parseInt (text, 1, 1024, out.jobs))
			{
				error = "--jobs '" + text + "': expected a whole number from 1 to 1024";
				return false;
			}
		}
		else if (arg == "--double")
		{
			if (!flag (out.doublePrecision))
				return false;
		}
		else if (arg == "--list")
		{
			if (!flag (out.list))
				return false;
		}
		else if (arg == "--preset-folder")
		{
			if (!flag (out.presetFolder))
				return false;
		}
		else
		{
			error = "unknown option " + arg;
			return false;
		}
	}
	return true;
}

} // namespace Ombrel
