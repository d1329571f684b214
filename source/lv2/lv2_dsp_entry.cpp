// SPDX-License-Identifier: GPL-3.0-or-later
// The DSP binary's one export, lv2_descriptor: the plug-in's callbacks on a Processor.
// It requires no host feature at all (lv2apply offers none); the block length option is
// taken when a host gives it.
#include "lv2_processor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace {

using Ombrel::Lv2::Processor;

/** The host's maxBlockLength option, 0 when it gives none. */
int maxBlockLength (const LV2_Feature* const* features)
{
	const LV2_URID_Map* map = nullptr;
	const LV2_Options_Option* options = nullptr;
	for (int i = 0; features && features[i]; ++i)
	{
		if (std::strcmp (features[i]->URI, LV2_URID__map) == 0)
			map = static_cast<const LV2_URID_Map*> (features[i]->data);
		else if (std::strcmp (features[i]->URI, LV2_OPTIONS__options) == 0)
			options = static_cast<const LV2_Options_Option*> (features[i]->data);
	}
	if (!map || !options)
		return 0;
	const LV2_URID key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
	const LV2_URID intType = map->map (map->handle, LV2_ATOM__Int);
	for (const LV2_Options_Option* o = options; o->key || o->value; ++o)
	{
		if (o->key == key && o->type == intType && o->size == sizeof (int32_t) && o->value)
			return *static_cast<const int32_t*> (o->value);
	}
	return 0;
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
	return Processor::create (sampleRate, maxBlockLength (features));
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
	static_cast<Processor*> (instance)->connect (port, data);
}

void activate (LV2_Handle instance)
{
	static_cast<Processor*> (instance)->activate ();
}

void run (LV2_Handle instance, uint32_t numSamples)
{
	static_cast<Processor*> (instance)->run (numSamples);
}

void deactivate (LV2_Handle instance)
{
	static_cast<Processor*> (instance)->deactivate ();
}

void cleanup (LV2_Handle instance)
{
	delete static_cast<Processor*> (instance);
}

const void* extensionData (const char*)
{
	return nullptr;
}

const LV2_Descriptor kDescriptor = {Ombrel::Lv2::kPluginUri, instantiate, connectPort, activate, run,
                                    deactivate, cleanup, extensionData};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
	return index == 0 ? &kDescriptor : nullptr;
}
