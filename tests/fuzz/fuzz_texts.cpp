// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary texts to every parameter's parser and arbitrary values to its printer: parsed
// values lie in [0, 1], and a text the effect printed parses back to a value that prints
// the same text.
#include "fuzz_support.h"
#include "host/test_host.h"

#include "plugin.h"

#include <cmath>

using namespace OmbrelTest;

namespace {

bool sameText (const String128 a, const String128 b)
{
	for (int i = 0; i < 128; ++i)
	{
		if (a[i] != b[i])
			return false;
		if (a[i] == 0)
			return true;
	}
	return true;
}

/** The printed text of value; its round trip through the parser when it parses. */
void checkPrinted (Ombrel::Plugin& plugin, ParamID id, double value)
{
	String128 printed {};
	OMBREL_FUZZ_CHECK (plugin.getParamStringByValue (id, value, printed) == kResultOk);
	bool terminated = false;
	for (int i = 0; i < 128 && !terminated; ++i)
		terminated = printed[i] == 0;
	OMBREL_FUZZ_CHECK (terminated);

	ParamValue parsed = -1;
	if (plugin.getParamValueByString (id, printed, parsed) != kResultOk)
	{
		// Only the on/off switches may print what they do not read ("On", "Off").
		ParameterInfo info {};
		plugin.getParameterInfo (static_cast<int32> (id), info);
		OMBREL_FUZZ_CHECK (info.stepCount == 1);
		return;
	}
	OMBREL_FUZZ_CHECK (parsed >= 0.0 && parsed <= 1.0);
	String128 again {};
	OMBREL_FUZZ_CHECK (plugin.getParamStringByValue (id, parsed, again) == kResultOk);
	if (!sameText (printed, again))
	{
		std::fprintf (stderr, "parameter %u: %.17g prints \"%s\", which parses to %.17g, printing \"%s\"\n",
		              static_cast<unsigned> (id), value, narrow (printed).c_str (), parsed,
		              narrow (again).c_str ());
		OMBREL_FUZZ_CHECK (sameText (printed, again));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
	static PluginHolder plugin; // texts touch no state: one effect serves every input
	OmbrelFuzz::Bytes bytes (data, size);

	// A value for the printer, then the rest as a UTF-16 text (two bytes a unit).
	const double value = bytes.interesting ();
	String128 text {};
	int length = 0;
	while (!bytes.empty () && length < 127)
		text[length++] = static_cast<TChar> (bytes.u16 ());
	text[length] = 0;

	for (ParamID id = 0; id < Ombrel::kNumParams; ++id)
	{
		ParamValue parsed = -1;
		if (plugin->getParamValueByString (id, text, parsed) == kResultOk)
		{
			OMBREL_FUZZ_CHECK (parsed >= 0.0 && parsed <= 1.0);
			checkPrinted (*plugin, id, parsed);
		}
		else
			OMBREL_FUZZ_CHECK (parsed == -1); // untouched
		checkPrinted (*plugin, id, value);
	}
	// IDs that name no parameter: refused, nothing written.
	ParamValue untouched = 0.25;
	String128 printed {};
	OMBREL_FUZZ_CHECK (plugin->getParamValueByString (Ombrel::kNumParams, text, untouched) != kResultOk);
	OMBREL_FUZZ_CHECK (untouched == 0.25);
	OMBREL_FUZZ_CHECK (plugin->getParamStringByValue (0xFFFFFFFFu, value, printed) != kResultOk);
	return 0;
}
