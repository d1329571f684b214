// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the open X11 editor, measured on a display (run it under cmake/with-xvfb.sh):
//   - CPU time of the idle editor over ten seconds, driven by a real poll() run loop;
//   - the same with the meters moving every tick, as while audio plays (for comparison);
//   - the time from a tick to the changed frame on the window, read back pixel by pixel,
//     for a knob moved by the host and for a meter tick;
//   - the image bytes the view sends to the window per meter tick, against a whole frame;
//   - the time of a whole frame (shapes and texts) at 3x, as after a scale change.
// Not a test: it prints figures. x11_editor_bench [seconds] [--scale F]
// --scale sets the host's content scale factor before the view is attached (1 to 4; the
// screen of with-xvfb.sh holds the face up to about 2x).
#include "editor_core.h"
#include "editor_x11.h"
#include "face_frame.h"
#include "face_scale.h"
#include "host/test_host.h"
#include "plugin.h"
#include "text_renderer.h"
#include "x11_host.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds ()
{
	rusage usage {};
	getrusage (RUSAGE_SELF, &usage);
	return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
	       static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

/** Runs the registered handlers as a host's loop does: the descriptor when readable, the
    timers every interval, sleeping in poll() in between. */
int runLoopFor (OmbrelTest::FakeRunLoop& loop, double seconds, void (*eachTick) (void*), void* arg)
{
	int ticks = 0;
	const auto end = Clock::now () + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
	auto nextTick = Clock::now ();
	while (Clock::now () < end)
	{
		const auto now = Clock::now ();
		if (now >= nextTick)
		{
			if (eachTick)
				eachTick (arg);
			loop.tick ();
			++ticks;
			nextTick += std::chrono::milliseconds (33);
			continue;
		}
		const int waitMs = static_cast<int> (
		    std::chrono::duration_cast<std::chrono::milliseconds> (nextTick - now).count ()) + 1;
		if (loop.handlers.empty ())
			break;
		pollfd p {loop.handlers[0].fd, POLLIN, 0};
		if (poll (&p, 1, waitMs) > 0)
			loop.handlers[0].handler->onFDIsSet (loop.handlers[0].fd);
	}
	return ticks;
}

/** Median, 95th percentile and maximum of a set of times, printed; false when empty. */
void printTimes (const char* what, std::vector<double>& micros)
{
	std::sort (micros.begin (), micros.end ());
	if (micros.empty ())
		std::printf ("%s not measured\n", what);
	else
		std::printf ("%s median %.0f us, 95th %.0f us, max %.0f us (%zu frames)\n", what,
		             micros[micros.size () / 2], micros[micros.size () * 95 / 100], micros.back (),
		             micros.size ());
}

void moveMeters (void* arg)
{
	auto* plugin = static_cast<Ombrel::Plugin*> (arg);
	static int step = 0;
	++step;
	plugin->meterL.store (0.2f + 0.6f * static_cast<float> (step % 30) / 30.0f);
	plugin->meterR.store (0.3f + 0.5f * static_cast<float> (step % 17) / 17.0f);
}

} // namespace

int main (int argc, char** argv)
{
	double seconds = 10.0;
	double factor = 1.0;
	for (int i = 1; i < argc; ++i)
	{
		if (std::strcmp (argv[i], "--scale") == 0 && i + 1 < argc)
			factor = std::atof (argv[++i]);
		else
			seconds = std::atof (argv[i]);
	}
	if (!Ombrel::FaceScale::takes (factor))
	{
		std::fprintf (stderr, "x11_editor_bench: --scale takes a factor of 1 or more\n");
		return 2;
	}
	const Ombrel::FaceScale scale (factor);
	const int width = scale.width ();
	const int height = scale.height ();
	const size_t pixels = static_cast<size_t> (width) * static_cast<size_t> (height);
	OmbrelTest::PluginHolder holder;
	OmbrelTest::TestDisplay x;
	OmbrelTest::FakeRunLoop loop;
	OmbrelTest::TestFrame frame (&loop);
	if (!x.ok ())
	{
		std::fprintf (stderr, "x11_editor_bench: no X display (run it under cmake/with-xvfb.sh)\n");
		return 1;
	}
	Steinberg::IPlugView* view = holder->createView ("editor");
	view->setFrame (&frame);
	XResizeWindow (x.display, x.parent, static_cast<unsigned> (std::max (width, 640)),
	               static_cast<unsigned> (std::max (height, 400)));
	x.sync ();
	Steinberg::IPlugViewContentScaleSupport* scaling = nullptr;
	if (view->queryInterface (Steinberg::IPlugViewContentScaleSupport::iid,
	                          reinterpret_cast<void**> (&scaling)) == Steinberg::kResultOk)
	{
		scaling->setContentScaleFactor (static_cast<float> (factor));
		scaling->release ();
	}
	std::printf ("content scale:       %.2f (%d x %d)\n", scale.factor (), width, height);
	view->attached (reinterpret_cast<void*> (x.parent), Steinberg::kPlatformTypeX11EmbedWindowID);
	runLoopFor (loop, 0.5, nullptr, nullptr); // settle: fonts, first frame, exposures

	double cpu = cpuSeconds ();
	auto wall = Clock::now ();
	runLoopFor (loop, seconds, nullptr, nullptr);
	double used = cpuSeconds () - cpu;
	double elapsed = std::chrono::duration<double> (Clock::now () - wall).count ();
	std::printf ("idle editor:         %.2f %% of one core (%.3f s CPU in %.1f s)\n",
	             100.0 * used / elapsed, used, elapsed);

	auto* editor = dynamic_cast<Ombrel::X11Editor*> (view);
	const uint64_t bytesBefore = editor ? editor->bytesPut () : 0;
	cpu = cpuSeconds ();
	wall = Clock::now ();
	const int meterTicks = runLoopFor (loop, seconds, &moveMeters, holder.plugin);
	used = cpuSeconds () - cpu;
	elapsed = std::chrono::duration<double> (Clock::now () - wall).count ();
	std::printf ("meters moving:       %.2f %% of one core (%.3f s CPU in %.1f s)\n",
	             100.0 * used / elapsed, used, elapsed);
	if (editor && meterTicks > 0)
	{
		const double perTick = static_cast<double> (editor->bytesPut () - bytesBefore) / meterTicks;
		const double frameBytes = static_cast<double> (pixels) * 4.0;
		std::printf ("bytes per meter tick: %.0f (a whole frame: %.0f, %.1f x fewer)\n", perTick, frameBytes,
		             perTick > 0 ? frameBytes / perTick : 0.0);
	}
	holder->meterL.store (0.0f);
	holder->meterR.store (0.0f);

	// Tick to pixels: Gain flips between two values; a pixel of its arc that differs
	// between them is read back until the window shows the new frame.
	const double values[2] = {0.2, 0.9};
	std::vector<uint32_t> frames[2];
	for (int i = 0; i < 2; ++i)
	{
		holder->setParamNormalized (Ombrel::kGain, values[i]);
		Ombrel::EditorCore core (holder.plugin);
		Ombrel::Canvas canvas;
		std::vector<Ombrel::TextCmd> texts;
		core.render (canvas, texts, scale.factor ());
		frames[i] = canvas.pixels;
	}
	// A pixel of the GAIN knob (its pointer or arc, away from any text) that the two
	// values colour differently.
	size_t probe = 0;
	for (int py = scale.toDevice (100); py < scale.toDevice (220) && !probe; ++py)
		for (int px = scale.toDevice (42); px < scale.toDevice (166) && !probe; ++px)
		{
			const size_t i = static_cast<size_t> (py) * static_cast<size_t> (width) + static_cast<size_t> (px);
			if (frames[0][i] != frames[1][i])
				probe = i;
		}
	const int probeX = static_cast<int> (probe % static_cast<size_t> (width));
	const int probeY = static_cast<int> (probe / static_cast<size_t> (width));

	std::vector<double> micros;
	for (int round = 0; round < 200 && probe; ++round)
	{
		const int which = round % 2;
		holder->setParamNormalized (Ombrel::kGain, values[which]);
		const auto start = Clock::now ();
		loop.tick ();
		const auto expected = frames[which][probe] & 0xFFFFFFu;
		bool shown = false;
		for (int tries = 0; tries < 1000 && !shown; ++tries)
			shown = x.pixelAt (x.parent, probeX, probeY) == expected;
		if (shown)
			micros.push_back (std::chrono::duration<double, std::micro> (Clock::now () - start).count ());
	}
	printTimes ("tick to pixels, knob: ", micros);

	// The same for a meter tick: the left level flips between two readings, and a pixel of
	// its bar that the two colour differently is read back.
	const float levels[2] = {0.05f, 0.6f};
	for (int i = 0; i < 2; ++i)
	{
		holder->meterL.store (levels[i]);
		Ombrel::EditorCore core (holder.plugin);
		Ombrel::Canvas canvas;
		std::vector<Ombrel::TextCmd> texts;
		core.render (canvas, texts, scale.factor ());
		frames[i] = canvas.pixels;
	}
	probe = 0;
	for (int py = scale.toDevice (62); py < scale.toDevice (268) && !probe; ++py)
		for (int px = scale.toDevice (190); px < scale.toDevice (202) && !probe; ++px)
		{
			const size_t i = static_cast<size_t> (py) * static_cast<size_t> (width) + static_cast<size_t> (px);
			if (frames[0][i] != frames[1][i])
				probe = i;
		}
	const int meterX = static_cast<int> (probe % static_cast<size_t> (width));
	const int meterY = static_cast<int> (probe / static_cast<size_t> (width));
	micros.clear ();
	for (int round = 0; round < 200 && probe; ++round)
	{
		const int which = round % 2;
		holder->meterL.store (levels[which]);
		const auto start = Clock::now ();
		loop.tick ();
		const auto expected = frames[which][probe] & 0xFFFFFFu;
		bool shown = false;
		for (int tries = 0; tries < 1000 && !shown; ++tries)
			shown = x.pixelAt (x.parent, meterX, meterY) == expected;
		if (shown)
			micros.push_back (std::chrono::duration<double, std::micro> (Clock::now () - start).count ());
	}
	printTimes ("tick to pixels, meter:", micros);
	holder->meterL.store (0.0f);

	// A whole frame at 3x in the process, shapes and texts, as a scale change draws it.
	{
		Ombrel::EditorCore core (holder.plugin);
		Ombrel::TextRenderer renderer;
		Ombrel::Canvas canvas;
		std::vector<Ombrel::TextCmd> texts;
		std::vector<double> whole;
		for (int round = 0; round < 30; ++round)
		{
			const auto start = Clock::now ();
			core.render (canvas, texts, 3.0);
			renderer.draw (canvas, texts, 3.0);
			whole.push_back (std::chrono::duration<double, std::micro> (Clock::now () - start).count ());
		}
		printTimes ("whole frame at 3x:    ", whole);

		// The same through FaceFrame, as the view draws it after a change of factor.
		Ombrel::FaceFrame frame (core);
		Ombrel::Canvas viewCanvas;
		whole.clear ();
		for (int round = 0; round < 30; ++round)
		{
			frame.invalidate ();
			const auto start = Clock::now ();
			for (const Ombrel::FaceRegion& region : frame.update (viewCanvas, 3.0))
				for (const Ombrel::TextCmd& t : region.texts)
					renderer.draw (viewCanvas, t, 3.0, region.rect);
			whole.push_back (std::chrono::duration<double, std::micro> (Clock::now () - start).count ());
		}
		printTimes ("whole frame at 3x, view:", whole);
	}

	// The transport alone: one frame of the same size put with XPutImage and waited for,
	// from a connection of the bench's own, for comparison with the whole tick.
	std::vector<uint32_t> bits (pixels, 0x1B1E24u);
	Visual* visual = DefaultVisual (x.display, DefaultScreen (x.display));
	XImage* image = XCreateImage (x.display, visual, 24, ZPixmap, 0, reinterpret_cast<char*> (bits.data ()),
	                              static_cast<unsigned> (width), static_cast<unsigned> (height), 32, width * 4);
	GC gc = XCreateGC (x.display, x.parent, 0, nullptr);
	std::vector<double> puts;
	for (int round = 0; round < 200 && image; ++round)
	{
		const auto start = Clock::now ();
		XPutImage (x.display, x.parent, gc, image, 0, 0, 0, 0, static_cast<unsigned> (width),
		           static_cast<unsigned> (height));
		XSync (x.display, False);
		puts.push_back (std::chrono::duration<double, std::micro> (Clock::now () - start).count ());
	}
	XFreeGC (x.display, gc);
	if (image)
	{
		image->data = nullptr; // the vector's
		XDestroyImage (image);
	}
	std::sort (puts.begin (), puts.end ());
	if (!puts.empty ())
		std::printf ("one frame's put:     median %.0f us, max %.0f us (XPutImage and a round trip)\n",
		             puts[puts.size () / 2], puts.back ());

	view->removed ();
	view->release ();
	return 0;
}
