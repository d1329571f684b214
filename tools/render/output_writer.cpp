// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace Ombrel {

namespace {

// Measures blocks of samples as they arrive, before any gain or rate change, and carries them to a
// libsndfile handle. Blocks needing no change go straight to the file; others are widened to
// double and pass through the resampler and quantizer where present. When normalizing, they wait
// in a temporary file, because the gain depends on the whole signal. finish() must follow the last
// write: it completes the metering, replays that file this many frames at a time, flushes the
// resampler and closes the last row.
constexpr int kSpoolFrames = 16384;

sf_count_t writeFrames (SNDFILE* f, const float* p, sf_count_t n) { return sf_writef_float (f, p, n); }
sf_count_t writeFrames (SNDFILE* f, const double* p, sf_count_t n) { return sf_writef_double (f, p, n); }

} // namespace

// At 44100 Hz a row is 441 frames. The minimum of 1 matters below 100 Hz: with rows of 0 frames
// the loop in measureNow() would never advance.
OutputWriter::OutputWriter (const OutputSettings& settings, SNDFILE* file, const std::string& path)
: settings (settings), file (file), path (path), rowFrames (std::max (1, settings.rate / 100)), untilRow (rowFrames)
{
	if (settings.summary || settings.normalize || settings.shortTerm)
	{
		LoudnessMeter::What what;
		what.range = settings.summary;
		what.truePeak = false;
		what.shortTerm = settings.shortTerm;
		loudness = std::make_unique<LoudnessMeter> (settings.channels, settings.rate, what);
	}
	// One mono meter per channel, rather than one for all, lets measureOn() give each channel its
	// own queue.
	if (settings.truePeak || settings.normalize)
		for (int c = 0; c < settings.channels; ++c)
			peakMeters.push_back (std::make_unique<LoudnessMeter> (1, settings.rate,
			                                                       LoudnessMeter::What {false, true, false}));
	if (settings.fileRate != settings.rate)
		resampler = std::make_unique<Resampler> (settings.rate, settings.fileRate, settings.channels);
	if (settings.bits != 0)
		quantizer = std::make_unique<Quantizer> (settings.bits, settings.dither, settings.channels);
	direct = !resampler && !quantizer && !settings.normalize;
	if (settings.normalize)
		spool = std::tmpfile ();
}

OutputWriter::~OutputWriter ()
{
	// Closing a tmpfile() stream also deletes it. The SNDFILE handle is not closed here.
	if (spool)
		std::fclose (spool);
}

bool OutputWriter::failed (std::string& error)
{
	error = "cannot write '" + path + "': " + sf_strerror (file);
	return false;
}

// A null queue keeps the metering inside write(). Otherwise each peak meter gets a queue at its
// own index, which measure() relies on.
void OutputWriter::measureOn (WorkQueue* queue)
{
	meterQueue = queue;
	if (queue)
		for (size_t c = 0; c < peakMeters.size (); ++c)
			peakQueues.push_back (std::make_unique<WorkQueue> ());
}

// Stays -inf without peak meters. With queues in use, it is complete only after finish() has
// drained them.
double OutputWriter::truePeak () const
{
	double peak = -HUGE_VAL;
	for (const auto& meter : peakMeters)
		peak = std::max (peak, meter->truePeak ());
	return peak;
}

template <typename Sample>
std::vector<Sample> OutputWriter::channelOf (const Sample* frames, int count, int channel) const
{
	std::vector<Sample> samples (static_cast<size_t> (count));
	for (int i = 0; i < count; ++i)
		samples[static_cast<size_t> (i)] = frames[static_cast<size_t> (i) * settings.channels + channel];
	return samples;
}

template <typename Sample>
void OutputWriter::measure (const Sample* frames, int count)
{
	if (!meterQueue)
	{
		for (size_t c = 0; c < peakMeters.size (); ++c)
			peakMeters[c]->add (channelOf (frames, count, static_cast<int> (c)).data (), count);
		if (loudness)
			measureNow (frames, count);
		return;
	}
	for (size_t c = 0; c < peakMeters.size (); ++c)
	{
		// The job may run after write() has returned and the caller has reused its block, so it
		// owns a copy of the samples.
		auto samples = std::make_shared<const std::vector<Sample>> (channelOf (frames, count, static_cast<int> (c)));
		LoudnessMeter* meter = peakMeters[c].get ();
		peakQueues[c]->post ([meter, samples, count] { meter->add (samples->data (), count); });
	}
	if (!loudness)
		return;
	// measureNow() changes rows and untilRow, so with a queue these belong to its jobs until
	// finish() has drained it.
	auto copy = std::make_shared<const std::vector<Sample>> (frames, frames + static_cast<size_t> (count) * settings.channels);
	meterQueue->post ([this, copy, count] { measureNow (copy->data (), count); });
}

template <typename Sample>
void OutputWriter::measureNow (const Sample* frames, int count)
{
	if (!settings.shortTerm)
	{
		loudness->add (frames, count);
		return;
	}
	// In pieces that end on the 10 ms grid of the level rows.
	for (int j = 0; j < count;)
	{
		// untilRow carries over between blocks: with rows of 441 frames, a first block of 512
		// splits into 441, which closes a row, and 71, which leaves 370 to go.
		const int n = std::min (count - j, untilRow);
		loudness->add (frames + static_cast<size_t> (j) * settings.channels, n);
		j += n;
		untilRow -= n;
		if (untilRow == 0)
		{
			rows.push_back (static_cast<float> (loudness->shortTerm ()));
			untilRow = rowFrames;
		}
	}
}

template <typename Sample>
bool OutputWriter::take (const Sample* frames, int count, std::string& error)
{
	measure (frames, count);
	if (direct)
	{
		if (writeFrames (file, frames, count) != count)
			return failed (error);
		written += count;
		return true;
	}
	const size_t n = static_cast<size_t> (count) * settings.channels;
	if (settings.normalize)
	{
		// A tmpfile() that failed in the constructor is reported here, at the first write. Samples
		// are spooled in the caller's own type, without widening.
		if (!spool || std::fwrite (frames, sizeof (Sample), n, spool) != n)
		{
			error = "cannot write '" + path + "': no room for the temporary samples (" + std::strerror (errno) + ")";
			return false;
		}
		return true;
	}
	work.assign (frames, frames + n);
	return emit (work.data (), count, error);
}

bool OutputWriter::write (const float* frames, int count, std::string& error)
{
	// finish() reads the whole spool as the type of the last write, so one output must not mix
	// float and double blocks.
	spoolIsDouble = false;
	return take (frames, count, error);
}

bool OutputWriter::write (const double* frames, int count, std::string& error)
{
	spoolIsDouble = true;
	return take (frames, count, error);
}

bool OutputWriter::emit (const double* frames, int count, std::string& error)
{
	if (!resampler)
		return encode (frames, count, error);
	// Emptied for each block, since encode() takes the entire buffer as new frames.
	resampled.clear ();
	resampler->process (frames, count, resampled);
	return encode (resampled.data (), static_cast<int> (resampled.size () / settings.channels), error);
}

bool OutputWriter::encode (const double* frames, int count, std::string& error)
{
	// The resampler may have no frames ready for a block, which is no failure.
	if (count <= 0)
		return true;
	if (quantizer)
	{
		integers.resize (static_cast<size_t> (count) * settings.channels);
		quantizer->convert (frames, integers.data (), count);
		if (sf_writef_int (file, integers.data (), count) != count)
			return failed (error);
	}
	else if (sf_writef_double (file, frames, count) != count)
		return failed (error);
	// Counts frames at the file's rate, after resampling.
	written += count;
	return true;
}

bool OutputWriter::finish (std::string& error)
{
	// The readings and the last row below need every posted block measured, and no job still using
	// the meters.
	if (meterQueue)
		meterQueue->drain ();
	for (auto& queue : peakQueues)
		queue->drain ();
	if (settings.normalize)
	{
		// Silence would give an integrated loudness of -inf and so an infinite gain.
		if (!loudness->measured ())
		{
			char text[160];
			std::snprintf (text, sizeof (text), "cannot bring '%s' to %.1f LUFS: it is silent or too short to measure "
			               "(under 400 ms)", path.c_str (), settings.targetLufs);
			error = text;
			return false;
		}
		applied = loudnessGain (loudness->integrated (), truePeak (), settings.targetLufs, settings.ceilingDbtp);
		// Decibels to a linear factor: 20 dB gives 10, -20 dB gives 0.1. It is applied ahead of
		// the quantizer, so rounding and dither act on the final level.
		const double g = std::pow (10.0, applied.gainDb / 20.0);
		std::rewind (spool);
		const size_t width = spoolIsDouble ? sizeof (double) : sizeof (float);
		// Sized in whole frames, so a full read never splits one: stereo float takes 16384 * 2 * 4
		// = 131072 bytes.
		std::vector<char> raw (static_cast<size_t> (kSpoolFrames) * settings.channels * width);
		for (;;)
		{
			const size_t got = std::fread (raw.data (), width, raw.size () / width, spool);
			const int count = static_cast<int> (got / settings.channels);
			// A read error ends the loop just as the end of the file does; ferror() tells them
			// apart afterwards.
			if (count == 0)
				break;
			work.resize (got);
			if (spoolIsDouble)
			{
				const double* p = reinterpret_cast<const double*> (raw.data ());
				for (size_t k = 0; k < got; ++k)
					work[k] = p[k] * g;
			}
			else
			{
				const float* p = reinterpret_cast<const float*> (raw.data ());
				for (size_t k = 0; k < got; ++k)
					work[k] = static_cast<double> (p[k]) * g;
			}
			if (!emit (work.data (), count, error))
				return false;
		}
		if (std::ferror (spool))
		{
			error = "cannot write '" + path + "': the temporary samples could not be read back";
			return false;
		}
	}
	// Whatever the resampler still holds comes out last, after the replay has fed it everything.
	if (resampler)
	{
		resampled.clear ();
		resampler->finish (resampled);
		if (!encode (resampled.data (), static_cast<int> (resampled.size () / settings.channels), error))
			return false;
	}
	// A row only partly filled still gets its value; untilRow equal to rowFrames means that no
	// frames came since the last row.
	if (settings.shortTerm && untilRow < rowFrames)
		rows.push_back (static_cast<float> (loudness->shortTerm ()));
	return true;
}

} // namespace Ombrel
