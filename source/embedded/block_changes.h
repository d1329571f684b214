// SPDX-License-Identifier: GPL-3.0-or-later
// A block's parameter changes in fixed storage, for hosts inside the process that drive a
// Plugin in real time: nothing is allocated while audio runs.
#pragma once

#include "ombrel.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace Ombrel {

/** The newest value of each changed parameter, one point at offset 0. */
class BlockChanges : public Steinberg::Vst::IParameterChanges
{
public:
	void clear () { count = 0; }
	void add (int param, double value);

	Steinberg::int32 PLUGIN_API getParameterCount () override { return count; }
	Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
	Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
	                                                              Steinberg::int32& index) override;

	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
	Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
	Steinberg::uint32 PLUGIN_API release () override { return 1; }

private:
	class Point : public Steinberg::Vst::IParamValueQueue
	{
	public:
		Steinberg::Vst::ParamID PLUGIN_API getParameterId () override { return id; }
		Steinberg::int32 PLUGIN_API getPointCount () override { return 1; }
		Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
		                                        Steinberg::Vst::ParamValue& v) override;
		Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue,
		                                        Steinberg::int32&) override
		{
			return Steinberg::kResultFalse;
		}
		Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
		Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
		Steinberg::uint32 PLUGIN_API release () override { return 1; }

		Steinberg::Vst::ParamID id = 0;
		Steinberg::Vst::ParamValue value = 0;
	};

	Point points[kNumParams];
	Steinberg::int32 count = 0;
};

} // namespace Ombrel
