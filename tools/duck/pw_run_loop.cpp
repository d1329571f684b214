// SPDX-License-Identifier: GPL-3.0-or-later
#include "pw_run_loop.h"

#include "interface_answer.h"

#include <pipewire/loop.h>
#include <spa/support/loop.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace Ombrel {

using namespace Steinberg;

namespace {

void onIo (void* data, int fd, uint32_t)
{
	auto* h = static_cast<PwRunLoop::Handler*> (data);
	// A reference: the handler may unregister itself in its callback.
	IPtr<Linux::IEventHandler> handler = h->handler;
	handler->onFDIsSet (fd);
}

void onTimer (void* data, uint64_t)
{
	auto* t = static_cast<PwRunLoop::Timer*> (data);
	IPtr<Linux::ITimerHandler> handler = t->handler;
	if (t->owner->beforeTick)
		t->owner->beforeTick ();
	handler->onTimer ();
}

template <typename Entry>
void destroyEntry (pw_loop* loop, Entry* e)
{
	// The source goes now; the entry too, as the loop calls no source after its destruction
	// (a callback running now holds its own reference to the handler).
	pw_loop_destroy_source (loop, e->source);
	delete e;
}

/** Removes the entry of handler from entries, with its source. */
template <typename Entry, typename HandlerInterface>
tresult removeEntry (pw_loop* loop, std::vector<Entry*>& entries, HandlerInterface* handler)
{
	auto it = std::find_if (entries.begin (), entries.end (), [&] (Entry* e) { return e->handler == handler; });
	if (it == entries.end ())
		return kInvalidArgument;
	Entry* e = *it;
	entries.erase (it);
	destroyEntry (loop, e);
	return kResultOk;
}

} // namespace

PwRunLoop::~PwRunLoop ()
{
	for (Handler* h : handlers)
		destroyEntry (loop, h);
	for (Timer* t : timers)
		destroyEntry (loop, t);
}

tresult PLUGIN_API PwRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
	if (!handler || fd < 0)
		return kInvalidArgument;
	auto* h = new Handler {this, handler, fd, nullptr};
	h->source = pw_loop_add_io (loop, fd, SPA_IO_IN, false, onIo, h);
	if (!h->source)
	{
		delete h;
		return kResultFalse;
	}
	handlers.push_back (h);
	return kResultOk;
}

tresult PLUGIN_API PwRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
	return removeEntry (loop, handlers, handler);
}

tresult PLUGIN_API PwRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms)
{
	if (!handler || ms == 0)
		return kInvalidArgument;
	auto* t = new Timer {this, handler, nullptr};
	t->source = pw_loop_add_timer (loop, onTimer, t);
	if (!t->source)
	{
		delete t;
		return kResultFalse;
	}
	timespec interval {};
	interval.tv_sec = static_cast<time_t> (ms / 1000);
	interval.tv_nsec = static_cast<long> (ms % 1000) * 1000000L;
	pw_loop_update_timer (loop, t->source, &interval, &interval, false);
	timers.push_back (t);
	return kResultOk;
}

tresult PLUGIN_API PwRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
	return removeEntry (loop, timers, handler);
}

tresult PLUGIN_API PwRunLoop::queryInterface (const TUID iid, void** obj)
{
	return answerInterface<Linux::IRunLoop> (this, iid, obj);
}

} // namespace Ombrel
