// SPDX-License-Identifier: GPL-3.0-or-later
// A host's side of a Windows editor view in tests: a visible top-level parent window that
// records the wheel messages passed on to it, message pumping, and reading back pixels.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace OmbrelTest {

class ParentWindow
{
public:
	/** A shown top-level window whose client area is width x height. */
	ParentWindow (int width = 640, int height = 400);
	~ParentWindow ();
	ParentWindow (const ParentWindow&) = delete;
	ParentWindow& operator= (const ParentWindow&) = delete;

	HWND handle () const { return hwnd; }
	/** The editor's child window, found by its class, or null. */
	HWND child () const;

	/** WM_MOUSEWHEEL messages that reached this window. */
	int wheelMessages = 0;

private:
	static LRESULT CALLBACK proc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
	HWND hwnd = nullptr;
};

/** Handles every message waiting for this thread's windows. */
void pumpMessages ();

/** Holds Shift down (or up) in this thread's keyboard state, as GetKeyState reports it. */
void setShift (bool down);

/** lParam of a mouse message at client position (x, y); negative values allowed. */
LPARAM mousePoint (int x, int y);

/** The client area of window as 0x00RRGGBB pixels, row-major from the top. */
std::vector<uint32_t> readPixels (HWND window, int width, int height);

/** Writes 0x00RRGGBB pixels as a 24-bit top-down BMP file. */
bool writeBmp (const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

} // namespace OmbrelTest
