// SPDX-License-Identifier: GPL-3.0-or-later
// The processor state: the twelve normalized parameter values, little-endian.
//
//   current:  double -2.0 (marker), int32 count, count doubles in parameter-ID order
//   legacy:   double Gain (0 or more), int32 Bypass flag (nonzero = on)
#include "plugin.h"

#include "base/source/fstreamer.h"

#include <cmath>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {
constexpr double kStateMarker = -2.0;
} // namespace

tresult PLUGIN_API Plugin::getState (IBStream* state)
{
	if (!state)
		return kInvalidArgument;
	IBStreamer streamer (state, kLittleEndian);
	bool written = streamer.writeDouble (kStateMarker);
	written = streamer.writeInt32 (kNumParams) && written;
	for (int id = 0; id < kNumParams; ++id)
		written = streamer.writeDouble (paramValues[id].load ()) && written;
	// A host must not believe that a cut-off record was saved.
	return written ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Plugin::setState (IBStream* state)
{
	if (!state)
		return kInvalidArgument;
	IBStreamer streamer (state, kLittleEndian);
	double first = 0;
	if (!streamer.readDouble (first))
		return kResultFalse;

	if (first >= 0)
	{
		// Legacy record: Gain and the Bypass flag; everything else back to its default.
		int32 bypass = 0;
		if (!streamer.readInt32 (bypass))
			bypass = 0;
		for (int id = 0; id < kNumParams; ++id)
			paramValues[id].store (kDefaultValues[id]);
		storeParam (kGain, first);
		paramValues[kBypass].store (bypass != 0 ? 1.0 : 0.0);
	}
	else
	{
		int32 count = 0;
		if (!streamer.readInt32 (count))
			return kResultFalse;
		for (int32 i = 0; i < count; ++i)
		{
			double value = 0;
			if (!streamer.readDouble (value))
				break;
			if (i < kNumParams)
				storeParam (static_cast<int> (i), value);
		}
	}

	// Bring the controller's parameter objects up to date; the values stay as stored.
	for (int id = 0; id < kNumParams; ++id)
		setParamNormalized (static_cast<ParamID> (id), paramValues[id].load ());
	return kResultOk;
}

} // namespace Ombrel
