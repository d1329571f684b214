// SPDX-License-Identifier: GPL-3.0-or-later
// The last steps of one output, composed: its loudness measured, the static gain of
// --loudness (which needs the whole file measured first, so the samples wait in a
// temporary file until then), the rate of --rate or of the encoder, integers with dither
// for --bits, and the encoder of the file type. Without any of these, samples go to
// libsndfile as they come, unchanged.
#pragma once

#include "dither.h"
#include "loudness_meter.h"
#include "resampler.h"
#include "work_queue.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Ombrel {

struct OutputSettings
{
	int format = 0;      // libsndfile format of the file
	int channels = 2;
	int rate = 48000;    // of the samples given to write()
	int fileRate = 48000; // of the file
	int bits = 0;        // 0: float (or lossy), else 16 or 24
	bool dither = true;
	bool normalize = false; // --loudness
	double targetLufs = -16.0;
	double ceilingDbtp = -1.0;
	bool shortTerm = false; // keep the short-term loudness every 10 ms
	bool summary = true;    // measure loudness and range for the summary
	bool truePeak = false;  // and the true peak (always with normalize)
};

class OutputWriter
{
public:
	/** file: open for writing at settings.fileRate; path for messages. */
	OutputWriter (const OutputSettings& settings, SNDFILE* file, const std::string& path);
	~OutputWriter ();

	/** Measures on queue (may be null: on the calling thread), the true peak on a thread of
	    its own beside it. Before the first write. */
	void measureOn (WorkQueue* queue);

	/** Takes interleaved frames; false with a one-line reason. */
	bool write (const float* frames, int count, std::string& error);
	bool write (const double* frames, int count, std::string& error);

	/** Writes what waits (the gain found, the resampler's last samples). */
	bool finish (std::string& error);

	/** The output's loudness before the gain of --loudness; null when nothing asked for it. */
	const LoudnessMeter* meter () const { return loudness.get (); }
	/** The true peak in dBTP before the gain of --loudness; -inf when not measured. */
	double truePeak () const;
	/** The gain applied by --loudness (0 dB without it), and its shortfall. */
	const LoudnessGain& gain () const { return applied; }
	/** Short-term loudness at the end of every 10 ms, with shortTerm. */
	const std::vector<float>& shortTermRows () const { return rows; }
	/** Frames written to the file. */
	int64_t framesWritten () const { return written; }

private:
	template <typename Sample>
	bool take (const Sample* frames, int count, std::string& error);
	template <typename Sample>
	void measure (const Sample* frames, int count);
	template <typename Sample>
	void measureNow (const Sample* frames, int count);
	/** One channel of interleaved frames, on its own. */
	template <typename Sample>
	std::vector<Sample> channelOf (const Sample* frames, int count, int channel) const;
	/** Gain, rate and encoding of frames at the processing rate. */
	bool emit (const double* frames, int count, std::string& error);
	bool encode (const double* frames, int count, std::string& error);
	bool failed (std::string& error);

	OutputSettings settings;
	SNDFILE* file;
	std::string path;
	std::unique_ptr<LoudnessMeter> loudness;
	// The true peak, the costly part: one meter per channel, each on a queue of its own
	// when measuring on queues, so that the channels' oversampling runs side by side.
	std::vector<std::unique_ptr<LoudnessMeter>> peakMeters;
	WorkQueue* meterQueue = nullptr;
	std::vector<std::unique_ptr<WorkQueue>> peakQueues;
	LoudnessGain applied;
	std::unique_ptr<Resampler> resampler;
	std::unique_ptr<Quantizer> quantizer;
	bool direct;          // samples straight to libsndfile
	std::FILE* spool = nullptr; // samples waiting for the gain, as they came
	bool spoolIsDouble = false;
	std::vector<double> work, resampled;
	std::vector<int32_t> integers;
	std::vector<float> rows;
	int rowFrames;
	int untilRow;
	int64_t written = 0;
};

} // namespace Ombrel
