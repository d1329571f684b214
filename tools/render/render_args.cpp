// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_args.h"

#include "option_reader.h"
#include "output_format.h"

#include <cerrno>
#include <cstdlib>

namespace Ombrel {

namespace {

// Turns the command line into RenderArgs and holds the help text. parseRenderArgs walks the
// arguments with an OptionReader, puts each value into the field of its option and stops at the
// first bad one with a reason in error. Numbers pass through parseInt or parseDouble, which accept
// the whole text or nothing and write their result only when it lies in range. Each option is
// checked by itself here; whether the options fit together is for main to decide.
bool parseInt (const std::string& text, long lo, long hi, int& out)
{
	if (text.empty ())
		return false;
	char* end = nullptr;
	// strtol reports overflow through errno but does not clear it on success, so a value left by
	// an earlier call would get a good number refused.
	errno = 0;
	const long v = std::strtol (text.c_str (), &end, 10);
	// "512x" stops at the x and is refused, as is a number too long for a long. The range is
	// tested while v is still a long, so the cast below loses nothing as long as lo and hi fit an
	// int.
	if (errno != 0 || *end != 0 || v < lo || v > hi)
		return false;
	out = static_cast<int> (v);
	return true;
}

// Tells the optional level of --mix from the argument after it. It asks only whether strtod reads
// to the end of the text, not whether the number is in range: "-6" and "40" count, "voice.wav"
// does not.
bool isNumber (const std::string& text)
{
	if (text.empty ())
		return false;
	char* end = nullptr;
	std::strtod (text.c_str (), &end);
	return *end == 0;
}

bool parseDouble (const std::string& text, double lo, double hi, double& out)
{
	// strtod turns an empty text into 0 with nothing left over, so without this test an empty
	// --true-peak would pass as 0 dBTP, the top of its range.
	if (text.empty ())
		return false;
	char* end = nullptr;
	errno = 0;
	const double v = std::strtod (text.c_str (), &end);
	// The range test is written as a negated "inside" because strtod also reads "nan", for which
	// every comparison is false; asking v < lo || v > hi would let it through.
	if (errno != 0 || *end != 0 || !(v >= lo && v <= hi))
		return false;
	out = v;
	return true;
}

} // namespace

// Returns a string literal, which the caller must not free. The ranges in the text are written
// again as numbers in parseRenderArgs, for example 8 to 320 for --bitrate, so a change to one
// needs the other.
const char* renderUsage ()
{
	return "Usage: ombrel-render [options] -o OUT INPUT...\n"
	       "       ombrel-render [options] (--list | --save-preset FILE | --face PNG | --preset-folder)\n"
	       "\n"
	       "Puts audio files through the Ombrel VST 3 effect, loaded from its bundle as a host\n"
	       "loads it. Each input gets its own effect instance; files are rendered in parallel.\n"
	       "Inputs: anything libsndfile reads (WAV, AIFF, FLAC, MP3, Ogg Opus and Vorbis, ...),\n"
	       "mono or stereo.\n"
	       "\n"
	       "  -o, --output PATH      folder for the outputs, named as the inputs (created when\n"
	       "                         missing); with one input also a file name ending in .wav,\n"
	       "                         .aif, .aiff, .flac, .mp3, .opus (Ogg Opus) or .ogg (Ogg\n"
	       "                         Vorbis), whose type the output takes. In a folder, outputs\n"
	       "                         keep the type of their input unless --format names one.\n"
	       "  --format TYPE          the outputs' type in a folder: wav, aiff, flac, mp3, opus\n"
	       "                         or ogg (the names take its extension)\n"
	       "  --bitrate KBPS         kbit/s of MP3 (default 128) and Opus (default 96) outputs,\n"
	       "                         8 to 320; Ogg Vorbis uses libsndfile's quality (~128)\n"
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
	       "  --sidechain FILE       feeds the ducker: mono or stereo, resampled to each input's\n"
	       "                         rate when it runs at another, padded with silence or cut\n"
	       "                         to each input's length\n"
	       "  --mix [DB]             adds the sidechain (the voice) to the output at DB (default\n"
	       "                         0, -60 to 24; a mono voice goes to both channels). The\n"
	       "                         output lasts as long as the longer of input and voice.\n"
	       "  --loudness LUFS        brings each output to this integrated loudness (-70 to -5,\n"
	       "                         -16 for podcasts) with one static gain after the effect and\n"
	       "                         the mix, held where the true peak would pass --true-peak\n"
	       "                         (the summary says how far short it fell; no limiter)\n"
	       "  --true-peak DBTP       the ceiling of --loudness, -20 to 0 (default -1); given, it\n"
	       "                         also shows the input's true peak in the summary (the\n"
	       "                         output's shows with --loudness)\n"
	       "  --rate HZ              resamples each output to HZ, 8000 to 384000 (libsoxr, very\n"
	       "                         high quality). Opus is written at 48000 Hz (or 8/12/16/24\n"
	       "                         kHz), MP3 at an MPEG rate up to 48000 Hz.\n"
	       "  --plugin PATH          the Ombrel.vst3 bundle (default: the one built or installed\n"
	       "                         with this program: build/<preset>/Ombrel.vst3 or\n"
	       "                         PREFIX/lib/vst3/Ombrel.vst3; else ~/.vst3/Ombrel.vst3)\n"
	       "  --block N              samples per processing block, 1 to 8192 (default 512)\n"
	       "  --double               processes 64-bit samples (default 32-bit)\n"
	       "  --bits 16|24           integer output, rounded to the nearest step with TPDF dither\n"
	       "                         (seeded: the same input gives the same bytes), clipped at\n"
	       "                         full scale (default: 32-bit float output)\n"
	       "  --dither tpdf|none     none: rounded without dither (default tpdf)\n"
	       "  --jobs N               threads at work (default: one per core): files rendered at\n"
	       "                         once; with fewer files than that, each file's effect runs\n"
	       "                         on a thread of its own beside its file work\n"
	       "  --face PNG             the editor face at the end: settings and meters (one input)\n"
	       "  --levels CSV           every 10 ms: time, input and output peak in dBFS (floor\n"
	       "                         -120), the ducking in dB and the output's short-term\n"
	       "                         loudness in LUFS (one input). The ducking is measured\n"
	       "                         against a second instance with the ducker off; where the\n"
	       "                         input is silent the last value carries on.\n"
	       "  -q, --quiet            no summary (and nothing measured only for it)\n"
	       "  --version              prints the version\n"
	       "  -h, --help             this text\n"
	       "\n"
	       "A progress bar goes to standard error when it is a terminal and the work takes more\n"
	       "than about two seconds; a summary goes to standard output: length, peaks, deepest\n"
	       "ducking, and the integrated loudness and loudness range (EBU R128, by libebur128)\n"
	       "of input and output. Peaks and ducking are the effect's, before --mix; loudness is\n"
	       "of the output as written (for MP3, Opus and Vorbis: before encoding). Exit status 0\n"
	       "when every file was rendered, 1 on an error (no partial output is left), 2 on a\n"
	       "usage error.\n";
}

// On false, out may be partly filled and must not be used; error then holds the reason. Inputs are
// collected in the order given, while a number given twice keeps the last value.
bool parseRenderArgs (const std::vector<std::string>& args, RenderArgs& out, std::string& error)
{
	// Starts from the defaults whatever the caller passed in, so that an option that is not given
	// has a known value.
	out = RenderArgs {};
	OptionReader reader (args);
	reader.endOptionsAtDoubleDash ();
	while (reader.next ())
	{
		const std::string& arg = reader.name ();
		// An argument that is no option is an input file. Inputs and options may be mixed freely,
		// and the order of the inputs becomes the order of the summary.
		if (!reader.isOption ())
		{
			out.inputs.push_back (arg);
			continue;
		}
		// Both helpers hand the reader's verdict to ok and let it write its reason to error, so
		// the branches need no message of their own for a missing or unwanted value.
		auto value = [&] (std::string& into) { return reader.value (into, error); };
		auto flag = [&] (bool& into) { return reader.flag (into, error); };

		// Made anew for each argument, so no branch can see the text of an earlier option.
		std::string text;
		bool ok = true;
		if (arg == "-h" || arg == "--help")
			ok = flag (out.help);
		else if (arg == "--version")
			ok = flag (out.version);
		else if (arg == "-o" || arg == "--output")
			ok = value (out.output);
		else if (arg == "--plugin")
			ok = value (out.plugin);
		else if (arg == "--sidechain")
			ok = value (out.sidechain);
		else if (arg == "--preset")
			ok = value (out.preset);
		else if (arg == "--save-preset")
			ok = value (out.savePreset);
		else if (arg == "--face")
			ok = value (out.face);
		else if (arg == "--levels")
			ok = value (out.levels);
		else if (arg == "--set")
			ok = reader.setting (out.settings, "Gain=-6", error);
		else if (arg == "--block")
		{
			ok = value (text);
			// ok is tested first so that the range message does not replace the reader's own
			// reason when there was no value to read. The other options with a checked value do
			// the same.
			if (ok && !parseInt (text, 1, 8192, out.blockSize))
			{
				error = "--block '" + text + "': expected a whole number from 1 to 8192";
				return false;
			}
		}
		else if (arg == "--bits")
		{
			ok = value (text);
			if (ok && text != "16" && text != "24")
			{
				error = "--bits '" + text + "': expected 16 or 24 (32-bit float is the default)";
				return false;
			}
			// Anything but 16 is 24 here, as other texts were refused above. When the value could
			// not be read, bits is set too, but the check of ok after the branches ends the
			// parsing.
			out.bits = text == "16" ? 16 : 24;
		}
		else if (arg == "--dither")
		{
			ok = value (text);
			if (ok && text != "tpdf" && text != "none")
			{
				error = "--dither '" + text + "': expected tpdf (the default) or none";
				return false;
			}
			out.dither = text != "none";
		}
		else if (arg == "--mix")
		{
			// The level is optional: taken when the next argument reads as a number.
			out.mix = true;
			// "--mix -6 in.wav" takes -6 as the level although it starts with a dash; "--mix
			// in.wav" leaves mixDb at its default and in.wav to be read as an input. "--mix 40" is
			// a number and so is refused as out of range, not taken for a file. A value attached
			// to the option itself is always treated as a level.
			if (reader.hasInlineValue () || (reader.peek (text) && isNumber (text)))
			{
				ok = value (text);
				if (ok && !parseDouble (text, -60.0, 24.0, out.mixDb))
				{
					error = "--mix '" + text + "': expected a level in dB from -60 to 24";
					return false;
				}
			}
		}
		else if (arg == "--loudness")
		{
			ok = value (text);
			if (ok && !parseDouble (text, -70.0, -5.0, out.loudness))
			{
				error = "--loudness '" + text + "': expected an integrated loudness in LUFS from -70 to -5";
				return false;
			}
			// A flag of its own, because each number in the range is a valid target and none is
			// left over to mean that the option was not given.
			out.hasLoudness = true;
		}
		else if (arg == "--true-peak")
		{
			ok = value (text);
			if (ok && !parseDouble (text, -20.0, 0.0, out.truePeak))
			{
				error = "--true-peak '" + text + "': expected a ceiling in dBTP from -20 to 0";
				return false;
			}
			// truePeak has a default, so only this flag tells a ceiling of -1 asked for by the
			// user from the one that applies by itself.
			out.hasTruePeak = true;
		}
		else if (arg == "--rate")
		{
			ok = value (text);
			// Only a whole number of Hz passes: "44100" does, while "44.1" stops at the point and
			// "44100Hz" at the H.
			if (ok && !parseInt (text, 8000, 384000, out.rate))
			{
				error = "--rate '" + text + "': expected a sample rate in Hz from 8000 to 384000";
				return false;
			}
		}
		else if (arg == "--format")
		{
			ok = value (text);
			// The names accepted come from knownFormatName, but the message here and the help text
			// list them again; a new type has to be added in all three places.
			if (ok && !knownFormatName (text))
			{
				error = "--format '" + text + "': expected wav, aiff, flac, mp3, opus or ogg";
				return false;
			}
			out.format = text;
		}
		else if (arg == "--bitrate")
		{
			ok = value (text);
			if (ok && !parseInt (text, 8, 320, out.bitrate))
			{
				error = "--bitrate '" + text + "': expected kbit/s from 8 to 320";
				return false;
			}
		}
		else if (arg == "--jobs" || arg == "-j")
		{
			ok = value (text);
			// The lower bound of 1 keeps 0 from being asked for, since main takes a count that is
			// not positive as one thread per core.
			if (ok && !parseInt (text, 1, 1024, out.jobs))
			{
				error = "--jobs '" + text + "': expected a whole number from 1 to 1024";
				return false;
			}
		}
		else if (arg == "--double")
			ok = flag (out.doublePrecision);
		else if (arg == "--list")
			ok = flag (out.list);
		else if (arg == "-q" || arg == "--quiet")
			ok = flag (out.quiet);
		else if (arg == "--preset-folder")
			ok = flag (out.presetFolder);
		else
		{
			// Refused and not skipped: the value after a mistyped option would otherwise be read
			// as an input file.
			error = "unknown option " + arg;
			return false;
		}
		// The common way out for the branches whose value or flag the reader turned down; error is
		// already filled then.
		if (!ok)
			return false;
	}
	return true;
}

} // namespace Ombrel
