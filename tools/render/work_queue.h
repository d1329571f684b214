// SPDX-License-Identifier: GPL-3.0-or-later
// Tasks run in order on a thread of their own: the loudness meters beside the render, so
// that measuring costs no time while a core is free. At most `depth` tasks wait; post()
// blocks beyond that, so memory stays bounded when the meters fall behind.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Ombrel {

class WorkQueue
{
public:
	explicit WorkQueue (size_t depth = 8);
	~WorkQueue ();
	WorkQueue (const WorkQueue&) = delete;
	WorkQueue& operator= (const WorkQueue&) = delete;

	void post (std::function<void ()> task);
	/** Returns once every posted task has run. */
	void drain ();

private:
	void loop ();

	size_t depth;
	std::mutex mutex;
	std::condition_variable changed;
	std::deque<std::function<void ()>> tasks;
	bool running = false;
	bool quit = false;
	std::thread thread; // last: starts once the rest is built
};

} // namespace Ombrel
