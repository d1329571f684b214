// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_props.h"

#include "ombrel.h"
#include "param_settings.h"

#include <spa/param/param.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>

#include <cmath>
#include <cstdio>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool isSwitch (int id)
{
	return id == kBypass || id == kMono || id == kSwap || id == kInvertL || id == kInvertR;
}

/** A number pod's value; false for any other kind of pod, and for NaN. */
bool numberOf (const spa_pod* pod, double& out)
{
	float f;
	double d;
	int32_t i;
	int64_t l;
	bool b;
	// Each getter returns 0 only for its own pod type, so the chain finds the type by trying them
	// in turn.
	if (spa_pod_get_float (pod, &f) == 0)
		out = f;
	else if (spa_pod_get_double (pod, &d) == 0)
		out = d;
	else if (spa_pod_get_int (pod, &i) == 0)
		out = i;
	else if (spa_pod_get_long (pod, &l) == 0)
		out = static_cast<double> (l);
	else if (spa_pod_get_bool (pod, &b) == 0)
		out = b ? 1.0 : 0.0;
	else
		return false;
	// NaN compares false with everything: a switch would read it as off, and a clamp would let it
	// through.
	return !std::isnan (out);
}

} // namespace

double displayValue (int id, double x)
{
	switch (id)
	{
		case kGain: return gainDb (x);
		case kPan: return panValue (x) * 100;
		case kWidth: return widthValue (x) * 100;
		case kGlide: return glideMs (x);
		case kDuckAmount: return duckAmountDb (x);
		case kDuckThreshold: return duckThreshDb (x);
		case kDuckRelease: return duckReleaseMs (x);
		// The switches end here. Exactly 0.5 is off in normalized form but on as a display value;
		// normalizedValue returns only 0 or 1 for them, so the two never disagree.
		default: return x > 0.5 ? 1.0 : 0.0;
	}
}

double normalizedValue (IEditController& plugin, int id, double display)
{
	if (isSwitch (id))
		return display >= 0.5 ? 1.0 : 0.0;
	// An infinity would print as a word, not a number. A huge finite value keeps its sign and
	// still parses as digits.
	if (std::isinf (display))
		display = display > 0 ? 1e300 : -1e300; // the end of the range it lies beyond
	// The effect's own parsing inverts its mapping, within the range.
	char text[40];
	// 17 significant digits carry a double through text unchanged, and the longest result, 24
	// characters, fits the buffer.
	std::snprintf (text, sizeof text, "%.17g", display);
	String128 wide {};
	for (int i = 0; text[i] != 0; ++i)
		wide[i] = static_cast<TChar> (text[i]);
	ParamValue value = 0;
	// Text that the controller rejects yields the parameter's current value, so the resulting
	// change leaves it where it was.
	if (plugin.getParamValueByString (static_cast<ParamID> (id), wide, value) != kResultOk)
		return plugin.getParamNormalized (static_cast<ParamID> (id));
	return value < 0 ? 0 : value > 1 ? 1 : value;
}

std::string paramTitle (IEditController& plugin, int id)
{
	ParameterInfo info {};
	for (int32 i = 0; i < plugin.getParameterCount (); ++i)
	{
		// The controller lists parameters by index, which need not equal the ID, so the search
		// compares info.id. An ID it does not list gives an empty title.
		if (plugin.getParameterInfo (i, info) == kResultOk && static_cast<int> (info.id) == id)
		{
			std::string out;
			for (int c = 0; c < 128 && info.title[c] != 0; ++c)
				out += static_cast<char> (info.title[c]);
			return out;
		}
	}
	return {};
}

// The pod lies in the builder's buffer, so it is valid only as long as that memory, and the result
// is null if the buffer was too small. Frames are popped in the reverse order of their pushes.
spa_pod* buildProps (spa_pod_builder& b, IEditController& plugin)
{
	spa_pod_frame object, params;
	spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
	spa_pod_builder_prop (&b, SPA_PROP_params, 0);
	spa_pod_builder_push_struct (&b, &params);
	for (int id = 0; id < kNumParams; ++id)
	{
		spa_pod_builder_string (&b, paramTitle (plugin, id).c_str ());
		spa_pod_builder_float (&b, static_cast<float> (displayValue (id, plugin.getParamNormalized (id))));
	}
	spa_pod_builder_pop (&b, &params);
	return static_cast<spa_pod*> (spa_pod_builder_pop (&b, &object));
}

spa_pod* buildPropInfo (spa_pod_builder& b, IEditController& plugin, int id)
{
	const std::string title = paramTitle (plugin, id);
	const auto value = [id] (double x) { return static_cast<float> (displayValue (id, x)); };
	const float def = value (kDefaultValues[id]);
	// Ordering the two ends keeps lo below hi even for a mapping that falls as the normalized
	// value rises.
	const float lo = std::fmin (value (0), value (1));
	const float hi = std::fmax (value (0), value (1));
	spa_pod_frame object;
	spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo);
	spa_pod_builder_add (&b, SPA_PROP_INFO_name, SPA_POD_String (title.c_str ()), 0);
	// In a Choice the default comes first and is counted, so 3 stands for the default and the
	// alternatives 0 and 1.
	if (isSwitch (id))
		spa_pod_builder_add (&b, SPA_PROP_INFO_type, SPA_POD_CHOICE_ENUM_Float (3, def, 0.0f, 1.0f), 0);
	else
		spa_pod_builder_add (&b, SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Float (def, lo, hi), 0);
	spa_pod_builder_add (&b, SPA_PROP_INFO_params, SPA_POD_Bool (true), 0);
	return static_cast<spa_pod*> (spa_pod_builder_pop (&b, &object));
}

bool readProps (IEditController& plugin, const spa_pod* props, std::vector<ParamChange>& changes, std::string& error)
{
	changes.clear ();
	if (!props || !spa_pod_is_object_type (props, SPA_TYPE_OBJECT_Props))
	{
		error = "Props: not a Props object";
		return false;
	}
	const spa_pod_prop* params = spa_pod_find_prop (props, nullptr, SPA_PROP_params);
	if (!params)
		return true;
	if (!spa_pod_is_struct (&params->value))
	{
		error = "Props: params is not a list of name and value pairs";
		return false;
	}
	// Pairs gather here and reach changes only after the whole list has passed, so an error return
	// leaves changes empty.
	std::vector<ParamChange> wanted;
	const spa_pod* name = nullptr;
	const void* body = SPA_POD_BODY_CONST (&params->value);
	const uint32_t size = SPA_POD_BODY_SIZE (&params->value);
	for (auto* item = static_cast<const spa_pod*> (body); spa_pod_is_inside (body, size, item);
	     item = static_cast<const spa_pod*> (spa_pod_next (item)))
	{
		// Names and values alternate, and name holds the one still waiting for its value. For
		// "Gain" -3.0 the first pass stores the name, the second converts -3.0 and clears it. A
		// name given twice yields two entries, in the order sent.
		if (!name)
		{
			name = item;
			continue;
		}
		const char* title = nullptr;
		if (spa_pod_get_string (name, &title) != 0 || !title)
		{
			error = "Props: params holds a name that is not a string";
			return false;
		}
		const int id = findParam (plugin, title);
		if (id < 0 || id >= kNumParams)
		{
			error = std::string ("Props: unknown parameter '") + title + "'";
			return false;
		}
		double display = 0;
		if (!numberOf (item, display))
		{
			error = std::string ("Props: the value of '") + title + "' is not a number";
			return false;
		}
		wanted.push_back ({id, normalizedValue (plugin, id, display)});
		name = nullptr;
	}
	// An odd number of items leaves a name waiting, which refuses the earlier pairs too.
	if (name)
	{
		error = "Props: params ends with a name without a value";
		return false;
	}
	changes = std::move (wanted);
	return true;
}

} // namespace Ombrel
