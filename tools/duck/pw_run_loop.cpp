// SPDX-License-Identifier: GPL-3.0-or-later
#include "pw_run_loop.h"

#include <pipewire/loop.h>
#include <spa/support/loop.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace Ombrel {

using namespace Steinberg;

namespace {

// Bridges the handlers of a VST 3 view onto a pw_loop. Registering makes a heap entry and a loop
// source whose data pointer is that entry; when the source fires, onIo or onTimer casts the
// pointer back and calls the handler. Unregistering, or destroying the run loop, passes the entry
// to destroyEntry. The vectors hold only entries whose source was made, so destroyEntry need not
// check for null. There is no locking here.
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
	// Taken before beforeTick runs: that call or the tick itself may unregister the timer and
	// delete t, and this reference keeps the handler alive until the tick returns.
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
	// The false leaves fd open when the source is destroyed: closing it stays with the caller.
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
	auto it = std::find_if (handlers.begin (), handlers.end (), [&] (Handler* h) { return h->handler == handler; });
	if (it == handlers.end ())
		return kInvalidArgument;
	Handler* h = *it;
	handlers.erase (it);
	destroyEntry (loop, h);
	return kResultOk;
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
	// First expiry and period are the same relative time, so the first tick comes one interval
	// after registering: 1500 ms gives 1 s and 500000000 ns.
	pw_loop_update_timer (loop, t->source, &interval, &interval, false);
	timers.push_back (t);
	return kResultOk;
}

tresult PLUGIN_API PwRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
	auto it = std::find_if (timers.begin (), timers.end (), [&] (Timer* t) { return t->handler == handler; });
	if (it == timers.end ())
		return kInvalidArgument;
	Timer* t = *it;
	timers.erase (it);
	destroyEntry (loop, t);
	return kResultOk;
}

tresult PLUGIN_API PwRunLoop::queryInterface (const TUID iid, void** obj)
{
	// No addRef on the pointer handed out, as the count is fixed at 1.
	if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
	{
		*obj = static_cast<Linux::IRunLoop*> (this);
		return kResultOk;
	}
	*obj = nullptr;
	return kNoInterface;
}

} // namespace Ombrel
