// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor_x11.h"

#include "editor.h"
#include "plugin.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Ombrel {

using Steinberg::Linux::IEventHandler;
using Steinberg::Linux::IRunLoop;
using Steinberg::Linux::ITimerHandler;

namespace {

constexpr uint32_t kFaceRed = 0xFF0000u, kFaceGreen = 0x00FF00u, kFaceBlue = 0x0000FFu;
constexpr uint8_t kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6, kWheelRight = 7;
constexpr uint32_t kXEmbedMapped = 1; // XEMBED_MAPPED of the _XEMBED_INFO flags

/** Handler calls of any view on the stack: run-loop registrations may not change then. */
int callbacksRunning = 0;

/** A connection whose handlers could not be unregistered yet: the view went away from
    inside one of its own run-loop callbacks. Finished at the next view call outside them. */
struct Retired
{
	Steinberg::IPtr<IRunLoop> runLoop;
	X11RunLoopClient* client;
	xcb_connection_t* connection;
	bool eventHandler;
	bool timer;
};
std::vector<Retired>& retiredConnections ()
{
	static std::vector<Retired> list;
	return list;
}

/** True when the checked request succeeded; its error, if any, is freed here. */
bool succeeded (xcb_connection_t* c, xcb_void_cookie_t cookie)
{
	xcb_generic_error_t* error = xcb_request_check (c, cookie);
	if (!error)
		return true;
	std::free (error);
	return false;
}

/** A checked request whose outcome does not matter: its error never reaches anyone. */
void discard (xcb_connection_t* c, xcb_void_cookie_t cookie)
{
	xcb_discard_reply (c, cookie.sequence);
}

int lowestBit (uint32_t mask)
{
	int shift = 0;
	while (mask && !(mask & 1u))
	{
		mask >>= 1;
		++shift;
	}
	return shift;
}

int bitCount (uint32_t mask)
{
	int bits = 0;
	for (; mask; mask &= mask - 1)
		++bits;
	return bits;
}

/** An 8-bit channel value placed into a channel mask of any width. */
uint32_t placeChannel (uint32_t value, uint32_t mask)
{
	const int bits = bitCount (mask);
	const uint32_t scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
	return (scaled << lowestBit (mask)) & mask;
}

} // namespace

/** The object registered with the host's run loop. It outlives the view's registration
    when a host keeps references to it; a call after that finds no view and does nothing. */
class X11RunLoopClient : public IEventHandler, public ITimerHandler
{
public:
	explicit X11RunLoopClient (X11Editor* owner) : owner (owner) {}

	void PLUGIN_API onFDIsSet (Steinberg::Linux::FileDescriptor /*fd*/) override
	{
		if (owner)
			owner->onConnectionReadable ();
		else if (retired)
		{
			// Keep the descriptor quiet until the registration is gone.
			while (xcb_generic_event_t* event = xcb_poll_for_event (retired))
				std::free (event);
		}
	}

	void PLUGIN_API onTimer () override
	{
		if (owner)
			owner->onTick ();
	}

	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
	{
		if (Steinberg::FUnknownPrivate::iidEqual (iid, IEventHandler::iid) ||
		    Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
			*obj = static_cast<IEventHandler*> (this);
		else if (Steinberg::FUnknownPrivate::iidEqual (iid, ITimerHandler::iid))
			*obj = static_cast<ITimerHandler*> (this);
		else
		{
			*obj = nullptr;
			return Steinberg::kNoInterface;
		}
		addRef ();
		return Steinberg::kResultOk;
	}

	Steinberg::uint32 PLUGIN_API addRef () override { return ++refs; }

	Steinberg::uint32 PLUGIN_API release () override
	{
		const Steinberg::uint32 left = --refs;
		if (left == 0)
			delete this;
		return left;
	}

	X11Editor* owner;
	xcb_connection_t* retired = nullptr;

private:
	virtual ~X11RunLoopClient () = default;
	std::atomic<Steinberg::uint32> refs {1};
};

namespace {

void finishRetired ()
{
	if (callbacksRunning > 0)
		return;
	auto& list = retiredConnections ();
	for (Retired& r : list)
	{
		if (r.eventHandler)
			r.runLoop->unregisterEventHandler (r.client);
		if (r.timer)
			r.runLoop->unregisterTimer (r.client);
		r.client->retired = nullptr;
		r.client->release ();
		xcb_disconnect (r.connection);
	}
	list.clear ();
}

/** Keeps a view alive and counted as in a callback while the run loop calls it: an edit
    sent to the host may lead the host to remove and release the view meanwhile. */
class CallbackScope
{
public:
	CallbackScope (X11Editor& view, int& depth) : view (view), depth (depth)
	{
		view.addRef ();
		++depth;
		++callbacksRunning;
	}
	~CallbackScope ()
	{
		--depth;
		// Released while still counted: a view destroyed here leaves its handlers to be
		// taken off outside the run loop's callback.
		view.release ();
		--callbacksRunning;
	}
	CallbackScope (const CallbackScope&) = delete;
	CallbackScope& operator= (const CallbackScope&) = delete;

private:
	X11Editor& view;
	int& depth;
};

} // namespace

Steinberg::IPlugView* createEditor (Plugin* plugin)
{
	return new X11Editor (plugin);
}

X11Editor::X11Editor (Plugin* plugin_) : EditorView (plugin_)
{
}

X11Editor::~X11Editor ()
{
	detachBeforeDestruction ();
	finishRetired ();
}

Steinberg::tresult PLUGIN_API X11Editor::isPlatformTypeSupported (Steinberg::FIDString type)
{
	if (type && std::strcmp (type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0)
		return Steinberg::kResultTrue;
	return Steinberg::kResultFalse;
}

void X11Editor::attachedToParent ()
{
	finishRetired ();
	if (connection)
		removedFromParent (); // attached twice: start afresh
	const auto parent = static_cast<uint32_t> (reinterpret_cast<uintptr_t> (systemWindow));
	if (parent == 0)
		return;

	connection = xcb_connect (nullptr, nullptr);
	if (xcb_connection_has_error (connection) || !openWindow (parent))
	{
		closeConnection ();
		return;
	}
	registerWithRunLoop ();
	paint ();
	// Some hosts show nothing until the plug-in's requests have reached the server.
	xcb_flush (connection);
}

void X11Editor::removedFromParent ()
{
	finishRetired ();
	if (!connection)
		return;
	// Close a drag in progress, so that the host sees its endEdit.
	pointerUp ();
	closeConnection ();
}

Steinberg::tresult PLUGIN_API X11Editor::onSize (Steinberg::ViewRect* newSize)
{
	// The window takes the frame's size, whatever the host's rectangle says. Without a run
	// loop, a host call is the only chance to answer an exposure.
	const Steinberg::tresult result = EditorView::onSize (newSize);
	if (connection && !runLoop)
		onConnectionReadable ();
	return result;
}

void X11Editor::fitWindow ()
{
	if (!connection || !window || windowGone || connectionBroken)
		return;
	if (windowWidth != frameWidth () || windowHeight != frameHeight ())
	{
		windowWidth = frameWidth ();
		windowHeight = frameHeight ();
		const uint32_t size[] = {static_cast<uint32_t> (windowWidth),
		                         static_cast<uint32_t> (windowHeight)};
		discard (connection, xcb_configure_window_checked (connection, window,
		                                                   XCB_CONFIG_WINDOW_WIDTH |
		                                                       XCB_CONFIG_WINDOW_HEIGHT,
		                                                   size));
		needsPut = true;
	}
	// The frame at the new factor now, rather than the grown window's garbage until a tick.
	paint ();
	xcb_flush (connection);
}

Steinberg::tresult PLUGIN_API X11Editor::onFocus (Steinberg::TBool state)
{
	if (connection && !runLoop)
		onConnectionReadable ();
	return EditorView::onFocus (state);
}

bool X11Editor::chooseVisual ()
{
	const xcb_setup_t* setup = xcb_get_setup (connection);
	const xcb_screen_t* screen = nullptr;
	for (auto it = xcb_setup_roots_iterator (setup); it.rem; xcb_screen_next (&it))
	{
		if (it.data->root == root)
			screen = it.data;
	}
	if (!screen)
		return false;

	// A 24-bit TrueColor visual with the canvas's own channel masks, the root's first;
	// failing that, the root's visual if it is TrueColor, with the pixels converted.
	const xcb_visualtype_t* chosen = nullptr;
	uint8_t chosenDepth = 0;
	const xcb_visualtype_t* rootVisual = nullptr;
	uint8_t rootDepth = 0;
	for (auto d = xcb_screen_allowed_depths_iterator (screen); d.rem; xcb_depth_next (&d))
	{
		for (auto v = xcb_depth_visuals_iterator (d.data); v.rem; xcb_visualtype_next (&v))
		{
			const xcb_visualtype_t* visual = v.data;
			if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
				continue;
			const bool faceMasks = d.data->depth == 24 && visual->red_mask == kFaceRed &&
			                       visual->green_mask == kFaceGreen && visual->blue_mask == kFaceBlue;
			if (visual->visual_id == screen->root_visual)
			{
				rootVisual = visual;
				rootDepth = d.data->depth;
				if (faceMasks)
				{
					chosen = visual;
					chosenDepth = d.data->depth;
				}
			}
			else if (faceMasks && !chosen)
			{
				chosen = visual;
				chosenDepth = d.data->depth;
			}
		}
	}
	if (!chosen)
	{
		chosen = rootVisual;
		chosenDepth = rootDepth;
	}
	if (!chosen)
		return false;

	int bitsPerPixel = 0, scanlinePad = 0;
	for (auto f = xcb_setup_pixmap_formats_iterator (setup); f.rem; xcb_format_next (&f))
	{
		if (f.data->depth == chosenDepth)
		{
			bitsPerPixel = f.data->bits_per_pixel;
			scanlinePad = f.data->scanline_pad;
		}
	}
	if ((bitsPerPixel != 16 && bitsPerPixel != 32) || scanlinePad <= 0)
		return false;

	format.depth = chosenDepth;
	format.visual = chosen->visual_id;
	format.bitsPerPixel = bitsPerPixel;
	format.scanlinePad = scanlinePad;
	format.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
	format.masks[0] = chosen->red_mask;
	format.masks[1] = chosen->green_mask;
	format.masks[2] = chosen->blue_mask;
	format.canvasMasks = bitsPerPixel == 32 && !format.msbFirst && chosen->red_mask == kFaceRed &&
	                     chosen->green_mask == kFaceGreen && chosen->blue_mask == kFaceBlue;
	return true;
}

bool X11Editor::openWindow (uint32_t parent)
{
	// The parent's root, which is also the screen to make the window on.
	xcb_get_geometry_reply_t* geometry =
	    xcb_get_geometry_reply (connection, xcb_get_geometry (connection, parent), nullptr);
	if (!geometry)
		return false; // no such window
	root = geometry->root;
	std::free (geometry);
	if (!chooseVisual ())
		return false;

	// The largest request the server takes (big requests included), less the header.
	maxRequestBytes = static_cast<size_t> (xcb_get_maximum_request_length (connection)) * 4;

	// An explicit visual, depth and colormap: the parent may have another visual (a 32-bit
	// one, say), and a child made with the parent's would not match ours.
	colormap = xcb_generate_id (connection);
	const xcb_void_cookie_t colormapMade = xcb_create_colormap_checked (
	    connection, XCB_COLORMAP_ALLOC_NONE, colormap, root, format.visual);

	window = xcb_generate_id (connection);
	const uint32_t eventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
	                           XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
	                           XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW;
	// No background: frames replace each other without the server clearing in between.
	// Backing store keeps the first frame where a host maps its window late.
	const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_BACKING_STORE_ALWAYS, eventMask,
	                           colormap};
	// At the factor the host set before attaching.
	const xcb_void_cookie_t windowMade = xcb_create_window_checked (
	    connection, format.depth, window, parent, 0, 0, static_cast<uint16_t> (frameWidth ()),
	    static_cast<uint16_t> (frameHeight ()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, format.visual,
	    XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BACKING_STORE | XCB_CW_EVENT_MASK |
	        XCB_CW_COLORMAP,
	    values);
	if (!succeeded (connection, colormapMade))
		colormap = 0;
	if (!succeeded (connection, windowMade))
	{
		window = 0;
		return false;
	}

	// XEmbed: version 0, mapped. Hosts that embed by XEmbed read it; we map ourselves anyway.
	static const char kXEmbedInfo[] = "_XEMBED_INFO";
	xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply (
	    connection, xcb_intern_atom (connection, 0, sizeof (kXEmbedInfo) - 1, kXEmbedInfo), nullptr);
	if (atom)
	{
		const uint32_t info[] = {0, kXEmbedMapped};
		discard (connection, xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, window,
		                                                  atom->atom, atom->atom, 32, 2, info));
		std::free (atom);
	}

	gc = xcb_generate_id (connection);
	const uint32_t gcValues[] = {0};
	const xcb_void_cookie_t gcMade =
	    xcb_create_gc_checked (connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
	const xcb_void_cookie_t windowMapped = xcb_map_window_checked (connection, window);
	if (!succeeded (connection, gcMade))
		gc = 0;
	mapped = succeeded (connection, windowMapped);
	if (!gc || !mapped)
		return false;
	parentWindow = parent;
	windowWidth = frameWidth ();
	windowHeight = frameHeight ();
	needsPut = true;
	return true;
}

void X11Editor::registerWithRunLoop ()
{
	// The frame's run loop; some hosts give it only through their host context.
	IRunLoop* loop = nullptr;
	if (plugFrame && plugFrame->queryInterface (IRunLoop::iid, reinterpret_cast<void**> (&loop)) !=
	                     Steinberg::kResultOk)
		loop = nullptr;
	Steinberg::FUnknown* context = plugin->getHostContext ();
	if (!loop && context &&
	    context->queryInterface (IRunLoop::iid, reinterpret_cast<void**> (&loop)) != Steinberg::kResultOk)
		loop = nullptr;
	if (!loop)
		return; // painted on attach, and on exposures noticed at the host's calls

	runLoop = Steinberg::owned (loop);
	client = new X11RunLoopClient (this);
	eventHandlerRegistered =
	    runLoop->registerEventHandler (client, xcb_get_file_descriptor (connection)) ==
	    Steinberg::kResultOk;
	timerRegistered = runLoop->registerTimer (client, static_cast<Steinberg::Linux::TimerInterval> (
	                                                      kFrameMs)) == Steinberg::kResultOk;
}

void X11Editor::closeConnection ()
{
	if (!connection)
		return;
	if (!xcb_connection_has_error (connection))
	{
		// Checked requests: where the host destroyed the parent (and with it our window)
		// first, the error comes back here instead of reaching any error handler.
		// Waited for, so that the window is gone for every client (the host's included)
		// once removed returns.
		const bool destroy = window && !windowGone;
		xcb_void_cookie_t destroyed {};
		if (destroy)
			destroyed = xcb_destroy_window_checked (connection, window);
		if (gc)
			discard (connection, xcb_free_gc_checked (connection, gc));
		if (colormap)
			discard (connection, xcb_free_colormap_checked (connection, colormap));
		if (destroy)
			succeeded (connection, destroyed);
		xcb_flush (connection);
	}
	window = gc = colormap = 0;
	parentWindow = root = 0;
	windowX = windowY = windowWidth = windowHeight = 0;
	mapped = windowGone = orphaned = needsPut = repaintPending = connectionBroken = false;
	damaged.clear ();
	lastPressCounts = false;
	forwardedButtons = 0;

	if (client)
	{
		client->owner = nullptr;
		if (callbacksRunning > 0)
		{
			// Inside a run-loop callback: a host may not take its handlers away now.
			client->retired = connection;
			retiredConnections ().push_back (
			    Retired {runLoop, client, connection, eventHandlerRegistered, timerRegistered});
			client = nullptr;
			runLoop = nullptr;
			eventHandlerRegistered = timerRegistered = false;
			connection = nullptr;
			return;
		}
		if (eventHandlerRegistered)
			runLoop->unregisterEventHandler (client);
		if (timerRegistered)
			runLoop->unregisterTimer (client);
		client->release ();
		client = nullptr;
	}
	eventHandlerRegistered = timerRegistered = false;
	runLoop = nullptr;
	xcb_disconnect (connection);
	connection = nullptr;
}

void X11Editor::onConnectionReadable ()
{
	if (!connection)
		return;
	CallbackScope scope (*this, callbackDepth);
	drainEvents ();
	if (connection && (repaintPending || needsPut || !damaged.empty ()))
		paint ();
	if (connection)
		xcb_flush (connection);
}

void X11Editor::onTick ()
{
	if (!connection)
		return;
	CallbackScope scope (*this, callbackDepth);
	drainEvents ();
	if (connection && connectionBroken && eventHandlerRegistered && runLoop && client)
	{
		// The server went away; its descriptor would keep the host's loop busy. Taken off
		// here, never from inside the descriptor's own callback.
		runLoop->unregisterEventHandler (client);
		eventHandlerRegistered = false;
	}
	if (connection)
	{
		paint ();
		xcb_flush (connection);
	}
}

void X11Editor::drainEvents ()
{
	// Never blocks: takes only what has arrived. An event handler may lead the host to
	// remove the view, which closes the connection.
	while (connection)
	{
		xcb_generic_event_t* event = xcb_poll_for_event (connection);
		if (!event)
			break;
		handleEvent (event);
		std::free (event);
	}
	if (connection && xcb_connection_has_error (connection))
		connectionBroken = true;
}

void X11Editor::handleEvent (const xcb_generic_event_t* event)
{
	switch (event->response_type & 0x7F)
	{
		case 0:
			++xErrors;
			break;
		case XCB_EXPOSE:
		{
			// The frame in the canvas is whole: the rectangle named is put again as it is.
			const auto& expose = *reinterpret_cast<const xcb_expose_event_t*> (event);
			if (expose.window == window)
				damage (PixelRect {expose.x, expose.y, expose.x + expose.width, expose.y + expose.height});
			break;
		}
		case XCB_BUTTON_PRESS:
		{
			const auto& press = *reinterpret_cast<const xcb_button_press_event_t*> (event);
			if (press.event == window)
				handleButtonPress (press);
			break;
		}
		case XCB_BUTTON_RELEASE:
		{
			const auto& release = *reinterpret_cast<const xcb_button_release_event_t*> (event);
			if (release.event != window)
				break;
			if (release.detail == 1)
				pointerUp ();
			else if (release.detail >= kWheelUp && release.detail <= kWheelRight &&
			         (forwardedButtons & (1u << release.detail)))
			{
				forwardedButtons = static_cast<uint8_t> (forwardedButtons & ~(1u << release.detail));
				forwardToParent (release, false);
			}
			break;
		}
		case XCB_MOTION_NOTIFY:
		{
			const auto& motion = *reinterpret_cast<const xcb_motion_notify_event_t*> (event);
			if (motion.event == window)
				pointerMove (motion.event_x, motion.event_y, (motion.state & XCB_MOD_MASK_SHIFT) != 0);
			break;
		}
		case XCB_LEAVE_NOTIFY:
		{
			const auto& leave = *reinterpret_cast<const xcb_leave_notify_event_t*> (event);
			if (leave.event != window || core.dragParam < 0)
				break;
			// The pointer is no longer held for us: another client grabbed it, or the grab
			// ended. The release will not come here.
			if (leave.mode == XCB_NOTIFY_MODE_GRAB || leave.mode == XCB_NOTIFY_MODE_UNGRAB)
				pointerUp ();
			// Left while still over our rectangle: the window went from under the pointer
			// (the host hid its editor), which ends the grab as silently.
			else if (leave.event_x >= 0 && leave.event_y >= 0 && leave.event_x < windowWidth &&
			         leave.event_y < windowHeight && !isViewable ())
				pointerUp ();
			break;
		}
		case XCB_MAP_NOTIFY:
			if (reinterpret_cast<const xcb_map_notify_event_t*> (event)->window == window)
			{
				mapped = true;
				needsPut = true;
			}
			break;
		case XCB_UNMAP_NOTIFY:
			if (reinterpret_cast<const xcb_unmap_notify_event_t*> (event)->window == window)
			{
				mapped = false;
				pointerUp (); // an unmapped window gets no release
			}
			break;
		case XCB_REPARENT_NOTIFY:
		{
			const auto& reparent = *reinterpret_cast<const xcb_reparent_notify_event_t*> (event);
			if (reparent.window != window)
				break;
			// Moved to the root by a host closing its editor: no more drawing; destroyed at
			// removal wherever it hangs.
			orphaned = reparent.parent == root;
			if (!orphaned)
				parentWindow = reparent.parent;
			pointerUp ();
			break;
		}
		case XCB_CONFIGURE_NOTIFY:
		{
			// Tolerated: a host may move or size the window; it keeps showing the face.
			const auto& configure = *reinterpret_cast<const xcb_configure_notify_event_t*> (event);
			if (configure.window == window)
			{
				windowX = configure.x;
				windowY = configure.y;
				windowWidth = configure.width;
				windowHeight = configure.height;
			}
			break;
		}
		case XCB_DESTROY_NOTIFY:
			if (reinterpret_cast<const xcb_destroy_notify_event_t*> (event)->window == window)
			{
				windowGone = true;
				mapped = false;
				pointerUp ();
			}
			break;
		default:
			break;
	}
}

void X11Editor::handleButtonPress (const xcb_button_press_event_t& press)
{
	const bool fine = (press.state & XCB_MOD_MASK_SHIFT) != 0;
	const int x = press.event_x;
	const int y = press.event_y;
	switch (press.detail)
	{
		case 1:
		{
			pointerUp (); // a drag whose end never reached us is closed before the next one
			// The second press within the time and a few pixels of the first (as many face
			// pixels at any factor); a third press starts over, as the first of a new pair.
			const int slop = faceScale ().toDevice (kDoubleClickSlop);
			const bool doubleClick = lastPressCounts &&
			                         static_cast<uint32_t> (press.time - lastPressTime) <= kDoubleClickMs &&
			                         std::abs (x - lastPressX) <= slop && std::abs (y - lastPressY) <= slop;
			lastPressCounts = !doubleClick;
			lastPressTime = press.time;
			lastPressX = x;
			lastPressY = y;
			pointerDown (x, y, doubleClick, fine);
			break;
		}
		case kWheelUp:
		case kWheelDown:
			if (!wheelTurned (x, y, press.detail == kWheelUp ? 1.0 : -1.0, fine))
			{
				forwardedButtons = static_cast<uint8_t> (forwardedButtons | (1u << press.detail));
				forwardToParent (press, true);
			}
			break;
		case kWheelLeft:
		case kWheelRight:
			forwardedButtons = static_cast<uint8_t> (forwardedButtons | (1u << press.detail));
			forwardToParent (press, true);
			break;
		default:
			break; // other buttons do nothing, as on Windows
	}
}

void X11Editor::forwardToParent (const xcb_button_press_event_t& event, bool press)
{
	// A window that selects button presses keeps them from its ancestors; a wheel the face
	// does not use is sent on as if it had never been taken, and goes up from the parent to
	// whichever window there takes button events.
	if (!parentWindow || windowGone || orphaned)
		return;
	xcb_button_press_event_t sent = event;
	sent.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
	sent.event = parentWindow;
	sent.child = window;
	sent.event_x = static_cast<int16_t> (event.event_x + windowX);
	sent.event_y = static_cast<int16_t> (event.event_y + windowY);
	discard (connection, xcb_send_event_checked (connection, 1, parentWindow,
	                                             press ? XCB_EVENT_MASK_BUTTON_PRESS
	                                                   : XCB_EVENT_MASK_BUTTON_RELEASE,
	                                             reinterpret_cast<const char*> (&sent)));
}

void X11Editor::requestRepaint ()
{
	repaintPending = true;
}

bool X11Editor::isViewable ()
{
	// A round trip, made only when a drag may have lost its window.
	xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply (
	    connection, xcb_get_window_attributes (connection, window), nullptr);
	if (!attributes)
		return false;
	const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
	std::free (attributes);
	return viewable;
}

bool X11Editor::canDraw () const
{
	return connection && window && gc && mapped && !windowGone && !orphaned && !connectionBroken;
}

void X11Editor::paint ()
{
	repaintPending = false;
	if (!canDraw ())
		return;
	if (!textRenderer)
		textRenderer = std::make_unique<TextRenderer> ();
	// Same inputs, no regions: the frame on the window is still right unless it was lost.
	const double factor = faceScale ().factor ();
	for (const FaceRegion& region : updateFace ())
	{
		for (const TextCmd& text : region.texts)
			textRenderer->draw (canvas, text, factor, region.rect);
		damage (region.rect);
	}
	putFrame ();
}

void X11Editor::damage (const PixelRect& rect)
{
	if (needsPut || rect.empty ())
		return;
	for (PixelRect& r : damaged)
		if (r.contains (rect))
			return;
	damaged.push_back (rect);
	constexpr size_t kMostRects = 32; // beyond that, a burst of exposures: the whole frame
	if (damaged.size () > kMostRects)
		needsPut = true;
}

const uint8_t* X11Editor::imageBytes (const PixelRect& rect, size_t stride)
{
	const int width = rect.width ();
	const int height = rect.height ();
	const size_t canvasStride = static_cast<size_t> (canvas.width);
	if (format.native (canvas.width) && rect.left == 0 && width == canvas.width)
		return reinterpret_cast<const uint8_t*> (canvas.pixels.data () + static_cast<size_t> (rect.top) * canvasStride);

	converted.assign (stride * static_cast<size_t> (height), 0);
	const int bytes = format.bitsPerPixel / 8;
	for (int y = 0; y < height; ++y)
	{
		const uint32_t* source =
		    canvas.pixels.data () + static_cast<size_t> (rect.top + y) * canvasStride + static_cast<size_t> (rect.left);
		uint8_t* row = converted.data () + static_cast<size_t> (y) * stride;
		if (format.canvasMasks)
		{
			std::memcpy (row, source, static_cast<size_t> (width) * 4);
			continue;
		}
		for (int x = 0; x < width; ++x)
		{
			const uint32_t c = source[x];
			const uint32_t value = placeChannel ((c >> 16) & 0xFFu, format.masks[0]) |
			                       placeChannel ((c >> 8) & 0xFFu, format.masks[1]) |
			                       placeChannel (c & 0xFFu, format.masks[2]);
			uint8_t* out = row + x * bytes;
			for (int b = 0; b < bytes; ++b)
			{
				const int shift = format.msbFirst ? 8 * (bytes - 1 - b) : 8 * b;
				out[b] = static_cast<uint8_t> (value >> shift);
			}
		}
	}
	return converted.data ();
}

void X11Editor::putFrame ()
{
	const PixelRect whole {0, 0, canvas.width, canvas.height};
	if (needsPut)
	{
		damaged.clear ();
		putRect (whole);
		needsPut = false;
		++putCount;
		return;
	}
	if (damaged.empty ())
		return;
	for (const PixelRect& rect : damaged)
		putRect (rect.intersection (whole));
	damaged.clear ();
	++putCount;
}

void X11Editor::putRect (const PixelRect& rect)
{
	// The frame as rendered; a window not yet at its size clips it.
	if (rect.empty ())
		return;
	const size_t stride = static_cast<size_t> (format.stride (rect.width ()));
	const uint8_t* bytes = imageBytes (rect, stride);
	// One request for the rectangle where the server takes it (it does with big requests);
	// bands of rows where it does not.
	constexpr size_t kHeader = 28;
	const size_t fits = maxRequestBytes > kHeader ? (maxRequestBytes - kHeader) / stride : 0;
	if (fits == 0)
		return;
	const int height = rect.height ();
	const int rowsPerRequest = static_cast<int> (std::min<size_t> (fits, static_cast<size_t> (height)));
	for (int y = 0; y < height; y += rowsPerRequest)
	{
		const int rows = std::min (rowsPerRequest, height - y);
		xcb_put_image (connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
		               static_cast<uint16_t> (rect.width ()), static_cast<uint16_t> (rows),
		               static_cast<int16_t> (rect.left), static_cast<int16_t> (rect.top + y), 0, format.depth,
		               static_cast<uint32_t> (stride * static_cast<size_t> (rows)),
		               bytes + stride * static_cast<size_t> (y));
		putBytes += stride * static_cast<size_t> (rows);
	}
}

} // namespace Ombrel
