// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and restoring the effect's settings as a host does with a project: the host's
// state blob, the effect's own record inside it, and a restore into a fresh instance.
#include "checks.h"
#include "render.h"

#include <cmath>
#include <cstring>

namespace OmbrelJuceHost {

namespace {

struct Setting
{
	const char* name;
	const char* text;
};

const Setting kSaved[] = {
    {"Gain", "-6"},        {"Bypass", "Off"},      {"Pan", "30R"},
    {"Width", "150"},      {"Mono", "On"},         {"Swap L/R", "On"},
    {"Invert L", "On"},    {"Invert R", "Off"},    {"Glide", "250"},
    {"Duck Amount", "-20"}, {"Duck Threshold", "-42"}, {"Duck Release", "515"},
};

std::vector<float> valuesOf (juce::AudioPluginInstance& plugin)
{
	std::vector<float> values;
	for (auto* parameter : plugin.getParameters ())
		values.push_back (parameter->getValue ());
	return values;
}

juce::String textsOf (juce::AudioPluginInstance& plugin)
{
	juce::StringArray texts;
	for (auto* parameter : plugin.getParameters ())
		texts.add (parameter->getName (100) + "=" + parameter->getText (parameter->getValue (), 100));
	return texts.joinIntoString (", ");
}

/** The effect's own record inside the host's blob: the component state, base64 in XML. */
juce::MemoryBlock componentRecord (const juce::MemoryBlock& blob)
{
	juce::MemoryBlock record;
	if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData (), static_cast<int> (blob.getSize ())))
		if (auto* component = xml->getChildByName ("IComponent"))
			record.fromBase64Encoding (component->getAllSubText ());
	return record;
}

void checkRecord (const juce::MemoryBlock& record, const std::vector<float>& values, Report& report)
{
	const unsigned char head[] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 0, 0};
	bool ok = record.getSize () == 108 && std::memcmp (record.getData (), head, sizeof (head)) == 0
	          && values.size () == 12;
	for (size_t i = 0; ok && i < 12; ++i)
	{
		double stored = 0;
		std::memcpy (&stored, static_cast<const char*> (record.getData ()) + 12 + 8 * i, 8);
		ok = stored == static_cast<double> (values[i]);
	}
	report.check (ok, "state: the blob holds the 108-byte record of the twelve values",
	              format ("%zu bytes", record.getSize ()));
}

} // namespace

void runStateChecks (ScannedPlugin& scanned, Report& report)
{
	auto plugin = scanned.create (report);
	if (plugin == nullptr)
		return;

	for (const Setting& s : kSaved)
		setByText (*plugin, s.name, s.text);
	const std::vector<float> saved = valuesOf (*plugin);
	const juce::String savedTexts = textsOf (*plugin);
	report.note ("saved: " + savedTexts.toStdString ());
	juce::MemoryBlock blob;
	plugin->getStateInformation (blob);
	checkRecord (componentRecord (blob), saved, report);

	resetToDefaults (*plugin);
	plugin->setStateInformation (blob.getData (), static_cast<int> (blob.getSize ()));
	report.check (valuesOf (*plugin) == saved && textsOf (*plugin) == savedTexts,
	              "state: restoring gives back every value and text", textsOf (*plugin).toStdString ());

	juce::MemoryBlock again;
	plugin->getStateInformation (again);
	report.check (componentRecord (again) == componentRecord (blob), "state: saving after the restore gives the same record");

	// The audio follows restored settings: save Gain -6 dB, play at -12 dB, restore while
	// playing. The restore is the only way -6 dB reaches the audio (the host sends the
	// values it restores to nobody).
	resetToDefaults (*plugin);
	setByText (*plugin, "Gain", "-6");
	juce::MemoryBlock gainBlob;
	plugin->getStateInformation (gainBlob);
	const RunSetup setup {48000.0, 512, false};
	const Source source = [&] (int c, juce::int64 i) { return c < 2 ? mainSignal (c, i, setup.sampleRate) : 0.0; };
	prepare (*plugin, setup);
	setByText (*plugin, "Gain", "-12");
	render (*plugin, setup, setup.blockSize, source, 0);
	plugin->setStateInformation (gainBlob.getData (), static_cast<int> (gainBlob.getSize ()));
	const auto total = static_cast<juce::int64> (0.3 * setup.sampleRate);
	const auto keep = static_cast<juce::int64> (0.05 * setup.sampleRate);
	const Channels out = render (*plugin, setup, total, source, keep);
	const double level = gainDb (out[0], source, 0, total - keep);
	report.check (std::fabs (level + 6.0) < 0.005,
	              format ("state: audio after the restore follows the restored Gain -6 dB: %.3f dB", level));

	// A project reopened: a new instance takes the saved blob.
	auto fresh = scanned.create (report);
	if (fresh != nullptr)
	{
		fresh->setStateInformation (blob.getData (), static_cast<int> (blob.getSize ()));
		report.check (valuesOf (*fresh) == saved && textsOf (*fresh) == savedTexts,
		              "state: a new instance restores the saved values", textsOf (*fresh).toStdString ());
	}

	// Damaged blobs: the host's own check refuses them, the values stay.
	const std::vector<float> before = valuesOf (*plugin);
	const char junk[] = "not a state at all";
	plugin->setStateInformation (junk, sizeof (junk));
	plugin->setStateInformation (blob.getData (), static_cast<int> (blob.getSize () / 2));
	report.check (valuesOf (*plugin) == before, "state: a damaged blob changes nothing");
}

} // namespace OmbrelJuceHost
