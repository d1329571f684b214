// SPDX-License-Identifier: GPL-3.0-or-later
#include "resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Ombrel {

// Converts interleaved double frames from one rate to another through a single libsoxr stream,
// appending the result to the caller's vector. The stream keeps filter history between calls, so
// chunks must come in order through process, with finish after the last to bring out the tail.
// Construction throws if libsoxr cannot set up the stream.
Resampler::Resampler (int fromRate, int toRate, int channels)
: channels (channels), ratio (static_cast<double> (toRate) / fromRate)
{
	soxr_error_t error = nullptr;
	const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
	const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_VHQ, 0);
	state = soxr_create (fromRate, toRate, static_cast<unsigned> (channels), &error, &io, &quality, nullptr);
	if (!state || error)
		throw std::runtime_error (std::string ("cannot resample: ") + (error ? error : "libsoxr failed"));
}

Resampler::~Resampler ()
{
	soxr_delete (state);
}

void Resampler::run (const double* frames, int count, std::vector<double>& out)
{
	size_t taken = 0;
	for (;;)
	{
		// Room for what this input gives, and some more for the filter's own stock.
		const size_t room = static_cast<size_t> (std::ceil (count * ratio)) + 1024;
		const size_t start = out.size ();
		// Grows out for the largest yield, then trims it to the frames made: 512 frames at ratio 2
		// get room for 2048.
		out.resize (start + room * static_cast<size_t> (channels));
		size_t used = 0, made = 0;
		soxr_process (state, frames ? frames + taken * static_cast<size_t> (channels) : nullptr,
		              frames ? static_cast<size_t> (count) - taken : 0, &used, out.data () + start, room, &made);
		out.resize (start + made * static_cast<size_t> (channels));
		taken += used;
		// A completely filled room may mean more output is waiting, so the loop goes on even with
		// all input taken. When flushing, it ends once nothing more comes.
		if (frames ? taken >= static_cast<size_t> (count) && made < room : made == 0)
			return;
	}
}

void Resampler::process (const double* frames, int count, std::vector<double>& out)
{
	if (count > 0)
		run (frames, count, out);
}

void Resampler::finish (std::vector<double>& out)
{
	run (nullptr, 0, out);
}

} // namespace Ombrel
