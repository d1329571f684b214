// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/view_support.h"

#include "plugin.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <gtest/gtest.h>

namespace OmbrelTest {

// The host side asks the view for its scale interface first, so a missing interface shows up as a
// test failure while the caller still gets a result code to return.
Steinberg::tresult setContentScale (Steinberg::IPlugView& view, float factor)
{
	Steinberg::IPlugViewContentScaleSupport* scaling = nullptr;
	if (view.queryInterface (Steinberg::IPlugViewContentScaleSupport::iid,
	                         reinterpret_cast<void**> (&scaling)) != Steinberg::kResultOk ||
	    !scaling)
	{
		ADD_FAILURE () << "no IPlugViewContentScaleSupport";
		return Steinberg::kNoInterface;
	}
	const Steinberg::tresult result = scaling->setContentScaleFactor (factor);
	// queryInterface handed over a counted reference, so it is given back here; the result is held
	// in a local until then.
	scaling->release ();
	return result;
}

std::pair<int, int> reportedSize (Steinberg::IPlugView& view)
{
	Steinberg::ViewRect r;
	// EXPECT_EQ does not stop the test, so the rectangle is returned even when getSize fails.
	EXPECT_EQ (view.getSize (&r), Steinberg::kResultTrue);
	return {r.getWidth (), r.getHeight ()};
}

void setLivelyFace (Ombrel::Plugin& plugin)
{
	// Values are normalized, from 0 to 1, so 1.0 is the top of a parameter's range.
	const std::pair<int, double> settings[] = {
	    {Ombrel::kGain, 0.72},       {Ombrel::kPan, 0.35},          {Ombrel::kWidth, 0.7},
	    {Ombrel::kGlide, 0.3},       {Ombrel::kDuckAmount, 0.45},   {Ombrel::kDuckThreshold, 0.6},
	    {Ombrel::kDuckRelease, 0.5}, {Ombrel::kSwap, 1.0},
	};
	for (const auto& [id, value] : settings)
		plugin.setParamNormalized (static_cast<Steinberg::Vst::ParamID> (id), value);
	plugin.meterL.store (0.5f);
	plugin.meterR.store (1.2f);
	plugin.duckMeter.store (0.4f);
}

} // namespace OmbrelTest
