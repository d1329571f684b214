// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace Ombrel {

// Redraws one line with bar, percentage and time left from a thread of its own, which reads the
// shared counter about five times a second until the destructor sets finished under the mutex,
// wakes the thread and joins it.
ProgressBar::ProgressBar (std::atomic<int64_t>& done, int64_t total) : done (done), total (total)
{
	if (isatty (STDERR_FILENO) && total > 0)
		thread = std::thread ([this] { loop (); });
}

ProgressBar::~ProgressBar ()
{
	{
		std::lock_guard<std::mutex> lock (mutex);
		finished = true;
	}
	wake.notify_all ();
	if (thread.joinable ())
		thread.join ();
}

void ProgressBar::loop ()
{
	const auto start = std::chrono::steady_clock::now ();
	bool shown = false;
	std::unique_lock<std::mutex> lock (mutex);
	while (!wake.wait_for (lock, std::chrono::milliseconds (200), [this] { return finished; }))
	{
		const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now () - start).count ();
		const double fraction = std::min (1.0, static_cast<double> (done.load ()) / static_cast<double> (total));
		// A fraction of 0.25 after 1 s expects 4 s in all, so 3 s left; with nothing done yet the
		// huge value stands in for a division by zero.
		const double expected = fraction > 0 ? elapsed / fraction : 1e9;
		if (!shown && (elapsed < 0.5 || expected < 2.0))
			continue;
		shown = true;
		constexpr int kWidth = 40;
		const int filled = static_cast<int> (fraction * kWidth);
		std::fprintf (stderr, "\r[%s%s] %3d%%  %.0f s left ", std::string (filled, '#').c_str (),
		              std::string (kWidth - filled, '.').c_str (), static_cast<int> (fraction * 100),
		              std::max (0.0, expected - elapsed));
		std::fflush (stderr);
	}
	if (shown)
		std::fprintf (stderr, "\r\033[K");
}

} // namespace Ombrel
