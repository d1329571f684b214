// SPDX-License-Identifier: GPL-3.0-or-later
#include "loaded_plugin.h"

namespace OmbrelJuceHost {

// Reads a bundle's one description into a ScannedPlugin, creates instances from it and reaches
// their parameters by name. The scan has to come first: found turns true only when exactly one
// type turns up, and create returns null until then. A wrong name, vendor or version is counted as
// a failure but leaves found set, so the later checks still run.
void scanBundle (ScannedPlugin& scanned, const juce::String& path, Report& report)
{
	juce::OwnedArray<juce::PluginDescription> types;
	scanned.format.findAllTypesForFile (types, path);
	if (!report.check (types.size () == 1, "scan: the bundle holds one effect",
	                   format ("%d found in %s", types.size (), path.toRawUTF8 ())))
		return;

	// Copied, because types owns the descriptions and deletes them on return.
	scanned.description = *types[0];
	scanned.found = true;
	const juce::PluginDescription& d = scanned.description;
	report.note (format ("%s by %s, version %s, category %s, format %s, %d in / %d out channels",
	                     d.name.toRawUTF8 (), d.manufacturerName.toRawUTF8 (), d.version.toRawUTF8 (),
	                     d.category.toRawUTF8 (), d.pluginFormatName.toRawUTF8 (), d.numInputChannels,
	                     d.numOutputChannels));
	report.check (d.name == "Ombrel", "scan: name is Ombrel", d.name.toStdString ());
	report.check (d.manufacturerName == "Harvoy", "scan: vendor is Harvoy", d.manufacturerName.toStdString ());
	report.check (d.version == "1.0.0", "scan: version is 1.0.0", d.version.toStdString ());
	report.check (d.category == "Fx", "scan: category is Fx", d.category.toStdString ());
	report.check (!d.isInstrument, "scan: an effect, not an instrument");
	report.check (d.pluginFormatName == "VST3", "scan: format is VST3", d.pluginFormatName.toStdString ());
}

std::unique_ptr<juce::AudioPluginInstance> ScannedPlugin::create (Report& report, double sampleRate,
                                                                  int blockSize)
{
	// A failed scan has already recorded its own failed check, so none is added here.
	if (!found)
		return nullptr;
	juce::String error;
	auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
	if (instance == nullptr)
		report.check (false, "create an instance", error.toStdString ());
	return instance;
}

// Compares whole names, case included, and returns the first match. The plug-in owns the
// parameter, so the pointer must not outlive the instance.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
	for (auto* parameter : plugin.getParameters ())
		if (parameter->getName (100) == name)
			return parameter;
	return nullptr;
}

bool setByText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
	auto* parameter = findParameter (plugin, name);
	if (parameter == nullptr)
		return false;
	// The parsed value is normalised to 0..1: the parameter checks expect "-6" on Gain to give
	// 0.75.
	parameter->setValueNotifyingHost (parameter->getValueForText (text));
	return true;
}

juce::String textOf (juce::AudioPluginInstance& plugin, const juce::String& name)
{
	auto* parameter = findParameter (plugin, name);
	return parameter ? parameter->getText (parameter->getValue (), 100) : juce::String ();
}

void resetToDefaults (juce::AudioPluginInstance& plugin)
{
	for (auto* parameter : plugin.getParameters ())
		parameter->setValueNotifyingHost (parameter->getDefaultValue ());
}

} // namespace OmbrelJuceHost
