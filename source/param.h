// The effect's parameter objects with their display and parse rules: Param, a continuous
// parameter with a mapping to plain units and a print format; SwitchParam, an on/off one.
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

/** An on/off parameter (one step). It shows "Off" and "On" as the SDK's parameter does, and
    also reads them back, so that a host can set it by the text it displays. */
class SwitchParam : public Steinberg::Vst::Parameter
{
public:
	SwitchParam (const Steinberg::Vst::TChar* title, Steinberg::Vst::ParamID id, Steinberg::int32 flags);

	/** "On" and "Off" in any case, with surrounding blanks; otherwise a number, taken as the
	    normalized value as by the SDK's parameter; false when there is none. */
	bool fromString (const Steinberg::Vst::TChar* string,
	                 Steinberg::Vst::ParamValue& valueNormalized) const SMTG_OVERRIDE;
};

} // namespace Ombrel
