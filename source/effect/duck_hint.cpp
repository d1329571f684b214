// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_hint.h"

namespace Ombrel {

namespace {

// The size of c picks the shortest form: each trailing byte takes six bits and the lead byte takes
// the rest. U+00E9 becomes C3 A9.
void appendUtf8 (std::string& out, char32_t c)
{
	if (c < 0x80)
		out += static_cast<char> (c);
	else if (c < 0x800)
	{
		out += static_cast<char> (0xC0 | (c >> 6));
		out += static_cast<char> (0x80 | (c & 0x3F));
	}
	else if (c < 0x10000)
	{
		out += static_cast<char> (0xE0 | (c >> 12));
		out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
		out += static_cast<char> (0x80 | (c & 0x3F));
	}
	else
	{
		out += static_cast<char> (0xF0 | (c >> 18));
		out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
		out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
		out += static_cast<char> (0x80 | (c & 0x3F));
	}
}

/** The name without leading and trailing spaces and control characters. */
std::string trimmed (const std::string& s)
{
	size_t begin = 0;
	size_t end = s.size ();
	// Compared as unsigned because UTF-8 bytes from 0x80 up can be negative as char and would then
	// be cut off like control characters.
	while (begin < end && static_cast<unsigned char> (s[begin]) <= ' ')
		++begin;
	while (end > begin && static_cast<unsigned char> (s[end - 1]) <= ' ')
		--end;
	return s.substr (begin, end - begin);
}

} // namespace

std::string duckHintForHost (const std::string& hostName)
{
	const std::string name = trimmed (hostName);
	std::string words = "set the sidechain input in ";
	if (name.empty ())
		return words + "your host";
	// compare clamps to the name's length, so a name shorter than six characters simply counts as
	// different.
	if (name.compare (0, 6, "Cubase") == 0)
		return words + "Cubase";
	return words + name;
}

std::string duckHintForSource (const std::string& source)
{
	const std::string name = trimmed (source);
	return "sidechain: " + (name.empty () ? std::string ("none") : name);
}

std::string utf8OfUtf16 (const char16_t* text, int max)
{
	std::string out;
	for (int i = 0; text && i < max && text[i] != 0; ++i)
	{
		char32_t c = text[i];
		// The bound on i + 1 keeps the look-ahead within max. A valid pair is merged and its
		// second unit skipped: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
		if (c >= 0xD800 && c < 0xDC00 && i + 1 < max && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
		{
			c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t> (text[i + 1]) - 0xDC00);
			++i;
		}
		else if (c >= 0xD800 && c < 0xE000)
			c = 0xFFFD;
		// A control character would draw as a box: a space instead.
		appendUtf8 (out, c < 0x20 ? U' ' : c);
	}
	return out;
}

} // namespace Ombrel
