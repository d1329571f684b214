// SPDX-License-Identifier: GPL-3.0-or-later
// A host's side of the X11 editor view in tests: the test's own X connection with a
// parent window, real input through the XTest extension, pixel read-back, counts of
// windows and clients, and a run loop that the test pumps itself.
#pragma once

#include "canvas.h"
#include "pluginterfaces/gui/iplugview.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Ombrel {
class Plugin;
}

namespace OmbrelTest {

using namespace Steinberg;

/** IRunLoop whose descriptors and timers run only when the test pumps them. */
class FakeRunLoop : public Linux::IRunLoop
{
public:
	tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
	tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override;
	tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override;
	tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override;
	tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
	uint32 PLUGIN_API addRef () override { return 1; }
	uint32 PLUGIN_API release () override { return 1; }

	/** Calls every handler whose descriptor is readable, once; true if any was. */
	bool pumpEvents (int waitMs = 0);
	/** Calls every timer once. */
	void tick ();

	struct Handler
	{
		Linux::IEventHandler* handler;
		Linux::FileDescriptor fd;
	};
	struct Timer
	{
		Linux::ITimerHandler* handler;
		Linux::TimerInterval ms;
	};
	std::vector<Handler> handlers;
	std::vector<Timer> timers;
	/** Unregistrations of a handler made from inside that handler's own callback. */
	int unregisteredInOwnCallback = 0;
	/** Called after each handler call, for hosts that react to an edit (may be empty). */
	std::function<void ()> afterCall;

private:
	const void* running = nullptr; // the handler whose callback is on the stack
};

/** IPlugFrame that answers IRunLoop (or not), as hosts differ, and records the view's
    resize requests. */
class TestFrame : public IPlugFrame
{
public:
	explicit TestFrame (FakeRunLoop* loop) : loop (loop) {}
	/** Records the request; then, as hosts do, sizes the view by its onSize (unless told
	    not to) and answers with `answer`. */
	tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override;
	tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
	uint32 PLUGIN_API addRef () override { return 1; }
	uint32 PLUGIN_API release () override { return 1; }

	FakeRunLoop* loop; // null: no run loop to offer
	std::vector<ViewRect> resizeRequests;
	bool callsOnSize = true;
	tresult answer = kResultTrue;
};

/** A host context that offers only a run loop. */
class RunLoopContext : public FUnknown
{
public:
	explicit RunLoopContext (FakeRunLoop* loop) : loop (loop) {}
	tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
	uint32 PLUGIN_API addRef () override { return 1; }
	uint32 PLUGIN_API release () override { return 1; }
	FakeRunLoop* loop;
};

/** The test's own connection to the display named by DISPLAY, and a parent window on it. */
class TestDisplay
{
public:
	static constexpr int kParentX = 100; // the parent's place on the screen
	static constexpr int kParentY = 100;

	TestDisplay ();
	~TestDisplay ();
	TestDisplay (const TestDisplay&) = delete;
	TestDisplay& operator= (const TestDisplay&) = delete;

	bool ok () const { return display != nullptr && parent != 0; }
	Display* display = nullptr;
	Window parent = 0;

	/** A new mapped top-level window as a host's editor frame (the parent). */
	Window makeParent (int width = 640, int height = 400, bool map = true);
	void sync () const { XSync (display, False); }

	// Real input through XTest, at face coordinates of a child at (0, 0) of the parent.
	void moveTo (int x, int y) const;
	void button (unsigned button, bool down) const;
	void click (int x, int y) const;
	void shift (bool down) const;

	/** Wheel presses (buttons 4 to 7) that reached the parent since the last call. */
	int takeParentWheelPresses ();

	/** The window's pixels as 0x00RRGGBB, row-major from the top; empty on failure. */
	std::vector<uint32_t> readPixels (Window window, int width, int height) const;
	/** One pixel of the window as 0x00RRGGBB (a 24-bit visual assumed). */
	uint32_t pixelAt (Window window, int x, int y) const;
	/** Every window on the screen, the root's descendants. */
	int windowCount () const;
	/** Clients connected to the server. */
	int clientCount () const;
	/** Resources the server holds for the client that made window, by type name
	    ("WINDOW", "GC", "PIXMAP", ...). */
	std::vector<std::pair<std::string, int>> resourcesOfClientOf (Window window) const;
	/** True when window is a direct child of parentWindow. */
	bool isChildOf (Window window, Window parentWindow) const;
	/** X errors the test's own connection got (a fault of the test). */
	static int errors;
};

/** The frame a view must show for plugin's values and readouts at a content scale factor:
    the face with its texts drawn in by the FreeType renderer. */
std::vector<uint32_t> renderedFace (Ombrel::Plugin& plugin, double factor = 1.0);

/** Resident memory of this process in bytes. */
size_t residentBytes ();
/** Heap bytes in use (from the sanitizer's allocator under a sanitizer). */
size_t heapInUse ();
/** True when a sanitizer's allocator keeps freed memory back (resident memory then grows). */
bool underSanitizer ();

} // namespace OmbrelTest
