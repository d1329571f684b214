// SPDX-License-Identifier: GPL-3.0-or-later
#include "in_process_link.h"

#include "duck_client.h"
#include "plugin.h"

namespace Ombrel {

void InProcessLink::values (double (&normalized)[kNumParams])
{
	Plugin& plugin = client.effect ().plugin ();
	for (int id = 0; id < kNumParams; ++id)
		normalized[id] = plugin.getParamNormalized (static_cast<Steinberg::Vst::ParamID> (id));
}

DuckReadouts InProcessLink::readouts ()
{
	// The effect's own meters, as its editor in a host reads them.
	const EmbeddedEffect::Meters m = client.effect ().meters ();
	return {m.peakL, m.peakR, m.duckGain};
}

void InProcessLink::performEdit (ParamId id, double normalized)
{
	client.setParam (id, normalized);
}

std::string InProcessLink::sidechainSource ()
{
	return client.microphone ();
}

} // namespace Ombrel
