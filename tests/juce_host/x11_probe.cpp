// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace OmbrelJuceHost {

namespace {

Display* dpy (void* d) { return static_cast<Display*> (d); }

/** The shift that brings a colour mask's lowest bit to bit 0, and the mask's width. */
void maskShape (unsigned long mask, int& shift, int& bits)
{
	shift = 0;
	bits = 0;
	// Testing for zero first matters: a mask of 0 has no lowest set bit, so shifting alone would
	// go on forever. It leaves shift and bits at 0 instead. A mask of 0x00FF00 gives shift 8 and 8
	// bits.
	while (mask != 0 && (mask & 1) == 0)
	{
		mask >>= 1;
		++shift;
	}
	while (mask & 1)
	{
		mask >>= 1;
		++bits;
	}
}

// Scales one colour channel to 0..255 whatever its width on this visual. With a 5-bit mask such as
// 0xF800, a raw 31 becomes 31 * 255 / 31 = 255 and a raw 16 becomes 131, rounded down.
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
	int shift = 0;
	int bits = 0;
	maskShape (mask, shift, bits);
	if (bits == 0)
		return 0;
	const unsigned long value = (pixel & mask) >> shift;
	return static_cast<std::uint32_t> (value * 255 / ((1ul << bits) - 1));
}

} // namespace

// The host installs its own X error handler (it runs as a JUCE application), so a request
// that fails here is reported by it and does not end the process.
X11Probe::X11Probe () : display (XOpenDisplay (nullptr)) {}

X11Probe::~X11Probe ()
{
	if (display)
		XCloseDisplay (dpy (display));
}

std::vector<unsigned long> X11Probe::windowsOfSize (unsigned long top, int width, int height, bool viewableOnly)
{
	std::vector<unsigned long> found;
	if (!display)
		return found;
	XSync (dpy (display), False);
	// An explicit stack takes the place of recursion. Each window popped is tested itself and then
	// adds its children, so `top` can be among the results.
	std::vector<Window> pending {top ? top : DefaultRootWindow (dpy (display))};
	while (!pending.empty ())
	{
		const Window w = pending.back ();
		pending.pop_back ();
		XWindowAttributes attributes;
		// A window may be destroyed between being listed and being asked about; it is then skipped
		// along with its subtree.
		if (!XGetWindowAttributes (dpy (display), w, &attributes))
			continue;
		if (attributes.width == width && attributes.height == height
		    && (!viewableOnly || attributes.map_state == IsViewable))
			found.push_back (w);
		Window root = 0;
		Window parent = 0;
		Window* children = nullptr;
		unsigned int count = 0;
		if (XQueryTree (dpy (display), w, &root, &parent, &children, &count))
		{
			pending.insert (pending.end (), children, children + count);
			if (children)
				XFree (children);
		}
	}
	return found;
}

std::vector<std::uint32_t> X11Probe::capture (unsigned long window, int width, int height)
{
	std::vector<std::uint32_t> pixels;
	if (!display)
		return pixels;
	XWindowAttributes attributes;
	// XGetImage fails with a protocol error on a window that is not viewable, so the map state is
	// tested first.
	if (!XGetWindowAttributes (dpy (display), window, &attributes) || attributes.map_state != IsViewable)
		return pixels;
	XImage* image = XGetImage (dpy (display), window, 0, 0, static_cast<unsigned> (width),
	                           static_cast<unsigned> (height), AllPlanes, ZPixmap);
	if (!image)
		return pixels;
	pixels.reserve (static_cast<size_t> (width) * static_cast<size_t> (height));
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
		{
			const unsigned long p = XGetPixel (image, x, y);
			pixels.push_back (channel (p, image->red_mask) << 16 | channel (p, image->green_mask) << 8
			                  | channel (p, image->blue_mask));
		}
	XDestroyImage (image);
	return pixels;
}

bool X11Probe::canFakeInput ()
{
	int eventBase = 0;
	int errorBase = 0;
	int major = 0;
	int minor = 0;
	return display && XTestQueryExtension (dpy (display), &eventBase, &errorBase, &major, &minor);
}

bool X11Probe::movePointer (unsigned long window, int x, int y)
{
	if (!display)
		return false;
	int rootX = 0;
	int rootY = 0;
	Window child = 0;
	// XTest motion takes root coordinates, so the window's own (x, y) is translated first.
	if (!XTranslateCoordinates (dpy (display), window, DefaultRootWindow (dpy (display)), x, y, &rootX, &rootY,
	                            &child))
		return false;
	// Screen -1 stands for the screen the pointer is on now.
	XTestFakeMotionEvent (dpy (display), -1, rootX, rootY, CurrentTime);
	// Xlib buffers requests; without the flush the motion could wait in this client's queue.
	XFlush (dpy (display));
	return true;
}

void X11Probe::pressButton (int button, bool down)
{
	if (!display)
		return;
	XTestFakeButtonEvent (dpy (display), static_cast<unsigned> (button), down ? True : False, CurrentTime);
	XFlush (dpy (display));
}

} // namespace OmbrelJuceHost
