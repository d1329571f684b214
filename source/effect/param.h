// SPDX-License-Identifier: GPL-3.0-or-later
// A continuous parameter: a mapping from the normalized value to plain units and a
// print format, with the display and parse rules of the effect's parameters.
#pragma once

#include "public.sdk/source/vst/vstparameters.h"

namespace Ombrel {

class Param : public Steinberg::Vst::Parameter
{
public:
	using Mapping = double (*) (double);

	Param (const Steinberg::Vst::TChar* title, Steinberg::Vst::ParamID id,
	       const Steinberg::Vst::TChar* units, Steinberg::Vst::ParamValue defaultValue,
	       Mapping mapping, const char* format);

	void toString (Steinberg::Vst::ParamValue valueNormalized,
	               Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
	bool fromString (const Steinberg::Vst::TChar* string,
	                 Steinberg::Vst::ParamValue& valueNormalized) const SMTG_OVERRIDE;

private:
	Mapping mapping;
	// printf-style format with one floating-point conversion: "%.0f" or "%.1f".
	const char* format;
};

} // namespace Ombrel
