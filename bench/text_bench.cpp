// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of drawing the texts of one editor frame (31 commands, 560 x 346 canvas).
//   warm:  glyphs already cached, as in every frame after the first
//   first: a new renderer (font lookup, faces opened) and its first frame
//   warm2x: the same texts of a face rendered at a content scale of 2 (1120 x 692)
#include "face_scale.h"
#include "text_renderer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using Ombrel::Canvas;
using Ombrel::TextCmd;

// Times TextRenderer on a fixed list of texts laid out like one editor frame, so no plugin or
// editor is needed. frameTexts builds the list at 1x and faceCanvas a filled canvas of matching
// size. The warm benchmarks draw once before the loop to fill the glyph cache of a renderer they
// keep, while first builds a new renderer on each pass. The canvas is not refilled between passes,
// so clearing it is not part of the figures.
std::vector<TextCmd> frameTexts ()
{
	std::vector<TextCmd> texts = {
	    {"OMBREL", 20, 12, 200, 20, 17, 0xE8E8EA, -1, true},
	    {"Harvoy", 440, 15, 100, 16, 12, 0x8A909C, 1, false},
	    {"DUCKING  \xC2\xB7  set the sidechain input in Cubase", 284, 162, 264, 12, 10, 0x58B4F0, 0, true},
	    {"GAIN", 44, 62, 120, 16, 14, 0x8A909C, 0, true},
	    {"-6.0 dB", 44, 240, 120, 20, 18, 0xE8E8EA, 0, true},
	};
	const int cx[] = {330, 416, 502, 330, 416, 502};
	const int cy[] = {96, 96, 96, 228, 228, 228};
	const char* labels[] = {"PAN", "WIDTH", "GLIDE", "AMOUNT", "THRESHOLD", "RELEASE"};
	const char* values[] = {"30R", "150%", "1.25 s", "-20.0 dB", "-30.0 dB", "515 ms"};
	for (int i = 0; i < 6; ++i)
	{
		// The box is 120 wide and starts 60 left of the knob's centre, so it is centred on it: PAN
		// at 330 spans 270 to 390.
		texts.push_back ({labels[i], cx[i] - 60, cy[i] - 54, 120, 13, 11, 0x8A909C, 0, true});
		texts.push_back ({values[i], cx[i] - 60, cy[i] + 39, 120, 14, 12, 0xE8E8EA, 0, false});
	}
	const int marks[] = {6, 0, -12, -24, -36, -48, -60};
	const int markY[] = {56, 74, 112, 149, 187, 224, 262};
	for (int i = 0; i < 7; ++i)
		texts.push_back ({std::to_string (marks[i]), 228, markY[i], 30, 12, 10, 0x8A909C, -1, false});
	texts.push_back ({"L   R", 180, 274, 50, 12, 10, 0x8A909C, 0, false});
	texts.push_back ({"DUCK", 248, 274, 32, 12, 10, 0x8A909C, 0, false});
	// The space after the escaped bytes matters: a hex digit there would be read as part of the
	// escape.
	const char* buttons[] = {"MONO", "SWAP L/R", "\xC3\x98 INVERT L", "\xC3\x98 INVERT R", "BYPASS"};
	for (int i = 0; i < 5; ++i)
		texts.push_back ({buttons[i], 20 + 106 * i, 308, 96, 14, 11, 0xE8E8EA, 0, true});
	return texts;
}

Canvas faceCanvas (Ombrel::FaceScale scale = Ombrel::FaceScale ())
{
	Canvas canvas;
	canvas.width = scale.width ();
	canvas.height = scale.height ();
	// The cast comes first so that the product is computed as size_t, not int.
	canvas.pixels.assign (static_cast<size_t> (canvas.width) * canvas.height, 0x1B1E24);
	return canvas;
}

void warm (benchmark::State& state)
{
	const std::vector<TextCmd> texts = frameTexts ();
	Canvas canvas = faceCanvas ();
	Ombrel::TextRenderer renderer;
	renderer.draw (canvas, texts);
	for (auto _ : state)
	{
		renderer.draw (canvas, texts);
		benchmark::DoNotOptimize (canvas.pixels.data ());
	}
}

void warm2x (benchmark::State& state)
{
	const Ombrel::FaceScale scale (2.0);
	std::vector<TextCmd> texts;
	for (const TextCmd& t : frameTexts ())
		texts.push_back (scale.text (t));
	Canvas canvas = faceCanvas (scale);
	Ombrel::TextRenderer renderer;
	renderer.draw (canvas, texts, scale.factor ());
	for (auto _ : state)
	{
		renderer.draw (canvas, texts, scale.factor ());
		benchmark::DoNotOptimize (canvas.pixels.data ());
	}
}

void first (benchmark::State& state)
{
	const std::vector<TextCmd> texts = frameTexts ();
	Canvas canvas = faceCanvas ();
	for (auto _ : state)
	{
		// Built inside the loop on purpose: its construction and destruction are timed along with
		// the frame.
		Ombrel::TextRenderer renderer;
		renderer.draw (canvas, texts);
		benchmark::DoNotOptimize (canvas.pixels.data ());
	}
}

} // namespace

BENCHMARK (warm)->Unit (benchmark::kMicrosecond);
BENCHMARK (warm2x)->Unit (benchmark::kMicrosecond);
BENCHMARK (first)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN ();
