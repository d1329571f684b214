// SPDX-License-Identifier: GPL-3.0-or-later
#include "option_reader.h"

namespace Ombrel {

// Walks the argument list by index. next() classifies the current argument and splits off an
// inline value; value(), flag() and setting() work on that state, so they need a next() that
// returned true. value() moves index onto the argument it takes, so the following next() starts
// after it.
bool OptionReader::next ()
{
	for (;;)
	{
		// The first call must stay at index 0, so only later calls advance.
		if (started)
			++index;
		started = true;
		if (index >= args.size ())
			return false;
		current = args[index];
		hasInline = false;
		inlineValue.clear ();
		if (doubleDashEnds && !optionsEnded && current == "--")
		{
			optionsEnded = true;
			continue;
		}
		option = !optionsEnded && current.size () > 1 && current[0] == '-';
		// --name=value as well as --name value.
		const size_t eq = current.find ('=');
		if (option && current.rfind ("--", 0) == 0 && eq != std::string::npos)
		{
			inlineValue = current.substr (eq + 1);
			current.resize (eq);
			hasInline = true;
		}
		return true;
	}
}

bool OptionReader::value (std::string& into, std::string& error, bool allowEmpty)
{
	// The next argument is taken even when it starts with a dash, so a negative number can be a
	// value.
	if (hasInline)
		into = inlineValue;
	else if (index + 1 < args.size ())
		into = args[++index];
	else
	{
		error = "option " + current + " needs a value";
		return false;
	}
	if (!allowEmpty && into.empty ())
	{
		error = "option " + current + " needs a value";
		return false;
	}
	return true;
}

bool OptionReader::flag (bool& into, std::string& error)
{
	if (hasInline)
	{
		error = "option " + current + " takes no value";
		return false;
	}
	into = true;
	return true;
}

bool OptionReader::setting (std::vector<SettingArg>& settings, const char* example, std::string& error,
                            bool allowEmpty)
{
	std::string text;
	if (!value (text, error, allowEmpty))
		return false;
	const size_t sep = text.find ('=');
	if (sep == std::string::npos || sep == 0)
	{
		error = "--set '" + text + "': expected NAME=VALUE, such as --set " + example;
		return false;
	}
	// Split at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
	settings.push_back ({"--set '" + text + "'", text.substr (0, sep), text.substr (sep + 1)});
	return true;
}

} // namespace Ombrel
