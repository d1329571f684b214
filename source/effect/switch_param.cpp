// SPDX-License-Identifier: GPL-3.0-or-later
#include "switch_param.h"

#include "number_text.h"

#include "pluginterfaces/base/ustring.h"

#include <cmath>
#include <cstring>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

SwitchParam::SwitchParam (const TChar* title, ParamID id, int32 flags)
: Parameter (title, id, nullptr, 0.0, 1, flags, kRootUnitId, nullptr)
{
}

bool SwitchParam::fromString (const TChar* string, ParamValue& valueNormalized) const
{
	char text[64];
	UString (const_cast<TChar*> (string), 64).toAscii (text, sizeof (text));
	text[sizeof (text) - 1] = '\0';

	// The words it shows, in any case and with white space around them.
	const char* begin = text;
	while (*begin == ' ' || *begin == '\t')
		++begin;
	size_t length = std::strlen (begin);
	while (length > 0 && (begin[length - 1] == ' ' || begin[length - 1] == '\t'))
		--length;
	char word[4] = {};
	if (length <= 3)
	{
		for (size_t i = 0; i < length; ++i)
			word[i] = static_cast<char> (begin[i] >= 'A' && begin[i] <= 'Z' ? begin[i] + 32 : begin[i]);
		if (std::strcmp (word, "on") == 0 || std::strcmp (word, "off") == 0)
		{
			valueNormalized = word[1] == 'n' ? 1.0 : 0.0;
			return true;
		}
	}

	// A number means what it shows: above 0.5 is on.
	double number = 0;
	if (!parseDouble (text, number) || std::isnan (number))
		return false;
	valueNormalized = number > 0.5 ? 1.0 : 0.0;
	return true;
}

} // namespace Ombrel
