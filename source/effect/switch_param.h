// SPDX-License-Identifier: GPL-3.0-or-later
// An on/off parameter: shows "On" above 0.5 and "Off" otherwise, as the SDK's one-step
// parameter does, and reads those words back as well as numbers, always as 0 or 1.
#pragma once

#include "public.sdk/source/vst/vstparameters.h"

namespace Ombrel {

class SwitchParam : public Steinberg::Vst::Parameter
{
public:
	SwitchParam (const Steinberg::Vst::TChar* title, Steinberg::Vst::ParamID id,
	             Steinberg::int32 flags);

	bool fromString (const Steinberg::Vst::TChar* string,
	                 Steinberg::Vst::ParamValue& valueNormalized) const SMTG_OVERRIDE;
};

} // namespace Ombrel
