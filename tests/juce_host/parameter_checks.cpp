// SPDX-License-Identifier: GPL-3.0-or-later
// The parameters as a host's generic editor shows them: names, units, texts, and values
// set by typing a text.
#include "checks.h"

#include <cmath>

namespace OmbrelJuceHost {

namespace {

// Compares a new instance's parameter list with a fixed table, then types texts into the
// parameters and compares the value and text that come back. Each Listed row holds what the
// parameter at the same index must report. The listing runs first because it takes the current
// values for the defaults, and the typed texts change them on the same instance.
struct Listed
{
	const char* name;
	const char* label;
	const char* defaultText;
};

// Order matters: row 8 is Glide, so parameter 8 must be Glide. Adding or removing a parameter also
// means changing both counts of 12 in checkListing.
const Listed kListed[] = {
    {"Gain", "dB", "0.0"},         {"Bypass", "", "Off"},          {"Pan", "", "C"},
    {"Width", "%", "100"},         {"Mono", "", "Off"},            {"Swap L/R", "", "Off"},
    {"Invert L", "", "Off"},       {"Invert R", "", "Off"},        {"Glide", "ms", "0"},
    {"Duck Amount", "dB", "0.0"},  {"Duck Threshold", "dB", "-30.0"}, {"Duck Release", "ms", "337"},
};

void checkListing (juce::AudioPluginInstance& plugin, Report& report)
{
	const auto& parameters = plugin.getParameters ();
	report.check (parameters.size () == 12, "parameters: twelve listed",
	              format ("%d listed", parameters.size ()));
	for (int i = 0; i < parameters.size (); ++i)
	{
		auto* p = parameters[i];
		report.note (format ("%2d %-15s %-7s %s", i, p->getName (100).toRawUTF8 (),
		                     p->getText (p->getValue (), 100).toRawUTF8 (), p->getLabel ().toRawUTF8 ()));
	}
	// Both bounds are needed: with 10 parameters only rows 0 to 9 are compared, and with 14 the
	// last two are printed above but not compared.
	for (int i = 0; i < 12 && i < parameters.size (); ++i)
	{
		auto* p = parameters[i];
		const Listed& want = kListed[i];
		const juce::String text = p->getText (p->getValue (), 100);
		const bool ok = p->getName (100) == want.name && p->getLabel () == want.label && text == want.defaultText;
		report.check (ok, format ("parameters: #%d is %s, default \"%s\" %s", i, want.name, want.defaultText, want.label),
		              format ("got %s, \"%s\" %s", p->getName (100).toRawUTF8 (), text.toRawUTF8 (),
		                      p->getLabel ().toRawUTF8 ()));
	}
	auto* bypass = plugin.getBypassParameter ();
	report.check (bypass != nullptr && bypass->getName (100) == "Bypass",
	              "parameters: the host finds Bypass as the bypass parameter");
	auto* gain = findParameter (plugin, "Gain");
	auto* mono = findParameter (plugin, "Mono");
	// The null tests come first, so a missing parameter fails the check instead of being
	// dereferenced.
	report.check (gain && !gain->isDiscrete () && mono && mono->getNumSteps () == 2,
	              "parameters: Gain is continuous, Mono has two steps");
}

void checkSetByText (juce::AudioPluginInstance& plugin, Report& report)
{
	struct Case
	{
		const char* name;
		const char* text;
		const char* shown;
		double value;
	};
	// Values are normalised: Pan "30R" is 0.5 for the centre plus 0.3 of the remaining half, 0.65.
	// The cases run in order on one instance, so Mono "off" starts from on.
	const Case cases[] = {
	    {"Gain", "-6", "-6.0", 0.75},
	    {"Gain", "-inf", "-inf", 0.0},
	    {"Gain", "+12 dB", "12.0", 1.0},
	    {"Pan", "100L", "100L", 0.0},
	    {"Pan", "30R", "30R", 0.65},
	    {"Pan", "C", "C", 0.5},
	    {"Width", "150", "150", 0.75},
	    {"Glide", "250", "250", std::cbrt (0.025)},
	    {"Duck Amount", "-20", "-20.0", 0.5},
	    {"Duck Threshold", "-42", "-42.0", 0.3},
	    {"Duck Release", "515", "515", 0.5},
	    {"Mono", "On", "On", 1.0},
	    {"Mono", "off", "Off", 0.0},
	    {"Swap L/R", "On", "On", 1.0},
	    {"Invert L", "On", "On", 1.0},
	    {"Invert R", "On", "On", 1.0},
	    {"Bypass", "On", "On", 1.0},
	    {"Bypass", "Off", "Off", 0.0},
	};
	for (const Case& c : cases)
	{
		const bool found = setByText (plugin, c.name, c.text);
		auto* p = findParameter (plugin, c.name);
		// A missing parameter gives -1, outside 0..1, so it matches no case. A float holds 0.65 to
		// within about 2.4e-8, well inside the 1e-6 tolerance below.
		const double value = p ? p->getValue () : -1.0;
		const juce::String shown = textOf (plugin, c.name);
		// The host keeps values as 32-bit floats.
		report.check (found && std::fabs (value - c.value) < 1e-6 && shown == c.shown,
		              format ("parameters: %s set to \"%s\" shows \"%s\"", c.name, c.text, c.shown),
		              format ("value %.9f (want %.9f), shows \"%s\"", value, c.value, shown.toRawUTF8 ()));
	}
}

} // namespace

void runParameterChecks (ScannedPlugin& scanned, Report& report)
{
	auto plugin = scanned.create (report);
	if (plugin == nullptr)
		return;
	checkListing (*plugin, report);
	checkSetByText (*plugin, report);
}

} // namespace OmbrelJuceHost
