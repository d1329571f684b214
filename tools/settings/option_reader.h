// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a command line that every program reads alike: options as "--name value" or
// "--name=value", flags that take no value, and "--set NAME=VALUE" settings.
#pragma once

#include <string>
#include <vector>

namespace Ombrel {

/** One --set NAME=VALUE, as given. */
struct SettingArg
{
	std::string option; // as given, for messages
	std::string name;   // parameter title or ID
	std::string value;  // in the parameter's display units
};

/** Steps through the arguments after the program name. Each step gives the argument's
    name (an option without its "=value", or a plain argument); value() and flag() then
    take what the option needs, with a one-line message on a misuse. */
class OptionReader
{
public:
	explicit OptionReader (const std::vector<std::string>& args) : args (args) {}

	/** Moves to the next argument; false after the last. */
	bool next ();

	/** The current argument, an option without its inline value. */
	const std::string& name () const { return current; }

	/** Whether the current argument is an option: it starts with '-', is not "-" alone,
	    and no "--" came before it (when endsOptions is on, "--" itself is skipped). */
	bool isOption () const { return option; }

	/** The option's value: after '=' or the next argument. allowEmpty false refuses "". */
	bool value (std::string& into, std::string& error, bool allowEmpty = true);

	/** Whether the option came as --name=value. */
	bool hasInlineValue () const { return hasInline; }

	/** The argument after the current one, without moving; false when there is none. */
	bool peek (std::string& into) const
	{
		if (index + 1 >= args.size ())
			return false;
		into = args[index + 1];
		return true;
	}

	/** A flag: sets into, refuses an inline value. */
	bool flag (bool& into, std::string& error);

	/** Reads "--set" and its NAME=VALUE into settings; example is shown on a bad one. */
	bool setting (std::vector<SettingArg>& settings, const char* example, std::string& error,
	              bool allowEmpty = true);

	/** Makes "--" end the options: what follows is read as plain arguments. */
	void endOptionsAtDoubleDash () { doubleDashEnds = true; }

private:
	const std::vector<std::string>& args;
	size_t index = 0;
	bool started = false;
	bool doubleDashEnds = false;
	bool optionsEnded = false;
	std::string current;
	std::string inlineValue;
	bool hasInline = false;
	bool option = false;
};

} // namespace Ombrel
