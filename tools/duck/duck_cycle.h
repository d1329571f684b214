// SPDX-License-Identifier: GPL-3.0-or-later
// One graph cycle of ombrel-duck: the music and the microphone of the same quantum through
// the embedded effect, the microphone on the sidechain alone. Plain buffers in and out, so
// that it runs without PipeWire in the tests; the process callback only hands it the
// ports' buffers. It neither allocates nor locks.
#pragma once

#include "embedded_effect.h"

#include <atomic>
#include <cstdint>

namespace Ombrel {

class DuckCycle
{
public:
	/** Frames handed to the effect at once; longer cycles go in pieces. */
	static constexpr uint32_t kChunk = 8192;

	/** Takes the effect (created and set up, not yet active). */
	explicit DuckCycle (EmbeddedEffect& effect);

	/** One cycle of numFrames frames. A null music channel is silence, a null microphone
	    channel takes the other one (a mono microphone), no microphone at all ducks nothing;
	    null outputs are computed and dropped. */
	void run (const float* const music[2], const float* const mic[2], float* const out[2], uint32_t numFrames);

	/** The readings since the last call, for the status line (any thread). */
	struct Readings
	{
		float micPeak;  // linear, the louder microphone channel
		float outPeakL; // the effect's output meters, linear
		float outPeakR;
		float duckGain; // the ducker's gain, linear, 1 for none
	};
	Readings takeReadings ();

private:
	EmbeddedEffect& effect;
	std::atomic<float> micPeak {0.0f};
	float silence[kChunk] = {};
	float scratch[2][kChunk] = {};
};

} // namespace Ombrel
