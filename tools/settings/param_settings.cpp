// SPDX-License-Identifier: GPL-3.0-or-later
#include "param_settings.h"

#include <cctype>
#include <cstdio>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

/** Lower-case ASCII without spaces: the form in which names are compared. */
std::string folded (const std::string& s)
{
	std::string out;
	for (char c : s)
	{
		// The cast to unsigned char is needed because tolower is undefined for negative values,
		// which bytes above 127 can be as plain char.
		if (c != ' ')
			out += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
	}
	return out;
}

// Turns UTF-16 text into ASCII, with one '?' for each unit from 0x80 up. The bound of 128 is the
// size of a String128, so text without a terminator cannot lead past the array.
std::string narrow (const TChar* s)
{
	std::string out;
	for (int i = 0; i < 128 && s[i] != 0; ++i)
		out += s[i] < 0x80 ? static_cast<char> (s[i]) : '?';
	return out;
}

std::string paramText (IEditController& plugin, ParamID id, ParamValue value)
{
	// Zeroed first, so a call that writes nothing gives an empty string.
	String128 text {};
	plugin.getParamStringByValue (id, value, text);
	return narrow (text);
}

// The controller lists parameters by position, not by ID, so this scans them all. info is
// overwritten on the way and belongs to id only when the result is true.
bool infoOf (IEditController& plugin, int id, ParameterInfo& info)
{
	for (int32 i = 0; i < plugin.getParameterCount (); ++i)
	{
		if (plugin.getParameterInfo (i, info) == kResultOk && static_cast<int> (info.id) == id)
			return true;
	}
	return false;
}

std::string knownNames (IEditController& plugin)
{
	std::string names;
	ParameterInfo info {};
	for (int32 i = 0; i < plugin.getParameterCount (); ++i)
	{
		// A parameter whose info cannot be read is left out of the message rather than ending the
		// list.
		if (plugin.getParameterInfo (i, info) != kResultOk)
			continue;
		names += names.empty () ? "" : ", ";
		names += narrow (info.title);
	}
	return names;
}

/** Pads line with spaces to width, or adds one space when it is already that long. */
void pad (std::string& line, size_t width)
{
	line.resize (line.size () < width ? width : line.size () + 1, ' ');
}

} // namespace

int findParam (IEditController& plugin, const std::string& name)
{
	const std::string wanted = folded (name);
	// Covers a name made only of spaces too, which would otherwise match an empty title.
	if (wanted.empty ())
		return -1;

	ParameterInfo info {};
	// Digits alone are always taken as an ID and never compared with titles.
	if (wanted.find_first_not_of ("0123456789") == std::string::npos)
	{
		// Checked before stoi, which throws on a number too large for int. "0012" passes and means
		// ID 12; "12345" is refused.
		if (wanted.size () > 4)
			return -1;
		const int id = std::stoi (wanted);
		return infoOf (plugin, id, info) ? id : -1;
	}
	for (int32 i = 0; i < plugin.getParameterCount (); ++i)
	{
		// Both sides are folded, so "duckamount" matches the title "Duck Amount". When two titles
		// fold alike, the first in the controller's order wins.
		if (plugin.getParameterInfo (i, info) == kResultOk && folded (narrow (info.title)) == wanted)
			return static_cast<int> (info.id);
	}
	return -1;
}

bool applySetting (IEditController& plugin, const std::string& name, const std::string& text,
                   std::string& error)
{
	const int id = findParam (plugin, name);
	ParameterInfo info {};
	// The second lookup fills info, whose title and stepCount are needed below.
	if (id < 0 || !infoOf (plugin, id, info))
	{
		error = "unknown parameter '" + name + "' (parameters: " + knownNames (plugin) + ")";
		return false;
	}
	const std::string title = narrow (info.title);

	ParamValue value = 0;
	const std::string word = folded (text);
	// A stepCount of 1 marks a two-state parameter in VST 3. These words are handled here, so they
	// work whatever the effect's own parser accepts; other text, such as "1", still goes to that
	// parser.
	if (info.stepCount == 1 && (word == "on" || word == "off"))
	{
		value = word == "on" ? 1.0 : 0.0;
	}
	else
	{
		String128 wide {};
		size_t i = 0;
		// Stops at 127 characters to leave the last slot for the terminator; longer text is cut.
		for (; i < text.size () && i < 127; ++i)
			wide[i] = static_cast<TChar> (static_cast<unsigned char> (text[i]));
		wide[i] = 0;
		// On success value is normalized (0 to 1), which is the form setParamNormalized takes.
		if (text.empty () || plugin.getParamValueByString (static_cast<ParamID> (id), wide, value) != kResultOk)
		{
			error = "cannot read '" + text + "' as a value of " + title +
			        (info.stepCount == 1 ? " (use On or Off)" : "");
			return false;
		}
	}
	if (plugin.setParamNormalized (static_cast<ParamID> (id), value) != kResultOk)
	{
		error = "the effect refused the value '" + text + "' for " + title;
		return false;
	}
	return true;
}

std::string listParams (IEditController& plugin)
{
	std::string out;
	ParameterInfo info {};
	for (int32 i = 0; i < plugin.getParameterCount (); ++i)
	{
		if (plugin.getParameterInfo (i, info) != kResultOk)
			continue;
		String128 shown {};
		plugin.getParamStringByValue (info.id, info.defaultNormalizedValue, shown);
		std::string line = std::to_string (info.id);
		// Titles start at column 4 and defaults at column 20: the ID "7" gets three spaces. A
		// longer entry pushes the rest right but keeps one space between.
		pad (line, 4);
		line += narrow (info.title);
		pad (line, 20);
		line += narrow (shown);
		const std::string units = narrow (info.units);
		if (!units.empty ())
			line += " " + units;
		out += line + (info.stepCount == 1 ? "   (On/Off)\n" : "\n");
	}
	return out;
}

std::string parameterListing (IEditController& plugin)
{
	std::string out;
	char line[256];
	std::snprintf (line, sizeof (line), "%-3s %-15s %-22s %-12s %s\n", "ID", "Title", "Range", "Default", "Current");
	out += line;
	for (int32 i = 0; i < plugin.getParameterCount (); ++i)
	{
		ParameterInfo info {};
		if (plugin.getParameterInfo (i, info) != kResultOk)
			continue;
		std::string units = narrow (info.units);
		// Carries its own leading space, so a parameter without units gets no trailing blank.
		const std::string suffix = units.empty () ? "" : " " + units;
		// The ends of the range are the effect's own texts for normalized 0 and 1. Two-state
		// parameters show both states; others show the units once, after the upper end, as in "0
		// .. 100 %".
		const std::string range = info.stepCount == 1
		                              ? paramText (plugin, info.id, 0.0) + " / " + paramText (plugin, info.id, 1.0)
		                              : paramText (plugin, info.id, 0.0) + " .. " +
		                                    paramText (plugin, info.id, 1.0) + suffix;
		// The widths are minimums and must match the header line above; a longer text shifts the
		// columns after it.
		std::snprintf (line, sizeof (line), "%-3u %-15s %-22s %-12s %s\n", info.id, narrow (info.title).c_str (),
		               range.c_str (), (paramText (plugin, info.id, info.defaultNormalizedValue) + suffix).c_str (),
		               (paramText (plugin, info.id, plugin.getParamNormalized (info.id)) + suffix).c_str ());
		out += line;
	}
	return out;
}

} // namespace Ombrel
