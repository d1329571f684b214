// SPDX-License-Identifier: GPL-3.0-or-later
// Asks a window to close as a window manager does, with a WM_DELETE_WINDOW message, for the
// window tests on a display that has no window manager.
//   wm_close WINDOW-ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
	Display* display = argc == 2 ? XOpenDisplay (nullptr) : nullptr;
	if (!display)
	{
		std::fprintf (stderr, "usage: wm_close WINDOW-ID (on $DISPLAY)\n");
		return 2;
	}
	const Window window = std::strtoul (argv[1], nullptr, 0);
	XEvent event {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent (display, window, False, NoEventMask, &event);
	XSync (display, False);
	XCloseDisplay (display);
	return 0;
}
