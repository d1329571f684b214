// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the effect in its bundle, creating instances of it, and setting its parameters
// the way a host's generic editor does: by name and by text.
#pragma once

#include "report.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace OmbrelJuceHost {

/** The bundle's one effect as the host's scanner describes it. */
struct ScannedPlugin
{
	juce::VST3PluginFormat format;
	juce::PluginDescription description;
	bool found = false;

	/** A new instance prepared for nothing yet; null (and a failed check) when creation fails. */
	std::unique_ptr<juce::AudioPluginInstance> create (Report& report, double sampleRate = 48000.0,
	                                                   int blockSize = 512);
};

/** Scans the bundle folder (or module file) at path and keeps what it found. */
void scanBundle (ScannedPlugin& scanned, const juce::String& path, Report& report);

/** The parameter with this name, or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

/** Sets a parameter from text through the plug-in's own parsing, as a host's text field does.
    False when there is no such parameter. */
bool setByText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text);

/** The parameter's current display text; empty when there is no such parameter. */
juce::String textOf (juce::AudioPluginInstance& plugin, const juce::String& name);

/** Every parameter back to its default value. */
void resetToDefaults (juce::AudioPluginInstance& plugin);

} // namespace OmbrelJuceHost
