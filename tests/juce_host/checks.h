// SPDX-License-Identifier: GPL-3.0-or-later
// The groups of checks that one host run makes; each takes the scanned effect and reports.
#pragma once

#include "loaded_plugin.h"
#include "report.h"

namespace OmbrelJuceHost {

/** What the editor check expects of the plug-in. */
enum class EditorExpectation
{
	any,      // report whether there is an editor; open it when there is
	required, // an editor must open, show and close
	absent    // the plug-in must answer that it has no editor
};

void runParameterChecks (ScannedPlugin& scanned, Report& report);
void runAudioChecks (ScannedPlugin& scanned, Report& report);
void runStateChecks (ScannedPlugin& scanned, Report& report);
/** Loads a .vstpreset file into a fresh instance and checks the display texts of expected
    ("Name=Text" each). */
void runPresetCheck (ScannedPlugin& scanned, const juce::File& preset, const juce::StringArray& expected,
                     Report& report);
void runEditorChecks (ScannedPlugin& scanned, EditorExpectation expectation, const juce::File& screenshot,
                      Report& report);

} // namespace OmbrelJuceHost
