// SPDX-License-Identifier: GPL-3.0-or-later
// The VST 3 run loop of a Linux view, over a PipeWire loop: the view's descriptors become
// I/O sources and its timers timer sources of the loop, so that the view runs in the same
// main loop as the rest of ombrel-duck, on its thread.
#pragma once

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <vector>

struct pw_loop;
struct spa_source;

namespace Ombrel {

class PwRunLoop : public Steinberg::Linux::IRunLoop
{
public:
	explicit PwRunLoop (pw_loop* loop) : loop (loop) {}
	/** Removes whatever is still registered. */
	~PwRunLoop ();
	PwRunLoop (const PwRunLoop&) = delete;
	PwRunLoop& operator= (const PwRunLoop&) = delete;

	Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
	                                                    Steinberg::Linux::FileDescriptor fd) override;
	Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
	Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
	                                             Steinberg::Linux::TimerInterval ms) override;
	Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;
	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
	// Owned by the window, which outlives every registration.
	Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
	Steinberg::uint32 PLUGIN_API release () override { return 1; }

	/** Called before every timer's tick: the window brings its model up to date there, so
	    that the view's tick draws it without a wake-up of its own. */
	void setBeforeTick (std::function<void ()> call) { beforeTick = std::move (call); }

	/** Registrations now held (tests). */
	size_t size () const { return handlers.size () + timers.size (); }

	// Called from the loop's sources (C linkage trampolines).
	struct Handler
	{
		PwRunLoop* owner;
		Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
		Steinberg::Linux::FileDescriptor fd;
		spa_source* source;
	};
	struct Timer
	{
		PwRunLoop* owner;
		Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
		spa_source* source;
	};

	std::function<void ()> beforeTick;

private:
	pw_loop* loop;
	// Heap entries: each source's data pointer stays valid while others come and go.
	std::vector<Handler*> handlers;
	std::vector<Timer*> timers;
};

} // namespace Ombrel
