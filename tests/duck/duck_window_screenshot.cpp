// SPDX-License-Identifier: GPL-3.0-or-later
// Opens ombrel-duck's window on the X display with a link of a ducker at work (music
// ducked under a microphone), lets it paint and writes what the window shows to a PNG file:
// duck_window_screenshot <out.png> [scale]
#include "duck_face_link.h"
#include "duck_window.h"
#include "png_file.h"
#include "x11_host.h"

#include <pipewire/pipewire.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/** The ducker of the picture: -18 dB of ducking set, 9 dB of it acting on the music. */
class PictureLink : public Ombrel::DuckFaceLink
{
public:
	void values (double (&normalized)[Ombrel::kNumParams]) override
	{
		for (int id = 0; id < Ombrel::kNumParams; ++id)
			normalized[id] = Ombrel::kDefaultValues[id];
		normalized[Ombrel::kDuckAmount] = 0.45;    // -18 dB
		normalized[Ombrel::kDuckThreshold] = 0.3; // -42 dB
		normalized[Ombrel::kDuckRelease] = 0.44;  // about 400 ms
	}
	Ombrel::DuckReadouts readouts () override { return {0.3f, 0.27f, 0.355f}; }
	void beginEdit (Ombrel::ParamId) override {}
	void performEdit (Ombrel::ParamId, double) override {}
	void endEdit (Ombrel::ParamId) override {}
	std::string sidechainSource () override { return "Built-in Audio Analog Stereo"; }
};

} // namespace

int main (int argc, char** argv)
{
	if (argc != 2 && argc != 3)
	{
		std::fprintf (stderr, "usage: duck_window_screenshot <out.png> [scale]\n");
		return 2;
	}
	const float scale = argc == 3 ? static_cast<float> (std::atof (argv[2])) : 1.0f;
	OmbrelTest::TestDisplay x; // first: its own window then lies beneath ours
	pw_init (nullptr, nullptr);
	pw_loop* loop = pw_loop_new (nullptr);
	pw_loop_enter (loop);
	PictureLink link;
	std::string error;
	auto window = Ombrel::DuckWindow::open (link, loop, [] {}, error, nullptr, scale);
	if (!window)
	{
		std::fprintf (stderr, "duck_window_screenshot: %s\n", error.c_str ());
		return 1;
	}
	const auto end = std::chrono::steady_clock::now () + std::chrono::milliseconds (300);
	while (std::chrono::steady_clock::now () < end)
		pw_loop_iterate (loop, 10);

	Ombrel::Canvas shot;
	shot.width = static_cast<int> (560 * window->scaleFactor () + 0.5f);
	shot.height = static_cast<int> (346 * window->scaleFactor () + 0.5f);
	shot.pixels = x.readPixels (window->windowId (), shot.width, shot.height);
	window.reset ();
	pw_loop_leave (loop);
	pw_loop_destroy (loop);
	if (shot.pixels.size () != static_cast<size_t> (shot.width) * static_cast<size_t> (shot.height) ||
	    !Ombrel::writePng (argv[1], shot, error))
	{
		std::fprintf (stderr, "duck_window_screenshot: cannot read or write the window's picture %s\n", error.c_str ());
		return 1;
	}
	return 0;
}
