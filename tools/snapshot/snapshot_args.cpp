// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot_args.h"

#include "face_scale.h"

#include <charconv>
#include <cmath>

namespace Ombrel {

namespace {

/** A level in dB (a decimal number, or -inf for silence) as a linear factor. */
bool parseDb (const std::string& text, float& linear)
{
	double db = 0;
	const char* end = text.data () + text.size ();
	// from_chars reads the same in every locale.
	const auto result = std::from_chars (text.data (), end, db);
	// ptr must reach the end, so "-6dB" is refused. NaN and plus infinity are refused as well,
	// while "-inf" passes.
	if (text.empty () || result.ec != std::errc () || result.ptr != end || std::isnan (db) ||
	    db == HUGE_VAL)
		return false;
	// 0 dB gives 1, -20 dB gives 0.1, and -inf gives exactly 0.
	linear = static_cast<float> (std::pow (10.0, db / 20.0));
	return true;
}

/** A content scale factor from 1 to 4, written as a decimal number. */
bool parseScale (const std::string& text, double& scale)
{
	const char* end = text.data () + text.size ();
	const auto result = std::from_chars (text.data (), end, scale);
	// "1.5x" fails because ptr stops at the x, and NaN fails both range comparisons. scale may
	// already hold the refused number when the result is false, so callers must not use it then.
	return !text.empty () && result.ec == std::errc () && result.ptr == end && scale >= FaceScale::kMinFactor &&
	       scale <= FaceScale::kMaxFactor;
}

} // namespace

const char* snapshotUsage ()
{
	// The face's size, the ID range and the scale limits are written out by hand here, so a change
	// to any of them needs a change to this text.
	return "Usage: ombrel-snapshot --out FILE.png [--scale F] [--meters L R DUCK]\n"
	       "                      [--host NAME | --sidechain SOURCE] [NAME=VALUE ...]\n"
	       "       ombrel-snapshot --list | --help\n"
	       "\n"
	       "Renders the effect's editor face with its texts and writes it as a PNG.\n"
	       "\n"
	       "  --out FILE          the PNG to write\n"
	       "  --scale F           draws the face F times larger, as a view at that content\n"
	       "                      scale does (F from 1 to 4, fractions allowed: 1.5).\n"
	       "                      Default: 1, the face's own 560 x 346 pixels.\n"
	       "  --meters L R DUCK   meter readouts in dB: the left and right output peaks in dBFS\n"
	       "                      (0 = full scale, -inf = silence) and the ducker's gain\n"
	       "                      (0 = no ducking, -12 = 12 dB of reduction). Default: silent\n"
	       "                      meters, no ducking.\n"
	       "  --host NAME         the host the ducking hint names, as its IHostApplication\n"
	       "                      reports it (\"set the sidechain input in NAME\"). Default:\n"
	       "                      \"in your host\", as in a host that gives no name.\n"
	       "  --sidechain SOURCE  the hint says where the sidechain comes from instead\n"
	       "                      (\"sidechain: SOURCE\"), as ombrel-duck's window and\n"
	       "                      ombrel-render's face do.\n"
	       "  NAME=VALUE          sets a parameter before rendering. NAME is the parameter's ID\n"
	       "                      (0-11) or its title, case and spaces ignored (Gain, Pan,\n"
	       "                      \"Duck Amount\", DuckAmount, \"Swap L/R\"). VALUE is read by the\n"
	       "                      effect's own parsing in its display units: Gain=-6, Gain=-inf,\n"
	       "                      Pan=30R, Pan=C, Width=150, Glide=1250, DuckRelease=515;\n"
	       "                      on/off parameters take On or Off (or 1 and 0).\n"
	       "  --list              lists the parameters with their IDs and default values\n"
	       "  --version           prints the version\n"
	       "  --help              shows this text\n"
	       "\n"
	       "Example: ombrel-snapshot --out face.png Gain=-6 Pan=30R Bypass=On --meters -3 -8 -12\n";
}

// Goes through the arguments once, so options and settings may come in any order. The first
// mistake returns at once and leaves out partly filled. Parameter names and values are only split
// here; applySetting() checks them later.
bool parseSnapshotArgs (const std::vector<std::string>& args, SnapshotArgs& out, std::string& error)
{
	// Starts from the defaults, so nothing from an earlier use of the struct remains.
	out = SnapshotArgs ();
	for (size_t i = 0; i < args.size (); ++i)
	{
		const std::string& arg = args[i];
		if (arg == "--help" || arg == "-h")
		{
			out.help = true;
		}
		else if (arg == "--version")
		{
			out.version = true;
		}
		else if (arg == "--list")
		{
			out.list = true;
		}
		else if (arg == "--out")
		{
			// An empty name is refused here because an empty outPath stands for "not given" in the
			// check at the end.
			if (i + 1 >= args.size () || args[i + 1].empty ())
			{
				error = "--out needs a file name";
				return false;
			}
			out.outPath = args[++i];
		}
		else if (arg == "--scale")
		{
			// Looks at the next argument without moving; index advances only once the factor has
			// been accepted.
			if (i + 1 >= args.size () || !parseScale (args[i + 1], out.scale))
			{
				error = "--scale needs a factor from 1 to 4";
				return false;
			}
			++i;
		}
		else if (arg == "--host" || arg == "--sidechain")
		{
			if (i + 1 >= args.size () || args[i + 1].empty ())
			{
				error = arg + " needs a name";
				return false;
			}
			// unknownHost is the starting value and doubles as "no hint yet", so a second --host
			// is refused just like --host together with --sidechain.
			if (out.hint != SnapshotArgs::Hint::unknownHost)
			{
				error = "give either --host or --sidechain, once";
				return false;
			}
			out.hint = arg == "--host" ? SnapshotArgs::Hint::host : SnapshotArgs::Hint::source;
			out.hintName = args[++i];
		}
		else if (arg == "--meters")
		{
			// Three more arguments must exist: with --meters at index 4 the values are at 5, 6 and
			// 7, so at least 8 arguments are needed.
			if (i + 3 >= args.size ())
			{
				error = "--meters needs three values in dB: L R DUCK";
				return false;
			}
			// The order must match L R DUCK on the command line.
			float* targets[] = {&out.meterL, &out.meterR, &out.duckMeter};
			for (float* target : targets)
			{
				// Values are taken by position, so "-3" is not mistaken for an option. This leaves
				// i on the third value, and the outer loop steps past it.
				const std::string& value = args[++i];
				if (!parseDb (value, *target))
				{
					error = "--meters: '" + value + "' is not a level in dB";
					return false;
				}
			}
			out.hasMeters = true;
		}
		else if (!arg.empty () && arg[0] == '-') // no parameter name starts with a dash
		{
			error = "unknown option '" + arg + "'";
			return false;
		}
		else
		{
			const size_t equals = arg.find ('=');
			// A missing name, as in "=5", is refused here. "Gain=" passes with an empty value,
			// which applySetting() then refuses.
			if (equals == std::string::npos || equals == 0)
			{
				error = "'" + arg + "' is not NAME=VALUE";
				return false;
			}
			// Split at the first '=', so any later one stays in the value.
			out.settings.push_back ({arg.substr (0, equals), arg.substr (equals + 1)});
		}
	}
	// Checked after the loop, since --out may come last. --list alone needs no file, as it can end
	// after printing.
	if (!out.help && !out.version && !out.list && out.outPath.empty ())
	{
		error = "no output file: give --out FILE.png";
		return false;
	}
	return true;
}

} // namespace Ombrel
