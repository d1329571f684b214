// SPDX-License-Identifier: GPL-3.0-or-later
#include "attached_values.h"

#include "duck_props.h"
#include "duck_readouts.h"
#include "embedded_effect.h"
#include "plugin.h"

#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/utils/dict.h>

#include <cmath>
#include <vector>

namespace Ombrel {

namespace {

// A second, in nanoseconds: how long a reported value other than the edit's may be a
// report already on its way before the edit arrived.
constexpr uint64_t kSettleNs = 1000000000u;

// Display values cross as floats: a report within this of the edit is the edit.
constexpr double kSameValue = 1e-4;

} // namespace

AttachedValues::AttachedValues () : model (EmbeddedEffect::create (48000, 0))
{
	for (int id = 0; id < kNumParams; ++id)
		reported[id] = kDefaultValues[id];
}

AttachedValues::~AttachedValues () = default;

bool AttachedValues::takeProps (const spa_pod* props, uint64_t nowNs)
{
	std::vector<ParamChange> changes;
	std::string error;
	if (!model || !readProps (model->plugin (), props, changes, error))
		return false;
	for (const ParamChange& c : changes)
	{
		reported[c.id] = c.normalized;
		Pending& p = pending[c.id];
		if (!p.active)
			continue;
		if (std::fabs (c.normalized - p.value) < kSameValue ||
		    (!p.editing && nowNs - p.sinceNs >= kSettleNs))
			p.active = false;
	}
	haveProps = haveProps || !changes.empty ();
	return true;
}

void AttachedValues::takeProperties (const spa_dict* props)
{
	readReadouts (props, meters);
	if (const char* m = props ? spa_dict_lookup (props, kReadoutMicrophone) : nullptr)
		mic = m;
}

void AttachedValues::values (double (&normalized)[kNumParams]) const
{
	for (int id = 0; id < kNumParams; ++id)
		normalized[id] = pending[id].active ? pending[id].value : reported[id];
}

void AttachedValues::beginEdit (ParamId id)
{
	pending[id].editing = true;
}

void AttachedValues::performEdit (ParamId id, double normalized, uint64_t nowNs)
{
	Pending& p = pending[id];
	p.active = true;
	p.value = normalized < 0 ? 0 : normalized > 1 ? 1 : normalized;
	p.sinceNs = nowNs;
}

void AttachedValues::endEdit (ParamId id)
{
	pending[id].editing = false;
}

spa_pod* AttachedValues::propsFor (ParamId id, double normalized, void* buffer, uint32_t size) const
{
	if (!model)
		return nullptr;
	spa_pod_builder b = SPA_POD_BUILDER_INIT (buffer, size);
	spa_pod_frame object, params;
	spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
	spa_pod_builder_prop (&b, SPA_PROP_params, 0);
	spa_pod_builder_push_struct (&b, &params);
	spa_pod_builder_string (&b, paramTitle (model->plugin (), id).c_str ());
	// A double: the value as exact as the display units carry it.
	spa_pod_builder_double (&b, displayValue (id, normalized));
	spa_pod_builder_pop (&b, &params);
	return static_cast<spa_pod*> (spa_pod_builder_pop (&b, &object));
}

} // namespace Ombrel
