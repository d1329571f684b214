// SPDX-License-Identifier: GPL-3.0-or-later
// Attaches the editor to a window on the X display, lets it paint one frame of a lively
// face and writes what the window shows to a PNG file: editor_x11_screenshot <out.png>
#include "host/test_host.h"
#include "host/view_support.h"
#include "plugin.h"
#include "png_file.h"
#include "x11_host.h"

#include <cstdio>
#include <string>

int main (int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf (stderr, "usage: editor_x11_screenshot <out.png>\n");
		return 2;
	}

	OmbrelTest::PluginHolder holder;
	OmbrelTest::setLivelyFace (*holder);

	OmbrelTest::TestDisplay x;
	OmbrelTest::FakeRunLoop loop;
	OmbrelTest::TestFrame frame (&loop);
	Steinberg::IPlugView* view = holder->createView ("editor");
	if (!x.ok () || !view)
	{
		std::fprintf (stderr, "editor_x11_screenshot: no X display\n");
		return 1;
	}
	view->setFrame (&frame);
	if (view->attached (reinterpret_cast<void*> (x.parent), Steinberg::kPlatformTypeX11EmbedWindowID) !=
	    Steinberg::kResultOk)
	{
		std::fprintf (stderr, "editor_x11_screenshot: cannot attach\n");
		return 1;
	}
	x.sync ();
	while (loop.pumpEvents (50))
		;
	loop.tick ();
	x.sync ();

	// The child window is the parent's only one, at its top-left corner.
	Ombrel::Canvas shot;
	shot.width = 560;
	shot.height = 346;
	shot.pixels = x.readPixels (x.parent, shot.width, shot.height);
	view->removed ();
	view->release ();
	if (shot.pixels.size () != 560u * 346u)
	{
		std::fprintf (stderr, "editor_x11_screenshot: cannot read the window\n");
		return 1;
	}
	std::string error;
	if (!Ombrel::writePng (argv[1], shot, error))
	{
		std::fprintf (stderr, "editor_x11_screenshot: %s\n", error.c_str ());
		return 1;
	}
	return 0;
}
