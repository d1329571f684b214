// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor_core.h"

#include "face_painter.h"
#include "number_text.h"
#include "plugin.h"

#include "pluginterfaces/vst/vsttypes.h"

namespace Ombrel {

// Turns parameter values into the face's texts, takes the snapshot a frame is painted from, and
// gives EditorCore's drawing methods their bodies. Each of those builds a short-lived FacePainter,
// which reads one FaceState on construction and takes its values from that. For a knob's value the
// painter calls back into knobValueText, which hands times on to timeText.
std::string timeText (double ms)
{
	char buffer[32];
	if (ms >= 1000)
		return std::string (buffer, static_cast<size_t> (formatFixed (buffer, sizeof (buffer), ms / 1000, 2))) + " s";
	return std::string (buffer, static_cast<size_t> (formatFixed (buffer, sizeof (buffer), ms, 0))) + " ms";
}

std::string knobValueText (Plugin& plugin, int param, double v)
{
	Steinberg::Vst::String128 display {};
	plugin.getParamStringByValue (static_cast<Steinberg::Vst::ParamID> (param), v, display);
	// The face's texts are UTF-8 but the parameter texts are plain ASCII: anything else
	// would be a surprise, shown as "?".
	std::string text;
	// Stops at the terminator, or after 127 of the 128 elements, so a text without one cannot run
	// past the array.
	for (int i = 0; i < 127 && display[i] != 0; ++i)
		text += display[i] < 0x80 ? static_cast<char> (display[i]) : '?';

	switch (param)
	{
		case kGain:
		case kDuckAmount:
		case kDuckThreshold: return text + " dB";
		case kWidth: return text + "%";
		case kGlide:
		{
			// Times ignore the parameter's own text: a glide of 0.4 ms reads "off", one of 336 ms
			// goes through timeText.
			const double t = glideMs (v);
			return t < 1 ? "off" : timeText (t);
		}
		case kDuckRelease: return timeText (duckReleaseMs (v));
		default: return text;
	}
}

FaceState FaceState::read (const Plugin& plugin)
{
	FaceState state;
	// Each load stands alone, so values may stem from slightly different moments; one snapshot
	// still gives a frame one reading of each.
	for (int id = 0; id < kNumParams; ++id)
		state.params[id] = plugin.paramValues[id].load ();
	state.meterL = plugin.meterL.load ();
	state.meterR = plugin.meterR.load ();
	state.duckMeter = plugin.duckMeter.load ();
	state.duckHint = plugin.duckHint;
	return state;
}

void EditorCore::render (Canvas& canvas, std::vector<TextCmd>& texts) const
{
	FacePainter<Canvas> (*this, canvas, texts).face ();
}

void EditorCore::render (Canvas& canvas, std::vector<TextCmd>& texts, double scale) const
{
	const FaceScale faceScale (scale);
	const int32_t width = faceScale.width ();
	const int32_t height = faceScale.height ();
	// The pixel count is checked besides the sides, which are separate fields. Factor 1.5 needs
	// 840 x 519.
	if (canvas.width != width || canvas.height != height ||
	    canvas.pixels.size () != static_cast<size_t> (width) * static_cast<size_t> (height))
	{
		// Only when the factor changes; every pixel is drawn below.
		canvas.width = width;
		canvas.height = height;
		canvas.pixels.assign (static_cast<size_t> (width) * static_cast<size_t> (height), 0u);
	}
	FacePainter<Canvas> (*this, canvas, texts, faceScale).face ();
}

void EditorCore::drawKnob (Canvas& canvas, std::vector<TextCmd>& texts, const Knob& knob) const
{
	FacePainter<Canvas> (*this, canvas, texts).knob (knob);
}

void EditorCore::drawMeter (Canvas& canvas, std::vector<TextCmd>& texts, int x, int y, int w, int h) const
{
	FacePainter<Canvas> (*this, canvas, texts).meter (x, y, w, h);
}

} // namespace Ombrel
