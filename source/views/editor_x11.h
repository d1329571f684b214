// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's plug-in view on Linux: a child window of the host's X11 window, on an X
// connection of its own, driven by the host's run loop (a descriptor handler and a 33 ms
// timer). Each tick draws again only the parts of the face that changed, texts included,
// and puts one image of each to the window; exposures put the rectangles they name.
#pragma once

#include "editor_view.h"
#include "text_renderer.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Ombrel {

class Plugin;
class X11RunLoopClient;

class X11Editor : public EditorView
{
public:
	static constexpr uint32_t kDoubleClickMs = 400; // X11 has no system setting for it
	static constexpr int kDoubleClickSlop = 4;      // face pixels the second press may be off

	explicit X11Editor (Plugin* plugin);
	~X11Editor () override;

	void attachedToParent () override;
	void removedFromParent () override;
	Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override;
	Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override;
	Steinberg::tresult PLUGIN_API onFocus (Steinberg::TBool state) override;

	// The run loop's calls, through the handler object registered with it.
	/** The connection has something to read (or the host merely says so): handles every
	    pending event without blocking, then paints if anything asked for it. */
	void onConnectionReadable ();
	/** The 33 ms tick: pending events, then a frame. */
	void onTick ();

	// For diagnostics and tests.
	/** The view's child window, 0 while detached. */
	uint32_t windowId () const { return window; }
	/** True while a host run loop drives the view. */
	bool hasRunLoop () const { return runLoop != nullptr; }
	/** X errors that reached this view's connection since it was made. */
	int errorCount () const { return xErrors; }
	/** Frames put to the window since construction. */
	int framesPut () const { return putCount; }
	/** Image bytes sent to the window since construction. */
	uint64_t bytesPut () const { return putBytes; }

private:
	struct PixelFormat
	{
		uint8_t depth = 0;
		uint32_t visual = 0;
		int bitsPerPixel = 0;   // 16 or 32
		int scanlinePad = 0;    // bits an image row is padded to
		bool canvasMasks = false; // 32 bits, the canvas's channel masks and byte order
		bool msbFirst = false;  // image byte order
		uint32_t masks[3] = {}; // red, green, blue

		/** Bytes per image row of a frame width pixels wide. */
		int stride (int width) const
		{
			const int rowBits = width * bitsPerPixel;
			return (rowBits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
		}
		/** True when the canvas's own bytes are the image's, rows included. */
		bool native (int width) const { return canvasMasks && stride (width) == width * 4; }
	};

	void requestRepaint () override;
	void fitWindow () override;

	bool openWindow (uint32_t parent);
	bool chooseVisual ();
	void registerWithRunLoop ();
	void closeConnection ();
	void drainEvents ();
	void handleEvent (const xcb_generic_event_t* event);
	void handleButtonPress (const xcb_button_press_event_t& press);
	void forwardToParent (const xcb_button_press_event_t& event, bool press);
	/** Draws the parts of the face that changed and puts what the window lacks. */
	void paint ();
	/** Puts the whole frame when needsPut, else each damaged rectangle. */
	void putFrame ();
	void putRect (const PixelRect& rect);
	/** The rectangle's pixels in the window's format, rows stride bytes apart. */
	const uint8_t* imageBytes (const PixelRect& rect, size_t stride);
	/** A rectangle of the frame to put at the next paint. */
	void damage (const PixelRect& rect);
	bool canDraw () const;
	bool isViewable ();

	std::unique_ptr<TextRenderer> textRenderer; // made at the first frame, kept for the view's life

	xcb_connection_t* connection = nullptr;
	uint32_t root = 0;
	uint32_t parentWindow = 0;
	uint32_t window = 0;
	int windowX = 0; // the window's place in its parent
	int windowY = 0;
	int windowWidth = 0; // and its size
	int windowHeight = 0;
	uint32_t colormap = 0;
	uint32_t gc = 0;
	PixelFormat format;
	std::vector<uint8_t> converted; // a rectangle in the window's pixel format, when not native
	std::vector<PixelRect> damaged; // rectangles to put besides the whole frame
	size_t maxRequestBytes = 0;

	bool mapped = false;        // our window is mapped (it may still hang in an unmapped parent)
	bool windowGone = false;    // destroyed by the server: no further requests for it
	bool orphaned = false;      // reparented to the root window by the host
	bool needsPut = false;      // the window lost its contents (exposed, mapped again)
	bool repaintPending = false;
	bool connectionBroken = false;

	// The double-click detector, in server milliseconds and window pixels.
	bool lastPressCounts = false;
	uint32_t lastPressTime = 0;
	int lastPressX = 0;
	int lastPressY = 0;
	uint8_t forwardedButtons = 0; // wheel buttons whose press went to the parent, bit per button

	Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
	X11RunLoopClient* client = nullptr;
	bool eventHandlerRegistered = false;
	bool timerRegistered = false;
	int callbackDepth = 0;

	int xErrors = 0;
	int putCount = 0;
	uint64_t putBytes = 0;

	friend class X11RunLoopClient;
};

} // namespace Ombrel
