// SPDX-License-Identifier: GPL-3.0-or-later
// A progress bar on standard error while files render, shown only on a terminal and once
// the work looks longer than about two seconds; cleared when it ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Ombrel {

class ProgressBar
{
public:
	/** done counts up to total (frames) while the bar lives. */
	ProgressBar (std::atomic<int64_t>& done, int64_t total);
	~ProgressBar ();
	ProgressBar (const ProgressBar&) = delete;
	ProgressBar& operator= (const ProgressBar&) = delete;

private:
	void loop ();

	std::atomic<int64_t>& done;
	int64_t total;
	std::mutex mutex;
	std::condition_variable wake;
	bool finished = false;
	std::thread thread;
};

} // namespace Ombrel
