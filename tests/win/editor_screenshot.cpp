// SPDX-License-Identifier: GPL-3.0-or-later
// Attaches the editor to a window, lets it paint one frame of a lively face and writes
// what the window shows to a BMP file: editor_screenshot <out.bmp>
#include "host/test_host.h"
#include "host/view_support.h"
#include "plugin.h"
#include "test_window.h"

#include "pluginterfaces/gui/iplugview.h"

#include <cstdio>

int main (int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf (stderr, "usage: editor_screenshot <out.bmp>\n");
		return 2;
	}

	OmbrelTest::PluginHolder holder;
	OmbrelTest::setLivelyFace (*holder);

	OmbrelTest::ParentWindow parent (560, 346);
	Steinberg::IPlugView* view = holder->createView ("editor");
	if (!parent.handle () || !view ||
	    view->attached (parent.handle (), Steinberg::kPlatformTypeHWND) != Steinberg::kResultOk)
	{
		std::fprintf (stderr, "editor_screenshot: no window to attach to\n");
		return 1;
	}
	const HWND child = parent.child ();
	InvalidateRect (child, nullptr, FALSE);
	UpdateWindow (child);
	const auto pixels = OmbrelTest::readPixels (child, 560, 346);
	view->removed ();
	view->release ();

	if (!OmbrelTest::writeBmp (argv[1], pixels, 560, 346))
	{
		std::fprintf (stderr, "editor_screenshot: cannot write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
