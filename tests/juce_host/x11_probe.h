// SPDX-License-Identifier: GPL-3.0-or-later
// A look at the X display from outside the host's own connection: which windows exist and
// what they show. Kept apart from JUCE's headers, which Xlib's macros would disturb.
#pragma once

#include <cstdint>
#include <vector>

namespace OmbrelJuceHost {

class X11Probe
{
public:
	X11Probe ();
	~X11Probe ();
	X11Probe (const X11Probe&) = delete;
	X11Probe& operator= (const X11Probe&) = delete;

	bool connected () const { return display != nullptr; }

	/** Windows of exactly width × height at or below `top` (0: the root window); with
	    viewableOnly, only those mapped with all their ancestors. */
	std::vector<unsigned long> windowsOfSize (unsigned long top, int width, int height, bool viewableOnly);

	/** The window's pixels as 0x00RRGGBB, row by row; empty when it cannot be read. */
	std::vector<std::uint32_t> capture (unsigned long window, int width, int height);

	/** True when the server offers the XTest extension, through which the input below goes. */
	bool canFakeInput ();
	/** Moves the pointer to (x, y) of the window. */
	bool movePointer (unsigned long window, int x, int y);
	/** Presses or releases a pointer button (1 the primary, 4 and 5 the wheel). */
	void pressButton (int button, bool down);

private:
	void* display = nullptr; // Display*
};

} // namespace OmbrelJuceHost
