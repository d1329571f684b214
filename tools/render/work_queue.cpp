// SPDX-License-Identifier: GPL-3.0-or-later
#include "work_queue.h"

namespace Ombrel {

// Passes tasks to one worker thread through a deque, with one mutex and one condition variable for
// all waits. post() waits for room, loop() takes tasks from the front, and drain() waits until
// none is queued or running.
WorkQueue::WorkQueue (size_t depth) : depth (depth), thread ([this] { loop (); }) {}

WorkQueue::~WorkQueue ()
{
	drain ();
	{
		std::lock_guard<std::mutex> lock (mutex);
		quit = true;
	}
	changed.notify_all ();
	thread.join ();
}

void WorkQueue::post (std::function<void ()> task)
{
	std::unique_lock<std::mutex> lock (mutex);
	changed.wait (lock, [this] { return tasks.size () < depth; });
	tasks.push_back (std::move (task));
	changed.notify_all ();
}

void WorkQueue::drain ()
{
	std::unique_lock<std::mutex> lock (mutex);
	changed.wait (lock, [this] { return tasks.empty () && !running; });
}

void WorkQueue::loop ()
{
	std::unique_lock<std::mutex> lock (mutex);
	for (;;)
	{
		changed.wait (lock, [this] { return quit || !tasks.empty (); });
		// quit alone does not end the loop: tasks still queued run first.
		if (tasks.empty ())
			return;
		std::function<void ()> task = std::move (tasks.front ());
		tasks.pop_front ();
		running = true;
		changed.notify_all ();
		// Unlocked so that post() can queue more while the task runs; running keeps drain()
		// waiting meanwhile.
		lock.unlock ();
		task ();
		lock.lock ();
		running = false;
		changed.notify_all ();
	}
}

} // namespace Ombrel
