// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one frame of the editor face: EditorCore::render onto the 560 x 346 canvas,
// for a few typical states, and at content scale factors 2 (1120 x 692) and 1.5; and, for
// comparison, the same face painted through the literal per-pixel rasterizer that the
// tests use as their reference. And a meter tick as the views draw it: FaceFrame drawing
// again only the rows of the bars that moved, at 1x, 2x and 3x; and a whole frame at 3x
// through FaceFrame, as after a change of factor.

#include "editor_core.h"
#include "face_frame.h"
#include "face_painter.h"
#include "ombrel.h"
#include "plugin.h"
#include "reference_canvas.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace Ombrel;

// Times the drawing of the editor face from a plugin whose parameters and meters are put into a
// fixed state, without a window or a host. Face owns that plugin, and an EditorCore built on it
// supplies what is drawn. From there the benchmarks take three paths: EditorCore::render,
// FaceFrame with its partial updates, and FacePainter on the reference canvas. The objects are
// declared in the order plugin, core, frame, so they are destroyed in reverse and nothing outlives
// what it was built on. The enumerators also serve as benchmark names through OMBREL_FRAME_BENCH.
enum class Scenario
{
	defaults,
	knobsAtMinimum,
	knobsAtMaximum,
	metersAndDucking,
	bypassed,
};

/** An initialized Plugin in the given state. */
struct Face
{
	// Values are stored straight into the plugin's atomics, since no audio runs here that would
	// move the meters. Parameters are normalized, so 0.0 and 1.0 are the two ends of a knob's
	// travel.
	explicit Face (Scenario scenario) : plugin (new Plugin ())
	{
		plugin->initialize (nullptr);
		const int knobParams[] = {kGain, kPan, kWidth, kGlide, kDuckAmount, kDuckThreshold, kDuckRelease};
		switch (scenario)
		{
			case Scenario::defaults: break;
			case Scenario::knobsAtMinimum:
				for (int id : knobParams)
					plugin->paramValues[id].store (0.0);
				break;
			case Scenario::knobsAtMaximum:
				for (int id : knobParams)
					plugin->paramValues[id].store (1.0);
				break;
			// The left level lies above 1.0 and the right well below it, so the two bars are drawn
			// to different heights.
			case Scenario::metersAndDucking:
				plugin->paramValues[kDuckAmount].store (0.7);
				plugin->meterL.store (1.4f);
				plugin->meterR.store (0.3f);
				plugin->duckMeter.store (0.15f);
				break;
			case Scenario::bypassed:
				plugin->paramValues[kBypass].store (1.0);
				plugin->paramValues[kDuckAmount].store (0.7);
				plugin->meterL.store (0.8f);
				plugin->meterR.store (0.8f);
				plugin->duckMeter.store (0.5f);
				break;
		}
	}
	~Face ()
	{
		plugin->terminate ();
		plugin->release ();
	}
	// A copy would hold the same pointer and terminate and release the plugin twice.
	Face (const Face&) = delete;
	Face& operator= (const Face&) = delete;

	Plugin* plugin;
};

// Works for both canvas types because they share the names width, height and pixels; the pixel
// count must equal width times height.
template <typename Surface>
Surface makeSurface ()
{
	Surface surface;
	surface.width = 560;
	surface.height = 346;
	surface.pixels.assign (560 * 346, 0);
	return surface;
}

void renderFrame (benchmark::State& state, Scenario scenario)
{
	Face face (scenario);
	EditorCore core (face.plugin);
	Canvas canvas = makeSurface<Canvas> ();
	std::vector<TextCmd> texts;
	core.render (canvas, texts); // the text list's storage, as from the second frame on
	for (auto _ : state)
	{
		core.render (canvas, texts);
		benchmark::DoNotOptimize (canvas.pixels.data ());
		benchmark::ClobberMemory ();
	}
}

// The first update, before the loop, draws the whole face, so the timed ones have a finished frame
// to build on.
void meterTick (benchmark::State& state, double factor)
{
	Face face (Scenario::metersAndDucking);
	EditorCore core (face.plugin);
	FaceFrame frame (core);
	Canvas canvas;
	frame.update (canvas, factor);
	int step = 0;
	for (auto _ : state)
	{
		// The periods 30, 17 and 23 share no factor, so the three readings repeat together only
		// after 11730 ticks, and each of them changes at every tick. At step 31 the left level is
		// 0.2 + 0.6 * 1/30 = 0.22 and the right 0.3 + 0.5 * 14/17 = 0.71.
		++step;
		face.plugin->meterL.store (0.2f + 0.6f * static_cast<float> (step % 30) / 30.0f);
		face.plugin->meterR.store (0.3f + 0.5f * static_cast<float> (step % 17) / 17.0f);
		face.plugin->duckMeter.store (0.1f + 0.8f * static_cast<float> (step % 23) / 23.0f);
		// The texts of the returned regions are not drawn here, so the figure covers shapes alone.
		benchmark::DoNotOptimize (frame.update (canvas, factor).size ());
		benchmark::ClobberMemory ();
	}
}

void wholeFrameThroughFaceFrame (benchmark::State& state, double factor)
{
	Face face (Scenario::metersAndDucking);
	EditorCore core (face.plugin);
	FaceFrame frame (core);
	Canvas canvas;
	frame.update (canvas, factor);
	for (auto _ : state)
	{
		// Nothing in the plugin changes between passes, so without this the update would have no
		// reason to draw the whole face again.
		frame.invalidate ();
		benchmark::DoNotOptimize (frame.update (canvas, factor).size ());
		benchmark::ClobberMemory ();
	}
}

void renderFrameScaled (benchmark::State& state, Scenario scenario, double scale)
{
	Face face (scenario);
	EditorCore core (face.plugin);
	Canvas canvas;
	std::vector<TextCmd> texts;
	core.render (canvas, texts, scale); // sizes the canvas, as a view's first frame at the factor
	for (auto _ : state)
	{
		// The canvas keeps its size from the call before the loop, which leaves that allocation
		// out of the timing.
		core.render (canvas, texts, scale);
		benchmark::DoNotOptimize (canvas.pixels.data ());
		benchmark::ClobberMemory ();
	}
}

// Draws the same states at the same 560 x 346 as renderFrame, so the two can be compared name by
// name. No frame is drawn ahead of the loop.
void renderFrameLiteral (benchmark::State& state, Scenario scenario)
{
	Face face (scenario);
	EditorCore core (face.plugin);
	auto canvas = makeSurface<OmbrelTest::ReferenceCanvas> ();
	std::vector<TextCmd> texts;
	for (auto _ : state)
	{
		FacePainter<OmbrelTest::ReferenceCanvas> (core, canvas, texts).face ();
		benchmark::DoNotOptimize (canvas.pixels.data ());
		benchmark::ClobberMemory ();
	}
}

// The scenario argument is used twice, as the name in the report and as the enumerator, so it must
// be spelled as in Scenario. With aggregates only, the report shows the mean, median and spread in
// place of each repetition.
#define OMBREL_FRAME_BENCH(function, scenario, repetitions)                                     \
	BENCHMARK_CAPTURE (function, scenario, Scenario::scenario)                                  \
	    ->Unit (benchmark::kMicrosecond)                                                        \
	    ->Repetitions (repetitions)                                                             \
	    ->ReportAggregatesOnly (true)

OMBREL_FRAME_BENCH (renderFrame, defaults, 15);
OMBREL_FRAME_BENCH (renderFrame, knobsAtMinimum, 15);
OMBREL_FRAME_BENCH (renderFrame, knobsAtMaximum, 15);
OMBREL_FRAME_BENCH (renderFrame, metersAndDucking, 15);
OMBREL_FRAME_BENCH (renderFrame, bypassed, 15);
// Written out because the name differs from the enumerator and a factor follows it. At 2x there
// are four times the pixels of 1x, at 1.5x 2.25 times.
BENCHMARK_CAPTURE (renderFrameScaled, defaults_2x, Scenario::defaults, 2.0)
    ->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK_CAPTURE (renderFrameScaled, knobsAtMaximum_2x, Scenario::knobsAtMaximum, 2.0)
    ->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK_CAPTURE (renderFrameScaled, metersAndDucking_2x, Scenario::metersAndDucking, 2.0)
    ->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK_CAPTURE (renderFrameScaled, bypassed_2x, Scenario::bypassed, 2.0)
    ->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK_CAPTURE (renderFrameScaled, bypassed_1_5x, Scenario::bypassed, 1.5)
    ->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK_CAPTURE (meterTick, 1x, 1.0)->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK_CAPTURE (meterTick, 2x, 2.0)->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK_CAPTURE (meterTick, 3x, 3.0)->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
// Uses the same state and factor as the 3x meter tick, so the pair shows what the partial update
// saves.
BENCHMARK_CAPTURE (wholeFrameThroughFaceFrame, 3x, 3.0)
    ->Unit (benchmark::kMicrosecond)->Repetitions (15)->ReportAggregatesOnly (true);
OMBREL_FRAME_BENCH (renderFrameLiteral, defaults, 5);
OMBREL_FRAME_BENCH (renderFrameLiteral, knobsAtMaximum, 5);
OMBREL_FRAME_BENCH (renderFrameLiteral, metersAndDucking, 5);

} // namespace
