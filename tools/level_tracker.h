// What the renderer measures on the audio it passes through the effect: peak levels of
// input and output, the ducker's gain, per 10 ms window for --levels, over the whole file
// for the summary, and the editor meters' readouts at the end for --face.
//
// The ducker's gain is measured against a reference: the same effect with the same
// settings but the ducker off. The ducker scales both channels by one gain after the rest
// of the chain, so out / reference is that gain, sample by sample, whatever the other
// controls do. Samples where the reference is too quiet to divide by carry the last gain.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace Ombrel {

class LevelTracker
{
public:
	struct Row
	{
		double time;     // start of the window, seconds
		float inPeak;    // linear, largest magnitude of any channel
		float outPeak;
		double duckGain; // linear, smallest in the window; 1 = no ducking
	};

	/** keepRows: whether to keep the 10 ms rows (for --levels). */
	LevelTracker (int sampleRate, bool keepRows);

	/** Adds one processed block: in and out with channels channels, ref (may be null: no
	    ducking measured) the reference output. */
	template <typename Sample>
	void add (Sample* const* in, Sample* const* out, Sample* const* ref, int channels, int frames);

	/** Closes the last, partial window. */
	void finish ();

	const std::vector<Row>& rows () const { return windows; }
	int64_t frames () const { return position; }
	float peakIn () const { return totalIn; }
	float peakOut () const { return totalOut; }
	double deepestGain () const { return deepest; }

	// The editor meters as they stand after the last block: decaying peak holds of the
	// left and right output (300 ms time constant, one step per block) and the smallest
	// ducker gain of the last block.
	float meterL () const { return holdL; }
	float meterR () const { return holdR; }
	float duckMeter () const { return lastBlockGain; }

	/** Decibels of a linear level, -120 dB for anything at or below 1e-6. */
	static double toDb (double linear) { return linear > 1e-6 ? 20.0 * std::log10 (linear) : -120.0; }

private:
	void closeWindow ();

	int rate;
	bool keepRows;
	int64_t position = 0;  // frames added so far
	int64_t windowIndex = 0;
	int64_t windowEnd;     // first frame of the next window
	float windowIn = 0.0f;
	float windowOut = 0.0f;
	double windowGain = 1.0;
	double gain = 1.0;     // the last measured ducker gain
	float totalIn = 0.0f;
	float totalOut = 0.0f;
	double deepest = 1.0;
	float holdL = 0.0f;
	float holdR = 0.0f;
	float lastBlockGain = 1.0f;
	std::vector<Row> windows;
};

template <typename Sample>
void LevelTracker::add (Sample* const* in, Sample* const* out, Sample* const* ref, int channels, int frames)
{
	float blockL = 0.0f;
	float blockR = 0.0f;
	double blockGain = 2.0; // above any gain: none measured yet in this block
	for (int j = 0; j < frames; ++j)
	{
		float inPeak = 0.0f;
		for (int c = 0; c < channels; ++c)
			inPeak = std::fmax (inPeak, static_cast<float> (std::fabs (in[c][j])));
		const float left = static_cast<float> (std::fabs (out[0][j]));
		const float right = channels > 1 ? static_cast<float> (std::fabs (out[1][j])) : left;
		blockL = std::fmax (blockL, left);
		blockR = std::fmax (blockR, right);
		const float outPeak = std::fmax (left, right);

		if (ref)
		{
			// The louder reference channel gives the most exact quotient.
			int c = 0;
			if (channels > 1 && std::fabs (ref[1][j]) > std::fabs (ref[0][j]))
				c = 1;
			const double r = static_cast<double> (ref[c][j]);
			if (std::fabs (r) > 1e-6)
				gain = std::fmin (1.0, static_cast<double> (out[c][j]) / r);
			blockGain = std::fmin (blockGain, gain);
			windowGain = std::fmin (windowGain, gain);
			deepest = std::fmin (deepest, gain);
		}

		windowIn = std::fmax (windowIn, inPeak);
		windowOut = std::fmax (windowOut, outPeak);
		if (++position == windowEnd)
			closeWindow ();
	}
	totalIn = std::fmax (totalIn, windowIn);
	totalOut = std::fmax (totalOut, windowOut);

	const float decay = static_cast<float> (std::exp (-frames / (0.3 * rate)));
	holdL = std::fmax (holdL * decay, blockL);
	holdR = std::fmax (holdR * decay, blockR);
	lastBlockGain = ref ? static_cast<float> (blockGain > 1.0 ? gain : blockGain) : 1.0f;
}

} // namespace Ombrel
