// SPDX-License-Identifier: GPL-3.0-or-later
#include "sidechain_source.h"

#include <algorithm>

namespace Ombrel {

namespace {

// Streams a sound file into separate channel vectors, one chunk per pull(), with zeros after the
// last real frame. The constructor makes a resampler only when the rates differ, and its presence
// picks the path. Without it, pull() reads frames straight into a buffer of the caller's sample
// type; with it, fill() decodes blocks of doubles, sends them through the resampler into queue,
// and pull() copies from there. Both paths set ended once the file runs out and do not read it
// after that.
constexpr int kReadFrames = 8192;

sf_count_t readFrames (SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float (f, p, n); }
sf_count_t readFrames (SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double (f, p, n); }

// Picks the member buffer that matches pull()'s sample type at compile time. The general form has
// no body, so only the float and double versions can be used.
template <typename Sample>
std::vector<Sample>& directBuffer (std::vector<float>& f, std::vector<double>& d);
template <>
std::vector<float>& directBuffer<float> (std::vector<float>& f, std::vector<double>&) { return f; }
template <>
std::vector<double>& directBuffer<double> (std::vector<float>&, std::vector<double>& d) { return d; }

} // namespace

SidechainSource::SidechainSource (SNDFILE* file, int channels, int fromRate, int toRate, const std::string& path)
: file (file), channels (channels), path (path)
{
	if (fromRate != toRate)
		resampler = std::make_unique<Resampler> (fromRate, toRate, channels);
}

bool SidechainSource::fill (int count, std::string& error)
{
	// Counted in samples from the front of queue, so frames already handed out are included:
	// queueStart 100, count 512 and 2 channels give 1224.
	const size_t want = (queueStart + static_cast<size_t> (count)) * channels;
	while (!ended && queue.size () < want)
	{
		read.resize (static_cast<size_t> (kReadFrames) * channels);
		const sf_count_t n = sf_readf_double (file, read.data (), kReadFrames);
		// Checked before n, since a read error would otherwise pass for the end of the file.
		if (sf_error (file) != SF_ERR_NO_ERROR)
		{
			error = "cannot read the sidechain '" + path + "': " + sf_strerror (file);
			return false;
		}
		if (n > 0)
			resampler->process (read.data (), static_cast<int> (n), queue);
		else
		{
			// The resampler still holds delayed sound when the file ends; ended makes sure it is
			// flushed just once.
			resampler->finish (queue);
			ended = true;
		}
	}
	return true;
}

// Each side[c] in use must already hold count elements, since nothing here resizes it. channels
// must not exceed 2; with one channel side[1] stays untouched.
template <typename Sample>
int SidechainSource::pull (std::vector<Sample> (&side)[2], int count, std::string& error)
{
	int got = 0;
	if (!resampler)
	{
		// At the input's rate: read as the effect's sample type, untouched.
		std::vector<Sample>& buffer = directBuffer<Sample> (direct32, direct64);
		buffer.resize (static_cast<size_t> (count) * channels);
		if (!ended)
		{
			const sf_count_t n = readFrames (file, buffer.data (), count);
			if (sf_error (file) != SF_ERR_NO_ERROR)
			{
				error = "cannot read the sidechain '" + path + "': " + sf_strerror (file);
				return -1;
			}
			got = static_cast<int> (n);
			// A file that ends exactly on a chunk boundary is noticed one call later, when the
			// read gives 0 frames.
			ended = got < count;
		}
		for (int c = 0; c < channels; ++c)
			for (int j = 0; j < count; ++j)
				side[c][j] = j < got ? buffer[static_cast<size_t> (j) * channels + c] : Sample (0);
		return got;
	}
	if (!fill (count, error))
		return -1;
	const size_t available = queue.size () / channels - queueStart;
	// After the end the queue may hold fewer than count frames; the loop below fills the
	// difference with zeros.
	got = static_cast<int> (std::min<size_t> (available, static_cast<size_t> (count)));
	const double* p = queue.data () + queueStart * channels;
	for (int c = 0; c < channels; ++c)
		for (int j = 0; j < count; ++j)
			side[c][j] = j < got ? static_cast<Sample> (p[static_cast<size_t> (j) * channels + c]) : Sample (0);
	queueStart += static_cast<size_t> (got);
	// Drop what was handed out once it is most of the queue.
	if (queueStart * channels * 2 > queue.size ())
	{
		// With 2 channels, 600 frames taken out of 1000 give 2400 > 2000, so 1200 samples go.
		// Waiting for more than half keeps the part that must move smaller than the part dropped.
		// p is invalid from here on.
		queue.erase (queue.begin (), queue.begin () + static_cast<std::ptrdiff_t> (queueStart * channels));
		queueStart = 0;
	}
	return got;
}

// The template's body is in this source file, so both sample types must be instantiated here for
// other files to link.
template int SidechainSource::pull (std::vector<float> (&)[2], int, std::string&);
template int SidechainSource::pull (std::vector<double> (&)[2], int, std::string&);

} // namespace Ombrel
