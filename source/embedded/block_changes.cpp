// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_changes.h"

#include "interface_answer.h"

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Collects one block's parameter changes in a fixed array and hands them out as VST 3 queues: each
// add takes the next slot, adds beyond kNumParams are dropped, and getParameterData exposes only
// slots below count, since clear leaves the old entries in place.
void BlockChanges::add (int param, double value)
{
	if (count >= kNumParams)
		return;
	points[count].id = static_cast<ParamID> (param);
	points[count].value = value;
	++count;
}

IParamValueQueue* PLUGIN_API BlockChanges::getParameterData (int32 index)
{
	return index >= 0 && index < count ? &points[index] : nullptr;
}

IParamValueQueue* PLUGIN_API BlockChanges::addParameterData (const ParamID&, int32& index)
{
	index = 0;
	return nullptr; // the effect only reads
}

tresult PLUGIN_API BlockChanges::queryInterface (const TUID iid, void** obj)
{
	return answerInterface<IParameterChanges> (this, iid, obj);
}

tresult PLUGIN_API BlockChanges::Point::getPoint (int32 index, int32& offset, ParamValue& v)
{
	// One point exists, so other indexes fail and leave both outputs untouched.
	if (index != 0)
		return kResultFalse;
	offset = 0;
	v = value;
	return kResultOk;
}

tresult PLUGIN_API BlockChanges::Point::queryInterface (const TUID iid, void** obj)
{
	return answerInterface<IParamValueQueue> (this, iid, obj);
}

} // namespace Ombrel
