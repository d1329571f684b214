// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-juce-host: a console VST 3 host on JUCE 7 that loads a bundle and checks it as a
// real host would. It runs as a JUCE application, so that JUCE's message loop and its X
// error handling are in place when the editor opens.
//
//   ombrel-juce-host <bundle.vst3> [--checks scan,parameters,audio,state,editor]
//                    [--editor any|required|absent] [--screenshot <file.png>]
//                    [--preset <file.vstpreset> [--expect Name=Text]...]
//
// Prints one line per check and "N passed, N failed"; exits 1 when a check failed, 2 on
// bad arguments.
#include "checks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace OmbrelJuceHost {

namespace {

struct Options
{
	juce::String bundle;
	juce::StringArray checks {"scan", "parameters", "audio", "state", "editor"};
	EditorExpectation editor = EditorExpectation::any;
	juce::File screenshot;
	juce::File preset;
	juce::StringArray expected; // "Name=Text" that the preset must show
};

bool parse (const juce::StringArray& args, Options& options, juce::String& error)
{
	for (int i = 0; i < args.size (); ++i)
	{
		const juce::String& arg = args[i];
		const bool hasValue = i + 1 < args.size ();
		if (arg == "--checks" && hasValue)
		{
			options.checks = juce::StringArray::fromTokens (args[++i], ",", "");
			for (const auto& check : options.checks)
				if (!juce::StringArray {"scan", "parameters", "audio", "state", "editor"}.contains (check))
				{
					error = "unknown check '" + check + "'";
					return false;
				}
		}
		else if (arg == "--editor" && hasValue)
		{
			const juce::String value = args[++i];
			if (value == "any")
				options.editor = EditorExpectation::any;
			else if (value == "required")
				options.editor = EditorExpectation::required;
			else if (value == "absent")
				options.editor = EditorExpectation::absent;
			else
			{
				error = "--editor takes any, required or absent";
				return false;
			}
		}
		else if (arg == "--preset" && hasValue)
			options.preset = juce::File::getCurrentWorkingDirectory ().getChildFile (args[++i]);
		else if (arg == "--expect" && hasValue && args[i + 1].contains ("="))
			options.expected.add (args[++i]);
		else if (arg == "--screenshot" && hasValue)
			options.screenshot = juce::File::getCurrentWorkingDirectory ().getChildFile (args[++i]);
		else if (!arg.startsWith ("--") && options.bundle.isEmpty ())
			options.bundle = juce::File::getCurrentWorkingDirectory ().getChildFile (arg).getFullPathName ();
		else
		{
			error = "unexpected argument '" + arg + "'";
			return false;
		}
	}
	if (options.bundle.isEmpty ())
		error = "no bundle given";
	return error.isEmpty ();
}

int runChecks (const Options& options)
{
	Report report;
	ScannedPlugin scanned;
	scanBundle (scanned, options.bundle, report);
	if (scanned.found)
	{
		if (options.checks.contains ("parameters"))
			runParameterChecks (scanned, report);
		if (options.checks.contains ("audio"))
			runAudioChecks (scanned, report);
		if (options.checks.contains ("state"))
			runStateChecks (scanned, report);
		if (options.checks.contains ("editor"))
			runEditorChecks (scanned, options.editor, options.screenshot, report);
		if (options.preset != juce::File ())
			runPresetCheck (scanned, options.preset, options.expected, report);
	}
	report.printSummary ();
	return report.failed () == 0 ? 0 : 1;
}

} // namespace

class Application : public juce::JUCEApplication
{
public:
	const juce::String getApplicationName () override { return "ombrel-juce-host"; }
	const juce::String getApplicationVersion () override { return "1.0.0"; }
	// Several test runs share the machine.
	bool moreThanOneInstanceAllowed () override { return true; }

	void initialise (const juce::String&) override
	{
		Options options;
		juce::String error;
		if (!parse (getCommandLineParameterArray (), options, error))
		{
			std::fprintf (stderr, "ombrel-juce-host: %s\nusage: ombrel-juce-host <bundle.vst3> "
			                      "[--checks scan,parameters,audio,state,editor] [--editor any|required|absent] "
			                      "[--screenshot <file.png>] [--preset <file.vstpreset> [--expect Name=Text]...]\n",
			              error.toRawUTF8 ());
			setApplicationReturnValue (2);
			quit ();
			return;
		}
		// The checks run the message loop themselves while an editor is open. They do so from
		// here rather than from inside a posted message: JUCE 7's Linux loop keeps one list
		// of the callbacks it is running, which a loop nested in such a callback overwrites,
		// and the outer loop may then miss the quit message and sleep forever.
		setApplicationReturnValue (runChecks (options));
		quit ();
	}

	void shutdown () override {}
};

} // namespace OmbrelJuceHost

START_JUCE_APPLICATION (OmbrelJuceHost::Application)
