// SPDX-License-Identifier: GPL-3.0-or-later
// --mix: the voice (the sidechain) added to the effect's output at a fixed gain. A mono
// voice goes equally to both channels; a stereo voice into a mono output is folded to its
// average.
#pragma once

namespace Ombrel {

template <typename Sample>
void mixVoice (Sample* const* out, int channels, const Sample* const* voice, int voiceChannels, double gain,
               int frames)
{
	const Sample g = static_cast<Sample> (gain);
	for (int c = 0; c < channels; ++c)
	{
		Sample* o = out[c];
		if (channels == 1 && voiceChannels == 2)
		{
			const Sample half = g * Sample (0.5);
			for (int j = 0; j < frames; ++j)
				o[j] += half * (voice[0][j] + voice[1][j]);
		}
		else
		{
			const Sample* v = voice[voiceChannels == 1 ? 0 : c];
			for (int j = 0; j < frames; ++j)
				o[j] += g * v[j];
		}
	}
}

} // namespace Ombrel
