// SPDX-License-Identifier: GPL-3.0-or-later
// The sidechain file as the effect takes it: at the input's rate (resampled when the file
// runs at another), chunk by chunk, in separate channels, silent after its end.
#pragma once

#include "resampler.h"

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

namespace Ombrel {

class SidechainSource
{
public:
	/** file: open for reading (owned by the caller), at fromRate; toRate: the input's. */
	SidechainSource (SNDFILE* file, int channels, int fromRate, int toRate, const std::string& path);

	/** Fills count frames of side[c] (silence after the end); the frames that held the
	    file's sound, -1 on a read error (with the reason). */
	template <typename Sample>
	int pull (std::vector<Sample> (&side)[2], int count, std::string& error);

private:
	/** Keeps at least count frames in the queue, unless the file has ended. */
	bool fill (int count, std::string& error);

	SNDFILE* file;
	int channels;
	std::string path;
	std::unique_ptr<Resampler> resampler;
	bool ended = false;  // the file (and the resampler) gave all they have
	std::vector<double> read, queue;
	size_t queueStart = 0; // frames of queue already handed out
	std::vector<float> direct32;
	std::vector<double> direct64;
};

} // namespace Ombrel
