// SPDX-License-Identifier: GPL-3.0-or-later
#include "level_tracker.h"

namespace Ombrel {

LevelTracker::LevelTracker (int sampleRate, bool keepRows)
: rate (sampleRate > 0 ? sampleRate : 1), keepRows (keepRows), windowEnd ((rate + 99) / 100)
{
}

void LevelTracker::closeWindow ()
{
	totalIn = std::fmax (totalIn, windowIn);
	totalOut = std::fmax (totalOut, windowOut);
	// A window in which nothing could be measured shows the gain carried into it.
	const double shown = windowGain > 1.0 ? gain : windowGain;
	if (keepRows)
		windows.push_back (Row {static_cast<double> (windowIndex) / 100.0, windowIn, windowOut, shown});
	++windowIndex;
	// Window k covers the frames from k * rate / 100 on, so the rows stay on the 10 ms
	// grid at any rate.
	windowEnd = ((windowIndex + 1) * rate + 99) / 100;
	windowIn = 0.0f;
	windowOut = 0.0f;
	windowGain = 2.0;
}

void LevelTracker::finish ()
{
	const int64_t windowStart = (windowIndex * rate + 99) / 100;
	if (position > windowStart)
		closeWindow ();
}

} // namespace Ombrel
