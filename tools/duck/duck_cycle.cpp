// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_cycle.h"

#include <algorithm>
#include <cmath>

namespace Ombrel {

DuckCycle::DuckCycle (EmbeddedEffect& e) : effect (e) {}

void DuckCycle::run (const float* const music[2], const float* const mic[2], float* const out[2], uint32_t numFrames)
{
	// Each side falls back to the other, so micL is null only when both channels are, and the
	// tests below need check micL alone.
	const float* micL = mic[0] ? mic[0] : mic[1];
	const float* micR = mic[1] ? mic[1] : mic[0];
	float peak = 0.0f;
	for (uint32_t done = 0; done < numFrames;)
	{
		// silence and scratch hold kChunk frames, so no piece may be longer: 20000 frames go as
		// 8192, 8192 and 3616.
		const uint32_t n = std::min (numFrames - done, kChunk);
		// The effect reads its inputs and writes its outputs; inputs are never written.
		float* in[2];
		float* target[2];
		for (int c = 0; c < 2; ++c)
		{
			in[c] = music[c] ? const_cast<float*> (music[c]) + done : silence;
			target[c] = out[c] ? out[c] + done : scratch[c];
		}
		float* side[2] = {micL ? const_cast<float*> (micL) + done : nullptr,
		                  micR ? const_cast<float*> (micR) + done : nullptr};
		if (micL)
		{
			for (uint32_t i = 0; i < n; ++i)
				peak = std::max (peak, std::max (std::fabs (side[0][i]), std::fabs (side[1][i])));
		}
		effect.process (in, target, micL ? side : nullptr, n);
		done += n;
	}
	// The status line takes the largest peak since it last looked.
	float seen = micPeak.load (std::memory_order_relaxed);
	// A failed exchange, as when takeReadings resets the peak in between, reloads seen and
	// compares again; the loop ends once the stored peak is at least this cycle's.
	while (peak > seen && !micPeak.compare_exchange_weak (seen, peak, std::memory_order_relaxed))
	{
	}
}

DuckCycle::Readings DuckCycle::takeReadings ()
{
	const EmbeddedEffect::Meters m = effect.meters ();
	return {micPeak.exchange (0.0f, std::memory_order_relaxed), m.peakL, m.peakR, m.duckGain};
}

} // namespace Ombrel
