// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_readouts.h"

#include <spa/utils/dict.h>

#include <cmath>
#include <cstdlib>

namespace Ombrel {

namespace {

// Reads readouts from a node's text properties. Each number is parsed into a local first and
// stored only when accepted, so a rejected one leaves the caller's value alone.
bool readValue (const spa_dict* props, const char* key, float& out)
{
	const char* text = spa_dict_lookup (props, key);
	if (!text)
		return false;
	char* end = nullptr;
	const float value = std::strtof (text, &end);
	// The whole text must be a number: "0.5x" stops at the x and fails.
	if (end == text || *end != 0 || !std::isfinite (value) || value < 0)
		return false;
	out = value;
	return true;
}

} // namespace

bool readReadouts (const spa_dict* props, DuckReadouts& out, float* micPeak)
{
	if (!props)
		return false;
	bool any = readValue (props, kReadoutPeakL, out.peakL);
	// |= evaluates its right side even when a peak was already found.
	any |= readValue (props, kReadoutPeakR, out.peakR);
	any |= readValue (props, kReadoutDuckGain, out.duckGain);
	float mic = 0;
	if (readValue (props, kReadoutMicPeak, mic))
	{
		any = true;
		if (micPeak)
			*micPeak = mic;
	}
	return any;
}

} // namespace Ombrel
