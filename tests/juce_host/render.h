// SPDX-License-Identifier: GPL-3.0-or-later
// Running audio through a hosted instance block by block, as a host's audio callback does,
// and measuring what comes out.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace OmbrelJuceHost {

/** How the host runs the instance: sample rate, block size and sample type. */
struct RunSetup
{
	double sampleRate;
	int blockSize;
	bool doublePrecision;
};

/** Sample `sample` of input channel `channel`; the sidechain's channels follow the main bus's. */
using Source = std::function<double (int channel, juce::int64 sample)>;

/** Output channels, one vector of samples each. */
using Channels = std::vector<std::vector<double>>;

/** Deactivates the instance, sets the sample type and activates it for the setup. */
void prepare (juce::AudioPluginInstance& plugin, const RunSetup& setup);

/** Processes numSamples samples from source in blocks of the setup's size and returns the
    last keep samples of every output channel. With hostBypass the host bypasses the
    instance (processBlockBypassed), as when a user bypasses it on the host's side. */
Channels render (juce::AudioPluginInstance& plugin, const RunSetup& setup, juce::int64 numSamples,
                 const Source& source, juce::int64 keep, bool hostBypass = false);

/** The test signals: two sines of different pitch and level on the main channels, a constant
    on the sidechain's. */
double mainSignal (int channel, juce::int64 sample, double sampleRate);

/** Root-mean-square level of a channel against the input it came from, in dB. */
double gainDb (const std::vector<double>& out, const Source& source, int inputChannel,
               juce::int64 firstSample);

/** The largest magnitude in a channel. */
double peak (const std::vector<double>& samples);

} // namespace OmbrelJuceHost
