// SPDX-License-Identifier: GPL-3.0-or-later
// lv2_face_probe <screenshot.png> [seconds]: waits on the X display for a window that shows
// the face at its defaults (silent meters), as an LV2 host shows the bundle's UI, then
// writes a picture of that host's whole top-level window. Exit 0 when the face was found.
#include "editor_core.h"
#include "host/test_host.h"
#include "png_file.h"
#include "text_renderer.h"
#include "x11_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace OmbrelTest;

namespace {

constexpr int kWidth = 560, kHeight = 346;

std::vector<uint32_t> defaultFace ()
{
	PluginHolder model;
	return renderedFace (*model);
}

/** A viewable window of the face's size under w showing exactly the face, or 0. */
Window findFace (const TestDisplay& x, Window w, const std::vector<uint32_t>& face)
{
	XWindowAttributes a {};
	if (XGetWindowAttributes (x.display, w, &a) && a.map_state == IsViewable && a.width == kWidth &&
	    a.height == kHeight && x.readPixels (w, kWidth, kHeight) == face)
		return w;
	Window root = 0, parent = 0, *children = nullptr;
	unsigned count = 0;
	if (!XQueryTree (x.display, w, &root, &parent, &children, &count))
		return 0;
	Window found = 0;
	for (unsigned i = 0; i < count && !found; ++i)
		found = findFace (x, children[i], face);
	if (children)
		XFree (children);
	return found;
}

/** The top-level window that holds w: the root's child on its way up. */
Window topLevelOf (const TestDisplay& x, Window w)
{
	for (;;)
	{
		Window root = 0, parent = 0, *children = nullptr;
		unsigned count = 0;
		if (!XQueryTree (x.display, w, &root, &parent, &children, &count))
			return w;
		if (children)
			XFree (children);
		if (parent == root || parent == 0)
			return w;
		w = parent;
	}
}

} // namespace

int main (int argc, char** argv)
{
	if (argc < 2)
	{
		std::fprintf (stderr, "usage: lv2_face_probe <screenshot.png> [seconds]\n");
		return 2;
	}
	const int seconds = argc > 2 ? std::atoi (argv[2]) : 20;
	TestDisplay x;
	if (!x.display)
	{
		std::fprintf (stderr, "lv2_face_probe: no X display\n");
		return 1;
	}
	const std::vector<uint32_t> face = defaultFace ();
	const auto end = std::chrono::steady_clock::now () + std::chrono::seconds (seconds);
	Window found = 0;
	while (!found && std::chrono::steady_clock::now () < end)
	{
		found = findFace (x, DefaultRootWindow (x.display), face);
		if (!found)
			std::this_thread::sleep_for (std::chrono::milliseconds (100));
	}
	if (!found)
	{
		std::fprintf (stderr, "lv2_face_probe: no window shows the face after %d s\n", seconds);
		return 1;
	}
	const Window top = topLevelOf (x, found);
	XWindowAttributes a {};
	XGetWindowAttributes (x.display, top, &a);
	Ombrel::Canvas shot;
	shot.width = a.width;
	shot.height = a.height;
	shot.pixels = x.readPixels (top, a.width, a.height);
	std::string error;
	if (shot.pixels.empty () || !Ombrel::writePng (argv[1], shot, error))
	{
		std::fprintf (stderr, "lv2_face_probe: no picture of the host's window: %s\n", error.c_str ());
		return 1;
	}
	std::printf ("the face is window 0x%lx in the host's window 0x%lx (%d x %d): %s\n", found, top, a.width,
	             a.height, argv[1]);
	return 0;
}
