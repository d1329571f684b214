// SPDX-License-Identifier: GPL-3.0-or-later
// A .vstpreset file loaded as a host's preset browser loads it (JUCE's VST 3 client
// extension), then the settings it should have made checked by their display texts.
#include "checks.h"

namespace OmbrelJuceHost {

namespace {

/** Loads preset data through the instance's VST 3 extension; false when it has none. */
struct PresetLoader : juce::ExtensionsVisitor
{
	explicit PresetLoader (const juce::MemoryBlock& data_) : data (data_) {}
	void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }

	const juce::MemoryBlock& data;
	bool loaded = false;
};

} // namespace

void runPresetCheck (ScannedPlugin& scanned, const juce::File& preset, const juce::StringArray& expected,
                     Report& report)
{
	auto plugin = scanned.create (report);
	if (!plugin)
		return;
	juce::MemoryBlock data;
	const bool read = preset.loadFileAsData (data);
	report.check (read, "preset: read " + preset.getFullPathName ().toStdString ());
	if (!read)
		return;
	PresetLoader loader (data);
	plugin->getExtensions (loader);
	report.check (loader.loaded, "preset: the host loads " + preset.getFileName ().toStdString ());

	// JUCE refreshes its copies of the parameter values at a project restore (or when a
	// plug-in reports changed values), not after a preset: read them as the project that
	// holds the preset reopens.
	juce::MemoryBlock project;
	plugin->getStateInformation (project);
	plugin->setStateInformation (project.getData (), static_cast<int> (project.getSize ()));
	for (const juce::String& setting : expected)
	{
		const juce::String name = setting.upToFirstOccurrenceOf ("=", false, false);
		const juce::String text = setting.fromFirstOccurrenceOf ("=", false, false);
		const juce::String shown = textOf (*plugin, name);
		report.check (shown == text, "preset: " + name.toStdString () + " shows " + text.toStdString (),
		              "shows '" + shown.toStdString () + "'");
	}
}

} // namespace OmbrelJuceHost
