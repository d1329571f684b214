// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_host.h"

#include "editor.h"
#include "editor_core.h"
#include "plugin.h"
#include "text_renderer.h"

#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's runtime replaces malloc, so glibc's own statistics would miss its blocks;
// heapInUse picks its source by this value.
#define OMBREL_SANITIZED 1
#include <cstddef>
// The sanitizers' allocator interface (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes ();
#else
#define OMBREL_SANITIZED 0
#include <malloc.h>
#endif
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace OmbrelTest {

// These programs host the views without the module's entry, which installs their factory
// in the plug-in: install it here, so that createView ("editor") answers as in the module.
static const bool viewsInstalled = (Ombrel::Plugin::setViewFactory (Ombrel::createEditor), true);

// Static because countError is a plain callback with no TestDisplay to reach; the count runs
// across all instances.
int TestDisplay::errors = 0;

namespace {

// Stands in for Xlib's default handler, which prints the error and ends the process. Xlib ignores
// the return value.
int countError (Display*, XErrorEvent*)
{
	++TestDisplay::errors;
	return 0;
}

bool same (const TUID a, const FUID& b)
{
	return FUnknownPrivate::iidEqual (a, b);
}

} // namespace

// --- the run loop --------------------------------------------------------------------------

tresult PLUGIN_API FakeRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
	if (!handler)
		return kInvalidArgument;
	handlers.push_back ({handler, fd});
	return kResultOk;
}

// Drops every registration of the handler, whatever its descriptor. The sizes before and after
// tell whether there was one, so a second call for the same handler gives kInvalidArgument.
tresult PLUGIN_API FakeRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
	if (handler == running)
		++unregisteredInOwnCallback;
	const auto before = handlers.size ();
	handlers.erase (std::remove_if (handlers.begin (), handlers.end (),
	                                [&] (const Handler& h) { return h.handler == handler; }),
	                handlers.end ());
	return handlers.size () < before ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API FakeRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms)
{
	if (!handler)
		return kInvalidArgument;
	timers.push_back ({handler, ms});
	return kResultOk;
}

tresult PLUGIN_API FakeRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
	if (handler == running)
		++unregisteredInOwnCallback;
	const auto before = timers.size ();
	timers.erase (std::remove_if (timers.begin (), timers.end (),
	                              [&] (const Timer& t) { return t.handler == handler; }),
	              timers.end ());
	return timers.size () < before ? kResultOk : kInvalidArgument;
}

// The pointer goes out without addRef because the reference count is fixed: the test owns this
// object and must keep it alive while a view holds it.
tresult PLUGIN_API FakeRunLoop::queryInterface (const TUID iid, void** obj)
{
	if (same (iid, Linux::IRunLoop::iid) || same (iid, FUnknown::iid))
	{
		*obj = static_cast<Linux::IRunLoop*> (this);
		return kResultOk;
	}
	*obj = nullptr;
	return kNoInterface;
}

// The wait applies to each descriptor in turn, not to the whole pass: three idle descriptors with
// waitMs 10 take about 30 ms. A handler registered by a callback first runs in the next pass.
bool FakeRunLoop::pumpEvents (int waitMs)
{
	bool any = false;
	// A copy: a callback may change the registrations.
	const std::vector<Handler> now = handlers;
	for (const Handler& h : now)
	{
		pollfd p {h.fd, POLLIN, 0};
		// Zero is a timeout and a negative result an error; a descriptor that reports only a
		// hang-up or an error, without POLLIN, is passed over too.
		if (poll (&p, 1, waitMs) <= 0 || !(p.revents & POLLIN))
			continue;
		any = true;
		running = h.handler;
		h.handler->onFDIsSet (h.fd);
		running = nullptr;
		// Called once running is null again, so an unregistration made from here does not count as
		// one made inside the handler's own callback.
		if (afterCall)
			afterCall ();
	}
	return any;
}

// The registered intervals play no part: a 10 ms and a 500 ms timer both fire once per call, so
// the test alone decides how time passes.
void FakeRunLoop::tick ()
{
	const std::vector<Timer> now = timers;
	for (const Timer& t : now)
	{
		running = t.handler;
		t.handler->onTimer ();
		running = nullptr;
		if (afterCall)
			afterCall ();
	}
}

// The request is recorded before onSize, so a further request made from within onSize lands after
// this one. onSize also runs when answer is a refusal; the two settings are independent.
tresult PLUGIN_API TestFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
	if (!view || !newSize)
		return kInvalidArgument;
	resizeRequests.push_back (*newSize);
	if (callsOnSize)
		view->onSize (newSize);
	return answer;
}

tresult PLUGIN_API TestFrame::queryInterface (const TUID iid, void** obj)
{
	// With a null loop this falls through, and a query for IRunLoop ends in kNoInterface, as with
	// a host that keeps its run loop elsewhere.
	if (loop && same (iid, Linux::IRunLoop::iid))
	{
		*obj = static_cast<Linux::IRunLoop*> (loop);
		return kResultOk;
	}
	if (same (iid, IPlugFrame::iid) || same (iid, FUnknown::iid))
	{
		*obj = static_cast<IPlugFrame*> (this);
		return kResultOk;
	}
	*obj = nullptr;
	return kNoInterface;
}

tresult PLUGIN_API RunLoopContext::queryInterface (const TUID iid, void** obj)
{
	if (same (iid, Linux::IRunLoop::iid))
	{
		*obj = static_cast<Linux::IRunLoop*> (loop);
		return kResultOk;
	}
	if (same (iid, FUnknown::iid))
	{
		*obj = this;
		return kResultOk;
	}
	*obj = nullptr;
	return kNoInterface;
}

// --- the display ---------------------------------------------------------------------------

TestDisplay::TestDisplay ()
{
	// Xlib keeps one error handler per process, not per connection, so an error on any connection
	// opened here reaches countError while it is installed.
	XSetErrorHandler (&countError);
	// A null name makes Xlib read DISPLAY. On failure display stays null and parent 0, which ok ()
	// reports.
	display = XOpenDisplay (nullptr);
	if (display)
		parent = makeParent ();
}

TestDisplay::~TestDisplay ()
{
	if (display)
		XCloseDisplay (display);
}

Window TestDisplay::makeParent (int width, int height, bool map)
{
	XSetWindowAttributes attributes {};
	// Button events that a child does not select travel up to its parent; selecting them here lets
	// takeParentWheelPresses see what the view let through.
	attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
	attributes.background_pixel = 0x404040;
	attributes.override_redirect = True; // placed where asked, whatever manages windows
	const Window w = XCreateWindow (display, DefaultRootWindow (display), kParentX, kParentY,
	                                static_cast<unsigned> (width), static_cast<unsigned> (height), 0,
	                                CopyFromParent, InputOutput, CopyFromParent,
	                                CWEventMask | CWBackPixel | CWOverrideRedirect, &attributes);
	if (map)
		XMapRaised (display, w);
	// Waits until the server has handled the requests, so that another connection can use the
	// window's id at once.
	XSync (display, False);
	return w;
}

void TestDisplay::moveTo (int x, int y) const
{
	// XTest takes root coordinates, hence the parent's origin: (10, 20) becomes (110, 120). Screen
	// -1 means the one the pointer is on.
	XTestFakeMotionEvent (display, -1, kParentX + x, kParentY + y, CurrentTime);
	XSync (display, False);
}

void TestDisplay::button (unsigned b, bool down) const
{
	XTestFakeButtonEvent (display, b, down ? True : False, CurrentTime);
	XSync (display, False);
}

void TestDisplay::click (int x, int y) const
{
	// XTest button events happen wherever the pointer is, so the move must come first.
	moveTo (x, y);
	button (1, true);
	button (1, false);
}

void TestDisplay::shift (bool down) const
{
	const KeyCode code = XKeysymToKeycode (display, XK_Shift_L);
	XTestFakeKeyEvent (display, code, down ? True : False, CurrentTime);
	XSync (display, False);
}

int TestDisplay::takeParentWheelPresses ()
{
	// Brings events already at the server into the local queue; False keeps them there instead of
	// discarding them.
	XSync (display, False);
	int presses = 0;
	XEvent event;
	// Takes matching events without blocking. Releases and other buttons are removed as well but
	// not counted, so the next call starts from an empty queue.
	while (XCheckWindowEvent (display, parent, ButtonPressMask | ButtonReleaseMask, &event))
	{
		if (event.type == ButtonPress && event.xbutton.button >= 4 && event.xbutton.button <= 7)
			++presses;
	}
	return presses;
}

std::vector<uint32_t> TestDisplay::readPixels (Window window, int width, int height) const
{
	std::vector<uint32_t> pixels;
	// The window must be viewable and the area inside it, or the server answers with an error and
	// the image is null.
	XImage* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (width),
	                           static_cast<unsigned> (height), AllPlanes, ZPixmap);
	if (!image)
		return pixels;
	pixels.resize (static_cast<size_t> (width) * static_cast<size_t> (height));
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
		{
			const unsigned long p = XGetPixel (image, x, y);
			// Scales a channel of any width to 0..255. With a 5-bit red mask 0xF800, shift is 11
			// and max 31, so a raw 16 gives 16 * 255 / 31 = 131. A zero mask returns early, since
			// the shift loop would never end on it.
			auto channel = [p] (unsigned long mask) {
				if (!mask)
					return 0u;
				int shift = 0;
				while (!((mask >> shift) & 1u))
					++shift;
				const unsigned long max = mask >> shift;
				return static_cast<unsigned> (((p & mask) >> shift) * 255 / max);
			};
			pixels[static_cast<size_t> (y) * width + x] =
			    (channel (image->red_mask) << 16) | (channel (image->green_mask) << 8) |
			    channel (image->blue_mask);
		}
	XDestroyImage (image);
	return pixels;
}

uint32_t TestDisplay::pixelAt (Window window, int x, int y) const
{
	XImage* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);
	// The failure value cannot be confused with a pixel, whose top byte is masked off below.
	if (!image)
		return 0xFFFFFFFFu;
	const auto pixel = static_cast<uint32_t> (XGetPixel (image, 0, 0) & 0xFFFFFFu);
	XDestroyImage (image);
	return pixel;
}

namespace {

// XQueryTree lists direct children only, hence the recursion. The window itself is not counted:
// two children, one with a child of its own, give 2 + 1 = 3. A window that vanishes meanwhile adds
// nothing below it.
int countBelow (Display* display, Window window)
{
	Window root = 0, parent = 0;
	Window* children = nullptr;
	unsigned count = 0;
	if (!XQueryTree (display, window, &root, &parent, &children, &count))
		return 0;
	int total = static_cast<int> (count);
	for (unsigned i = 0; i < count; ++i)
		total += countBelow (display, children[i]);
	if (children)
		XFree (children);
	return total;
}

} // namespace

int TestDisplay::windowCount () const
{
	XSync (display, False);
	return countBelow (display, DefaultRootWindow (display));
}

// The count includes this test's own connection; -1 keeps a failed query apart from a real count.
int TestDisplay::clientCount () const
{
	int count = 0;
	XResClient* clients = nullptr;
	if (!XResQueryClients (display, &count, &clients))
		return -1;
	if (clients)
		XFree (clients);
	return count;
}

std::vector<std::pair<std::string, int>> TestDisplay::resourcesOfClientOf (Window window) const
{
	std::vector<std::pair<std::string, int>> result;
	int count = 0;
	XResClient* clients = nullptr;
	if (!XResQueryClients (display, &count, &clients))
		return result;
	for (int i = 0; i < count; ++i)
	{
		// An id is the client's base plus bits within its mask, so clearing those bits leaves the
		// owner's base: with mask 0x1FFFFF, window 0x600003 gives 0x600000.
		if ((window & ~clients[i].resource_mask) != clients[i].resource_base)
			continue;
		int types = 0;
		XResType* kinds = nullptr;
		if (XResQueryClientResources (display, clients[i].resource_base, &types, &kinds))
		{
			for (int t = 0; t < types; ++t)
			{
				char* name = XGetAtomName (display, kinds[t].resource_type);
				result.emplace_back (name ? name : "?", static_cast<int> (kinds[t].count));
				if (name)
					XFree (name);
			}
			if (kinds)
				XFree (kinds);
		}
	}
	if (clients)
		XFree (clients);
	return result;
}

bool TestDisplay::isChildOf (Window window, Window parentWindow) const
{
	Window root = 0, parent = 0;
	Window* children = nullptr;
	unsigned count = 0;
	if (!XQueryTree (display, parentWindow, &root, &parent, &children, &count))
		return false;
	const bool found = std::find (children, children + count, window) != children + count;
	if (children)
		XFree (children);
	return found;
}

size_t residentBytes ()
{
	std::FILE* f = std::fopen ("/proc/self/statm", "r");
	if (!f)
		return 0;
	unsigned long size = 0, resident = 0;
	// The first two fields are total and resident size in pages: 2500 resident pages of 4096 bytes
	// make 10240000 bytes.
	const int read = std::fscanf (f, "%lu %lu", &size, &resident);
	std::fclose (f);
	return read == 2 ? resident * static_cast<size_t> (sysconf (_SC_PAGESIZE)) : 0;
}

size_t heapInUse ()
{
#if OMBREL_SANITIZED
	return __sanitizer_get_current_allocated_bytes ();
#else
	const struct mallinfo2 info = mallinfo2 ();
	// Large blocks are mapped separately and appear only in hblkhd, so both figures are needed.
	return info.uordblks + info.hblkhd;
#endif
}

bool underSanitizer ()
{
	return OMBREL_SANITIZED != 0;
}

std::vector<uint32_t> renderedFace (Ombrel::Plugin& plugin, double factor)
{
	Ombrel::EditorCore core (&plugin);
	Ombrel::Canvas canvas;
	canvas.width = 560;
	canvas.height = 346;
	canvas.pixels.assign (static_cast<size_t> (canvas.width) * canvas.height, 0u);
	std::vector<Ombrel::TextCmd> texts;
	// Paints the face and collects its texts in one pass; the renderer then draws them on top, so
	// the order matters.
	core.render (canvas, texts, factor);
	static Ombrel::TextRenderer renderer; // keeps its fonts for the whole program
	renderer.draw (canvas, texts, factor);
	return canvas.pixels;
}

} // namespace OmbrelTest
