// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2_ttl.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Ombrel::Lv2 {

namespace {

// Builds the bundle's three Turtle documents as strings and reads the preset table that feeds two
// of them. readPresetTable turns each line into a Preset, filled first from the port table's
// defaults and then from the line's settings through portValue. manifestTtl and presetsTtl write
// those presets, while pluginTtl describes the ports through portTtl. Each document starts with
// the prefixes below, so it can be parsed without the others. No state is kept between calls.
const char* const kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

std::string iri (const std::string& s)
{
	return "<" + s + ">";
}

std::string literal (const char* s)
{
	std::string out = "\"";
	// A quote or backslash gets a backslash before it, so a"b is written a\"b. Other characters
	// pass unchanged, so the text must hold no line break, which a short Turtle string cannot
	// contain.
	for (const char* c = s; *c; ++c)
	{
		if (*c == '"' || *c == '\\')
			out += '\\';
		out += *c;
	}
	return out + "\"";
}

// The manifest and the presets file both take the URI from here, so their statements meet on one
// subject. Presets need different slugs to stay apart.
std::string presetUri (const Preset& preset)
{
	return std::string (kPluginUri) + "#preset-" + preset.slug;
}

std::string trimmed (const std::string& s)
{
	// The carriage return is in the set so that a table with CRLF line ends reads like one with
	// LF.
	const size_t begin = s.find_first_not_of (" \t\r");
	const size_t end = s.find_last_not_of (" \t\r");
	return begin == std::string::npos ? std::string () : s.substr (begin, end - begin + 1);
}

// n separators give n + 1 parts, so the result has at least one and the caller may read fields[0]
// unchecked. Empty parts are kept: "a||b" gives three.
std::vector<std::string> split (const std::string& s, char separator)
{
	std::vector<std::string> parts;
	size_t begin = 0;
	for (;;)
	{
		const size_t end = s.find (separator, begin);
		parts.push_back (trimmed (s.substr (begin, end == std::string::npos ? std::string::npos : end - begin)));
		if (end == std::string::npos)
			return parts;
		begin = end + 1;
	}
}

bool equalsIgnoringCase (const std::string& a, const char* b)
{
	// Equal lengths are settled first, so the loop's index stays inside b as well.
	if (a.size () != std::strlen (b))
		return false;
	for (size_t i = 0; i < a.size (); ++i)
		if (std::tolower (static_cast<unsigned char> (a[i])) != std::tolower (static_cast<unsigned char> (b[i])))
			return false;
	return true;
}

/** A setting's value in its port's display units; false when it cannot be read. */
bool portValue (uint32_t port, const std::string& text, float& value)
{
	const Port& p = kPorts[port];
	if (p.curve == Curve::toggle || p.curve == Curve::enabled)
	{
		const bool on = equalsIgnoringCase (text, "On");
		if (!on && !equalsIgnoringCase (text, "Off"))
			return false;
		value = p.curve == Curve::enabled ? (on ? 0.0f : 1.0f) : (on ? 1.0f : 0.0f); // Bypass=On: disabled
		return true;
	}
	// Gain's floor is written as the port's minimum, a finite number. It is tested before strtod,
	// which would read "-inf" as infinity.
	if (p.param == kGain && text.find ("inf") != std::string::npos)
	{
		value = p.minimum;
		return true;
	}
	if (p.param == kPan && equalsIgnoringCase (text, "C"))
	{
		value = 0.0f;
		return true;
	}
	char* end = nullptr;
	double v = std::strtod (text.c_str (), &end);
	// strtod leaves end at the start when it finds no number, as for an empty value.
	if (end == text.c_str ())
		return false;
	// After the number only blanks may follow, or for Pan a side letter. "-6 dB" is refused, since
	// "dB" remains.
	const std::string rest = trimmed (end);
	// The letter alone decides the sign: 15L gives -15 and 30R gives 30, whatever sign was typed.
	if (p.param == kPan && (rest == "L" || rest == "l"))
		v = -std::fabs (v);
	else if (p.param == kPan && (rest == "R" || rest == "r"))
		v = std::fabs (v);
	else if (!rest.empty ())
		return false;
	// A number outside the port's range is moved to the nearest limit rather than refused.
	value = static_cast<float> (v < p.minimum ? p.minimum : v > p.maximum ? p.maximum : v);
	return true;
}

// The inside of one port's blank node; pluginTtl writes the brackets around it. After the name
// each property brings its own leading semicolon, so one that is left out leaves no stray
// separator.
std::string portTtl (uint32_t index)
{
	const Port& p = kPorts[index];
	std::string s = "\t\ta lv2:";
	const bool input = p.kind != PortKind::audioOut && p.kind != PortKind::controlOut;
	const bool audio = p.kind == PortKind::audioIn || p.kind == PortKind::sidechainIn || p.kind == PortKind::audioOut;
	s += input ? "InputPort" : "OutputPort";
	s += audio ? " , lv2:AudioPort ;\n" : " , lv2:ControlPort ;\n";
	s += "\t\tlv2:index " + std::to_string (index) + " ;\n";
	s += "\t\tlv2:symbol " + literal (p.symbol) + " ;\n";
	s += "\t\tlv2:name " + literal (p.name);
	if (p.comment)
		s += std::string (" ;\n\t\trdfs:comment ") + literal (p.comment);
	if (p.kind == PortKind::sidechainIn)
		s += " ;\n\t\tlv2:portProperty lv2:isSideChain , lv2:connectionOptional";
	// Default and range belong to control ports, the readout outputs included; audio ports have
	// none.
	if (!audio)
	{
		s += " ;\n\t\tlv2:default " + turtleNumber (p.defaultValue);
		s += " ;\n\t\tlv2:minimum " + turtleNumber (p.minimum);
		s += " ;\n\t\tlv2:maximum " + turtleNumber (p.maximum);
	}
	if (p.curve == Curve::toggle || p.curve == Curve::enabled)
		s += " ;\n\t\tlv2:portProperty lv2:toggled";
	if (p.curve == Curve::enabled)
		s += " ;\n\t\tlv2:designation lv2:enabled";
	if (p.logarithmic)
		s += " ;\n\t\tlv2:portProperty pprop:logarithmic";
	if (p.unit)
		s += std::string (" ;\n\t\tunits:unit units:") + p.unit;
	for (const ScalePoint& point : p.points)
	{
		// An entry with a null label writes nothing, so a port may have fewer points than its list
		// has places.
		if (point.label)
			s += " ;\n\t\tlv2:scalePoint [ rdfs:label " + literal (point.label) + " ; rdf:value " +
			     turtleNumber (point.value) + " ]";
	}
	return s + "\n";
}

} // namespace

std::string turtleNumber (float value)
{
	// Room for the longest float: a sign, 39 digits, the point, twelve decimals and the terminator
	// make 54.
	char text[64];
	// Decimals are added until the text reads back as the same float: 12 gives "12.0" at once,
	// while 0.25 fails as "0.2" and stops at "0.25". After twelve decimals the last text stands.
	// Both calls follow the C locale, which must use a point as its decimal sign, as the default
	// one does.
	for (int decimals = 1; decimals <= 12; ++decimals)
	{
		std::snprintf (text, sizeof text, "%.*f", decimals, static_cast<double> (value));
		if (std::strtof (text, nullptr) == value)
			break;
	}
	// Always with a decimal point: Turtle types "12" as an integer.
	return text;
}

// Presets are appended line by line, so after a false return those from the lines before the bad
// one are already in the vector.
bool readPresetTable (const std::string& text, std::vector<Preset>& presets, std::string& error)
{
	int lineNumber = 0;
	for (const std::string& line : split (text, '\n'))
	{
		// Counted before blank lines and comments are skipped, so an error names the line as an
		// editor shows it, from 1.
		++lineNumber;
		if (line.empty () || line[0] == '#')
			continue;
		const std::vector<std::string> fields = split (line, '|');
		Preset preset;
		preset.label = fields[0];
		// Letters and digits are lowered and each run of other characters becomes one hyphen, none
		// at the start: "Wide & Loud" gives "wide-loud". A hyphen left at the end is removed
		// below.
		for (const char c : preset.label)
		{
			const bool alnum = std::isalnum (static_cast<unsigned char> (c)) != 0;
			if (alnum)
				preset.slug += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
			else if (!preset.slug.empty () && preset.slug.back () != '-')
				preset.slug += '-';
		}
		while (!preset.slug.empty () && preset.slug.back () == '-')
			preset.slug.pop_back ();
		// The array starts without values, and presetsTtl writes every parameter, so the defaults
		// go in before the line's own settings replace some.
		for (int id = 0; id < kNumParams; ++id)
			preset.values[id] = kPorts[portOfParam (id)].defaultValue;
		for (size_t f = 1; f < fields.size (); ++f)
		{
			// Without an equals sign the whole field is the title and the value is empty, which
			// portValue refuses. An empty field, as after a trailing bar, is therefore an error
			// too.
			const size_t equals = fields[f].find ('=');
			const std::string title = trimmed (fields[f].substr (0, equals));
			const std::string value = equals == std::string::npos ? std::string () : trimmed (fields[f].substr (equals + 1));
			int param = -1;
			for (int id = 0; id < kNumParams && param < 0; ++id)
				if (title == kPorts[portOfParam (id)].name || (id == kBypass && title == "Bypass"))
					param = id;
			// portValue stores a value only when it returns true, so a refused setting does not
			// touch the preset.
			if (param < 0 || !portValue (portOfParam (param), value, preset.values[param]))
			{
				error = "line " + std::to_string (lineNumber) + ": cannot read '" + fields[f] + "'";
				return false;
			}
		}
		// A name of punctuation alone has a label but no slug, and its URI would have nothing to
		// tell it from another such preset.
		if (preset.label.empty () || preset.slug.empty ())
		{
			error = "line " + std::to_string (lineNumber) + ": a preset without a name";
			return false;
		}
		presets.push_back (preset);
	}
	return true;
}

std::string manifestTtl (const std::string& dspBinary, const std::string& uiBinary,
                         const std::vector<Preset>& presets)
{
	std::string s = kPrefixes;
	// The binary's name goes in as a relative IRI, which resolves against the manifest's own
	// folder. It is not escaped, so it must hold only characters an IRI allows.
	s += iri (kPluginUri) + "\n\ta lv2:Plugin ;\n\tlv2:binary " + iri (dspBinary) +
	     " ;\n\trdfs:seeAlso <ombrel.ttl> .\n\n";
	s += iri (kUiUri) + "\n\ta ui:X11UI ;\n\tui:binary " + iri (uiBinary) + " ;\n\trdfs:seeAlso <ombrel.ttl> .\n";
	// The label is given here as well, so a host can list the presets before it loads presets.ttl.
	for (const Preset& preset : presets)
		s += "\n" + iri (presetUri (preset)) + "\n\ta pset:Preset ;\n\tlv2:appliesTo " + iri (kPluginUri) +
		     " ;\n\trdfs:label " + literal (preset.label.c_str ()) + " ;\n\trdfs:seeAlso <presets.ttl> .\n";
	return s;
}

std::string pluginTtl ()
{
	std::string s = kPrefixes;
	s += iri (kPluginUri) + "\n";
	s += "\ta lv2:Plugin , lv2:UtilityPlugin , doap:Project ;\n";
	s += "\tdoap:name \"Ombrel\" ;\n";
	s += "\tdoap:maintainer [\n\t\tfoaf:name \"Harvoy\" ;\n\t\tfoaf:homepage <https://www.harvoy.com> ;\n"
	     "\t\tfoaf:mbox <mailto:support@harvoy.com>\n\t] ;\n";
	s += "\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n";
	s += "\trdfs:comment \"A stereo utility: gain with a glide, pan, width, mono, swap, polarity, "
	     "a sidechain ducker and a smoothed bypass.\" ;\n";
	s += "\tlv2:minorVersion 0 ;\n\tlv2:microVersion 0 ;\n";
	s += "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n";
	s += "\topts:supportedOption bufsz:maxBlockLength ;\n";
	s += "\tui:ui " + iri (kUiUri) + " ;\n";
	s += "\tlv2:port [\n";
	// The ports are the objects of a single lv2:port, in index order. The last one closes with a
	// full stop that ends the plug-in's description, so its other properties must be written
	// before this loop.
	for (uint32_t i = 0; i < kNumPorts; ++i)
		s += portTtl (i) + (i + 1 < kNumPorts ? "\t] , [\n" : "\t] .\n");

	s += "\n" + iri (kUiUri) + "\n\ta ui:X11UI ;\n";
	// Ui::create returns null without a parent window, so the feature is required rather than
	// optional.
	s += "\tlv2:requiredFeature ui:parent ;\n";
	s += "\tlv2:optionalFeature ui:resize , ui:touch , ui:idleInterface , ui:noUserResize , opts:options , "
	     "urid:map ;\n";
	s += "\tlv2:extensionData ui:idleInterface , opts:interface ;\n";
	s += "\topts:supportedOption ui:scaleFactor";
	// Asks the host to pass the readouts to the UI as floats, the form in which Ui::portEvent
	// takes them.
	for (const uint32_t port : {kLevelL, kLevelR, kDucking})
		s += std::string (" ;\n\tui:portNotification [\n\t\tui:plugin ") + iri (kPluginUri) +
		     " ;\n\t\tlv2:symbol " + literal (kPorts[port].symbol) + " ;\n\t\tui:protocol ui:floatProtocol\n\t]";
	return s + " .\n";
}

std::string presetsTtl (const std::vector<Preset>& presets)
{
	std::string s = kPrefixes;
	for (const Preset& preset : presets)
	{
		s += iri (presetUri (preset)) + "\n\ta pset:Preset ;\n\tlv2:appliesTo " + iri (kPluginUri) +
		     " ;\n\trdfs:label " + literal (preset.label.c_str ()) + " ;\n\tlv2:port ";
		// Every parameter is written, defaults included, so loading a preset leaves no control at
		// its earlier setting.
		for (int id = 0; id < kNumParams; ++id)
			s += std::string ("[\n\t\tlv2:symbol ") + literal (kPorts[portOfParam (id)].symbol) +
			     " ;\n\t\tpset:value " + turtleNumber (preset.values[id]) +
			     (id + 1 < kNumParams ? "\n\t] , " : "\n\t] .\n\n");
	}
	return s;
}

} // namespace Ombrel::Lv2
