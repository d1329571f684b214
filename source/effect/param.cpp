// SPDX-License-Identifier: GPL-3.0-or-later
#include "param.h"

#include "number_text.h"
#include "ombrel.h"

#include "pluginterfaces/base/ustring.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

/** Decimal places of a "%.Nf" format. */
int decimalsOf (const char* format)
{
	const char* dot = std::strchr (format, '.');
	return dot ? static_cast<int> (std::strtol (dot + 1, nullptr, 10)) : 6;
}

} // namespace

Param::Param (const TChar* title, ParamID id, const TChar* units, ParamValue defaultValue,
              Mapping mapping_, const char* format_)
: Parameter (title, id, units, defaultValue, 0, ParameterInfo::kCanAutomate, kRootUnitId, nullptr)
, mapping (mapping_)
, format (format_)
{
}

void Param::toString (ParamValue valueNormalized_, String128 string) const
{
	// Normalized values outside [0, 1] (NaN as 0) show as the end of the range they lie
	// beyond: every text shown is one that parses back to a value showing the same.
	const double valueNormalized = std::isnan (valueNormalized_) ? 0.0
	                               : valueNormalized_ < 0        ? 0.0
	                               : valueNormalized_ > 1        ? 1.0
	                                                             : valueNormalized_;
	char text[32];
	const ParamID id = getInfo ().id;
	if (id == kGain && valueNormalized <= 0)
	{
		std::strcpy (text, "-inf");
	}
	else if (id == kPan)
	{
		const double v = mapping (valueNormalized); // pan in percent, negative = left
		if (std::fabs (v) < 0.5)
		{
			std::strcpy (text, "C");
		}
		else
		{
			const int length = formatFixed (text, sizeof (text) - 1, std::fabs (v), 0);
			text[length] = v < 0 ? 'L' : 'R';
			text[length + 1] = '\0';
		}
	}
	else
	{
		formatFixed (text, sizeof (text), mapping (valueNormalized), decimalsOf (format));
	}

	int i = 0;
	for (; text[i] != '\0' && i < 127; ++i)
		string[i] = static_cast<TChar> (static_cast<unsigned char> (text[i]));
	string[i] = 0;
}

bool Param::fromString (const TChar* string, ParamValue& valueNormalized) const
{
	char text[64];
	UString (const_cast<TChar*> (string), 64).toAscii (text, sizeof (text));
	text[sizeof (text) - 1] = '\0';
	const ParamID id = getInfo ().id;

	if (id == kGain && std::strstr (text, "inf"))
	{
		valueNormalized = 0;
		return true;
	}

	double number = 0;
	if (!parseDouble (text, number))
	{
		if (id == kPan && (text[0] == 'C' || text[0] == 'c'))
		{
			valueNormalized = 0.5;
			return true;
		}
		return false;
	}

	double target = number;
	if (id == kPan && (std::strchr (text, 'L') || std::strchr (text, 'l')))
		target = -std::fabs (number);

	// Invert the mapping by bisection; works for rising and falling mappings alike.
	double lo = 0;
	double hi = 1;
	const bool rising = mapping (0) < mapping (1);
	for (int i = 0; i < 60; ++i)
	{
		const double mid = (hi + lo) * 0.5;
		if ((mapping (mid) < target) == rising)
			lo = mid;
		else
			hi = mid;
	}
	valueNormalized = (hi + lo) * 0.5;
	return true;
}

} // namespace Ombrel
