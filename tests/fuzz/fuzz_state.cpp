// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a saved state. Each record is either refused with every value left as
// it was, or taken with every value in [0, 1]; what getState then writes reads back to the
// very same bytes.
#include "fuzz_support.h"
#include "host/test_host.h"

#include "plugin.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace OmbrelTest;

namespace {

struct Values
{
	double slots[Ombrel::kNumParams];
	double controller[Ombrel::kNumParams];
};

Values valuesOf (Ombrel::Plugin& plugin)
{
	Values v {};
	for (int id = 0; id < Ombrel::kNumParams; ++id)
	{
		v.slots[id] = plugin.paramValues[id].load ();
		v.controller[id] = plugin.getParamNormalized (static_cast<ParamID> (id));
	}
	return v;
}

std::vector<unsigned char> stateOf (Ombrel::Plugin& plugin)
{
	auto stream = owned (new MemoryStream ());
	OMBREL_FUZZ_CHECK (plugin.getState (stream) == kResultOk);
	return bytesOf (*stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
	PluginHolder plugin;
	// Values that differ from the defaults, so that a legacy record's reset shows.
	plugin->setParamNormalized (Ombrel::kPan, 0.3);
	plugin->setParamNormalized (Ombrel::kDuckRelease, 0.9);
	const Values before = valuesOf (*plugin);

	std::vector<unsigned char> record (data, data + size);
	const tresult result = plugin->setState (streamOf (record));
	const Values after = valuesOf (*plugin);
	if (result != kResultOk)
	{
		// Bitwise: nothing was touched.
		OMBREL_FUZZ_CHECK (std::memcmp (&before, &after, sizeof before) == 0);
		return 0;
	}
	for (int id = 0; id < Ombrel::kNumParams; ++id)
	{
		OMBREL_FUZZ_CHECK (after.slots[id] >= 0.0 && after.slots[id] <= 1.0); // NaN fails too
		OMBREL_FUZZ_CHECK (after.controller[id] == after.slots[id]);
	}

	const std::vector<unsigned char> saved = stateOf (*plugin);
	OMBREL_FUZZ_CHECK (saved.size () == 108);
	PluginHolder other;
	OMBREL_FUZZ_CHECK (other->setState (streamOf (saved)) == kResultOk);
	OMBREL_FUZZ_CHECK (stateOf (*other) == saved);
	OMBREL_FUZZ_CHECK (plugin->setState (streamOf (saved)) == kResultOk);
	OMBREL_FUZZ_CHECK (stateOf (*plugin) == saved);
	return 0;
}
