/*
 * Converts parameter values between the normalized 0 to 1 range and text. Display runs the value
 * through mapping and prints it; parsing searches for the normalized value whose mapped result
 * meets the number, so a mapping needs no inverse function. Zero gain and centred pan are words,
 * handled apart from the mapping in both directions.
 */
#include "param.h"

#include "number_text.h"
#include "ombrel.h"

#include "pluginterfaces/base/ustring.h"

#include <cctype>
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
	// "%.1f" gives 1; without a dot it is 6, printf's default.
	return dot ? static_cast<int> (std::strtol (dot + 1, nullptr, 10)) : 6;
}

/** text without leading and trailing blanks equals word, ignoring case. */
bool isWord (const char* text, const char* word)
{
	while (std::isspace (static_cast<unsigned char> (*text)))
		++text;
	// word must be lower case, since only text is folded. A text that ends early fails here at its
	// terminator, before anything past it is read.
	for (; *word != '\0'; ++text, ++word)
		if (std::tolower (static_cast<unsigned char> (*text)) != *word)
			return false;
	while (std::isspace (static_cast<unsigned char> (*text)))
		++text;
	return *text == '\0';
}

} // namespace

Param::Param (const TChar* title, ParamID id, const TChar* units, ParamValue defaultValue,
              Mapping mapping_, const char* format_)
: Parameter (title, id, units, defaultValue, 0, ParameterInfo::kCanAutomate, kRootUnitId, nullptr)
, mapping (mapping_)
, format (format_)
{
}

void Param::toString (ParamValue valueNormalized, String128 string) const
{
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
			// One byte is held back for the side letter: -30 prints as "30", then L replaces the
			// terminator and a new one follows.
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
	// An L outweighs the sign: 30 and -30 both become -30.
	if (id == kPan && (std::strchr (text, 'L') || std::strchr (text, 'l')))
		target = -std::fabs (number);

	// Invert the mapping by bisection; works for rising and falling mappings alike.
	double lo = 0;
	double hi = 1;
	// Comparing the two ends gives the direction, so mapping must be monotonic.
	const bool rising = mapping (0) < mapping (1);
	// Each pass halves the interval, reaching the limit of double precision. A target beyond the
	// mapping's range is not rejected but closes in on the nearer end.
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

SwitchParam::SwitchParam (const TChar* title, ParamID id, int32 flags)
: Parameter (title, id, nullptr, 0.0, 1, flags, kRootUnitId, nullptr)
{
}

bool SwitchParam::fromString (const TChar* string, ParamValue& valueNormalized) const
{
	char text[64];
	UString (const_cast<TChar*> (string), 64).toAscii (text, sizeof (text));
	text[sizeof (text) - 1] = '\0';
	if (isWord (text, "on"))
	{
		valueNormalized = 1.0;
		return true;
	}
	if (isWord (text, "off"))
	{
		valueNormalized = 0.0;
		return true;
	}
	// Not the SDK's parameter parsing: on Windows it answers true for text without a number
	// (and leaves the value unset), and elsewhere it follows the process's locale.
	return parseDouble (text, valueNormalized);
}

} // namespace Ombrel
