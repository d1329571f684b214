// SPDX-License-Identifier: GPL-3.0-or-later
#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Ombrel {

namespace {
bool isZeroOrPoint (char c) { return c == '0' || c == '.'; }
} // namespace

int formatFixed (char* buffer, std::size_t size, double value, int decimals)
{
	if (size == 0)
		return 0;
	char temp[400]; // room for the widest fixed-point double
	auto result = std::to_chars (temp, temp + sizeof (temp), value, std::chars_format::fixed,
	                             decimals);
	std::size_t length = result.ec == std::errc () ? static_cast<std::size_t> (result.ptr - temp) : 0;
	const char* start = temp;
	// "-0.0" and the like: a number that rounds to zero carries no sign.
	if (length > 1 && temp[0] == '-' && std::all_of (temp + 1, temp + length, isZeroOrPoint))
	{
		++start;
		--length;
	}
	if (length > size - 1)
		length = size - 1;
	std::memcpy (buffer, start, length);
	buffer[length] = '\0';
	return static_cast<int> (length);
}

namespace {

bool isCSpace (char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool startsWithHexPrefix (const char* p)
{
	return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

/** For a number too large or too small for a double: true when it is too small
    (scanf then gives zero or a tiny value, which no mapping can tell from zero). */
bool underflows (const char* begin, const char* end, bool hex)
{
	for (const char* q = begin; q < end; ++q)
		if (hex ? (*q == 'p' || *q == 'P') : (*q == 'e' || *q == 'E'))
			return q + 1 < end && q[1] == '-';
	return *begin == '0' || *begin == '.';
}

} // namespace

bool parseDouble (const char* text, double& value)
{
	const char* p = text;
	while (isCSpace (*p))
		++p;
	bool negative = false;
	if (*p == '+' || *p == '-')
	{
		negative = *p == '-';
		++p;
	}
	if (*p == '+' || *p == '-')
		return false; // a second sign: scanf reads nothing
	const char* end = p + std::strlen (p);
	double magnitude = 0;
	std::from_chars_result result {};
	const bool hex = startsWithHexPrefix (p);
	if (hex)
	{
		result = std::from_chars (p + 2, end, magnitude, std::chars_format::hex);
		if (result.ec == std::errc::invalid_argument)
		{
			// "0x" without hex digits reads as the number 0 followed by "x".
			value = negative ? -0.0 : 0.0;
			return true;
		}
	}
	else
	{
		result = std::from_chars (p, end, magnitude, std::chars_format::general);
		if (result.ec == std::errc::invalid_argument)
			return false;
	}
	if (result.ec == std::errc::result_out_of_range)
		magnitude = underflows (hex ? p + 2 : p, result.ptr, hex) ? 0.0 : HUGE_VAL;
	value = negative ? -magnitude : magnitude;
	return true;
}

} // namespace Ombrel
