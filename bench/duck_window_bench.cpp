// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of ombrel-duck's window, measured on a display (run it under cmake/with-xvfb.sh): the
// window on a link whose readouts move at every tick, as while music plays and the ducker
// acts, run by a PipeWire loop as ombrel-duck runs it; then the same with silent meters.
// Not a test: it prints the CPU time of this process as a share of one core.
//   duck_window_bench [seconds] [--scale F]
#include "duck_face_link.h"
#include "duck_window.h"

#include <pipewire/pipewire.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds ()
{
	rusage usage {};
	getrusage (RUSAGE_SELF, &usage);
	return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
	       static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

/** A ducker whose output peaks and ducking move on every reading. */
class MovingLink : public Ombrel::DuckFaceLink
{
public:
	void values (double (&normalized)[Ombrel::kNumParams]) override
	{
		for (int id = 0; id < Ombrel::kNumParams; ++id)
			normalized[id] = Ombrel::kDefaultValues[id];
		normalized[Ombrel::kDuckAmount] = 0.5;
	}
	Ombrel::DuckReadouts readouts () override
	{
		if (!moving)
			return {};
		++step;
		const float t = static_cast<float> (step);
		return {0.2f + 0.6f * std::fabs (std::sin (t * 0.21f)), 0.3f + 0.5f * std::fabs (std::sin (t * 0.13f)),
		        0.1f + 0.9f * std::fabs (std::sin (t * 0.05f))};
	}
	void beginEdit (Ombrel::ParamId) override {}
	void performEdit (Ombrel::ParamId, double) override {}
	void endEdit (Ombrel::ParamId) override {}
	std::string sidechainSource () override { return "Built-in Audio Analog Stereo"; }

	bool moving = true;
	int step = 0;
};

double measure (pw_loop* loop, double seconds)
{
	const double cpu0 = cpuSeconds ();
	const auto end = Clock::now () + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
	while (Clock::now () < end)
		pw_loop_iterate (loop, 50);
	return cpuSeconds () - cpu0;
}

} // namespace

int main (int argc, char** argv)
{
	double seconds = 10.0;
	float scale = 1.0f;
	for (int i = 1; i < argc; ++i)
	{
		if (std::strcmp (argv[i], "--scale") == 0 && i + 1 < argc)
			scale = static_cast<float> (std::atof (argv[++i]));
		else
			seconds = std::atof (argv[i]);
	}
	if (!(seconds > 0) || !(scale >= 1.0f && scale <= 4.0f))
	{
		std::fprintf (stderr, "usage: duck_window_bench [seconds] [--scale F (1 to 4)]\n");
		return 2;
	}

	pw_init (&argc, &argv);
	pw_loop* loop = pw_loop_new (nullptr);
	pw_loop_enter (loop);
	MovingLink link;
	std::string error;
	auto window = Ombrel::DuckWindow::open (link, loop, [] {}, error, nullptr, scale);
	if (!window)
	{
		std::fprintf (stderr, "duck_window_bench: %s (run it under cmake/with-xvfb.sh)\n", error.c_str ());
		return 1;
	}
	measure (loop, 0.5); // the first frames

	const double moving = measure (loop, seconds);
	std::printf ("window, meters moving: %.2f %% of one core (%.3f s CPU in %.1f s, %d readings, scale %.2f)\n",
	             100.0 * moving / seconds, moving, seconds, link.step, static_cast<double> (window->scaleFactor ()));
	link.moving = false;
	measure (loop, 0.5);
	const double still = measure (loop, seconds);
	std::printf ("window, meters still:  %.2f %% of one core (%.3f s CPU in %.1f s)\n", 100.0 * still / seconds,
	             still, seconds);

	window.reset ();
	pw_loop_leave (loop);
	pw_loop_destroy (loop);
	pw_deinit ();
	return 0;
}
