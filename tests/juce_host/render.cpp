// SPDX-License-Identifier: GPL-3.0-or-later
#include "render.h"

#include <algorithm>
#include <cmath>

namespace OmbrelJuceHost {

namespace {

// Feeds a source signal through an instance in blocks, collects the tail of its output and
// measures level and peak. The caller runs prepare first and gives render the same setup, since
// sample type and largest block must match what the instance was activated with. Sample positions
// start again at 0 in each render call.
template <typename Sample>
Channels renderAs (juce::AudioPluginInstance& plugin, int blockSize, juce::int64 numSamples,
                   const Source& source, juce::int64 keep, bool hostBypass)
{
	const int ins = plugin.getTotalNumInputChannels ();
	const int outs = plugin.getTotalNumOutputChannels ();
	// Input and output share this buffer, so it needs the larger of the two channel counts.
	juce::AudioBuffer<Sample> buffer (std::max (ins, outs), blockSize);
	juce::MidiBuffer midi;
	Channels kept (static_cast<size_t> (outs));
	// With 1000 samples, blocks of 512 and keep 100, keepFrom is 900: the second block has 488
	// samples and its last 100 are kept.
	const juce::int64 keepFrom = numSamples - keep;

	for (juce::int64 start = 0; start < numSamples; start += blockSize)
	{
		const int n = static_cast<int> (std::min<juce::int64> (blockSize, numSamples - start));
		buffer.setSize (buffer.getNumChannels (), n, false, false, true);
		buffer.clear ();
		for (int c = 0; c < ins; ++c)
			for (int i = 0; i < n; ++i)
				buffer.setSample (c, i, static_cast<Sample> (source (c, start + i)));
		if (hostBypass)
			plugin.processBlockBypassed (buffer, midi);
		else
			plugin.processBlock (buffer, midi);
		for (int c = 0; c < outs; ++c)
			for (int i = 0; i < n; ++i)
				if (start + i >= keepFrom)
					kept[static_cast<size_t> (c)].push_back (static_cast<double> (buffer.getSample (c, i)));
	}
	return kept;
}

} // namespace

void prepare (juce::AudioPluginInstance& plugin, const RunSetup& setup)
{
	// The precision is changed while the instance is inactive, and prepareToPlay then activates it
	// with the new one.
	plugin.releaseResources ();
	plugin.setProcessingPrecision (setup.doublePrecision ? juce::AudioProcessor::doublePrecision
	                                                     : juce::AudioProcessor::singlePrecision);
	plugin.prepareToPlay (setup.sampleRate, setup.blockSize);
}

Channels render (juce::AudioPluginInstance& plugin, const RunSetup& setup, juce::int64 numSamples,
                 const Source& source, juce::int64 keep, bool hostBypass)
{
	if (setup.doublePrecision)
		return renderAs<double> (plugin, setup.blockSize, numSamples, source, keep, hostBypass);
	return renderAs<float> (plugin, setup.blockSize, numSamples, source, keep, hostBypass);
}

double mainSignal (int channel, juce::int64 sample, double sampleRate)
{
	const double t = static_cast<double> (sample) / sampleRate;
	if (channel == 0)
		return 0.5 * std::sin (2 * M_PI * 997.0 * t);
	return 0.3 * std::sin (2 * M_PI * 1499.0 * t + 0.5);
}

// firstSample is the source position of out[0]; for a tail kept by render that is numSamples -
// keep.
double gainDb (const std::vector<double>& out, const Source& source, int inputChannel,
               juce::int64 firstSample)
{
	double outSum = 0;
	double inSum = 0;
	for (size_t i = 0; i < out.size (); ++i)
	{
		const double in = source (inputChannel, firstSample + static_cast<juce::int64> (i));
		outSum += out[i] * out[i];
		inSum += in * in;
	}
	// Both sums cover the same number of samples, so no division by the count is needed: half the
	// amplitude gives a ratio of 0.25, about -6.02 dB.
	return 10 * std::log10 (outSum / inSum);
}

double peak (const std::vector<double>& samples)
{
	double p = 0;
	for (double s : samples)
		p = std::max (p, std::fabs (s));
	return p;
}

} // namespace OmbrelJuceHost
