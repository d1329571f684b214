// SPDX-License-Identifier: GPL-3.0-or-later
// Everything one frame of the editor face is drawn from: the parameter values and the
// meter readings, each read once, so that every part of a frame (and every part drawn
// again later) shows the same reading.
#pragma once

#include "ombrel.h"

#include <string>

namespace Ombrel {

class Plugin;

struct FaceState
{
	double params[kNumParams] = {}; // normalized values, by parameter ID
	float meterL = 0.0f;            // output peaks, linear
	float meterR = 0.0f;
	float duckMeter = 1.0f; // the ducker's gain, linear
	std::string duckHint;   // the ducking hint's words (the editor thread's, not the audio thread's)

	/** One atomic load of each value: the audio thread may be writing them meanwhile; the
	    hint, which only the editor thread writes, copied. */
	static FaceState read (const Plugin& plugin);
};

} // namespace Ombrel
