// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the editor face onto any surface with the Canvas's six drawing operations and
// lists its texts. The editor paints onto its Canvas; the tests also paint through a
// literal reference rasterizer and compare the two frames pixel for pixel.
//
// The face is laid out in face units; a content scale factor is applied in one place,
// by ScaledSurface for the shapes and by FacePainter::text for the text boxes and sizes.
#pragma once

#include "editor_core.h"
#include "face_scale.h"
#include "face_state.h"
#include "ombrel.h"
#include "pixel_rect.h"
#include "plugin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace Ombrel {

// The face's palette, 0xRRGGBB.
inline constexpr uint32_t kFaceColor = 0x1B1E24;   // background, bypass veil
inline constexpr uint32_t kPanelColor = 0x252932;  // panels, unlit buttons
inline constexpr uint32_t kTrackColor = 0x14161A;  // meter tracks
inline constexpr uint32_t kRimColor = 0x3A404C;    // knob track ring, rim highlight
inline constexpr uint32_t kBodyColor = 0x313642;   // knob body and face
inline constexpr uint32_t kShadowColor = 0x101216; // knob shadow, caption of a lit button
inline constexpr uint32_t kArcColor = 0xF0A640;    // knob value arc
inline constexpr uint32_t kDuckColor = 0x58B4F0;   // ducking: arc, meter, caption; lit buttons
inline constexpr uint32_t kAlertColor = 0xE0504A;  // lit BYPASS, meter above 0 dB
inline constexpr uint32_t kWarnColor = 0xE6C84A;   // meter from -12 dB to 0 dB
inline constexpr uint32_t kLevelColor = 0x62C46A;  // meter below -12 dB
inline constexpr uint32_t kTextColor = 0xE8E8EA;   // pointer, values, title, unlit captions
inline constexpr uint32_t kMutedColor = 0x8A909C;  // labels, vendor, scale, "DUCK"

// The level meter's box on the face; the ducking meter stands to its right.
inline constexpr int kMeterX = 190;
inline constexpr int kMeterY = 60;
inline constexpr int kMeterW = 30;
inline constexpr int kMeterH = 210;

/** Clamps to [0, 1]; NaN gives 0. */
inline double clampUnit (double v)
{
	return v > 0 ? (v < 1 ? v : 1.0) : 0.0;
}

/** Pixels of a level bar inner pixels tall for a peak level: -60 dB empty, +6 dB full. */
inline int levelBarPixels (float level, int inner)
{
	if (!(level > 0.000001f))
		return 0; // also a NaN reading
	const float db = 20.0f * std::log10 (level);
	return static_cast<int> (clampUnit ((static_cast<double> (db) + 60) / 66) * inner);
}

/** Pixels of the ducking bar for the ducker's gain: it reaches the bottom at 40 dB. */
inline int duckBarPixels (float gain, int inner)
{
	const float reduction = gain >= 1.0f ? 0.0f : -20.0f * std::log10 (std::max (gain, 0.0001f));
	return static_cast<int> (clampUnit (static_cast<double> (reduction) / 40) * inner);
}

/** True when a Duck Amount value shows the ducking meter. */
inline bool duckMeterShown (double duckAmount)
{
	return duckAmount > 0.001;
}

/** The value text of a knob for normalized value v, as the face shows it. */
std::string knobValueText (Plugin& plugin, int param, double v);

/** Milliseconds as the face shows a time: "1.25 s" from 1000 ms on, else "336 ms". */
std::string timeText (double ms);

/** Forwards the drawing operations to a surface with every coordinate, size, radius and
    line width multiplied by the factor; angles, colours and opacities pass unchanged. At
    1x the products are the values themselves, so the pixels are exactly the unscaled ones. */
template <typename Surface>
class ScaledSurface
{
public:
	ScaledSurface (Surface& surface, FaceScale scale) : surface (surface), f (scale.factor ()) {}

	void fill (uint32_t color) { surface.fill (color); }
	void roundRect (double x, double y, double w, double h, double radius, uint32_t color, double alpha)
	{
		surface.roundRect (x * f, y * f, w * f, h * f, radius * f, color, alpha);
	}
	void circle (double cx, double cy, double radius, uint32_t color, double alpha)
	{
		surface.circle (cx * f, cy * f, radius * f, color, alpha);
	}
	void ring (double cx, double cy, double radius, double thickness, double startAngle, double endAngle,
	           uint32_t color, double alpha)
	{
		surface.ring (cx * f, cy * f, radius * f, thickness * f, startAngle, endAngle, color, alpha);
	}
	void line (double x0, double y0, double x1, double y1, double thickness, uint32_t color, double alpha)
	{
		surface.line (x0 * f, y0 * f, x1 * f, y1 * f, thickness * f, color, alpha);
	}

private:
	Surface& surface;
	const double f;
};

template <typename Surface>
class FacePainter
{
public:
	/** Paints the values read from the plugin now. */
	FacePainter (const EditorCore& core, Surface& surface, std::vector<TextCmd>& texts,
	             FaceScale scale = FaceScale ())
	: FacePainter (core, FaceState::read (*core.plugin), surface, texts, scale)
	{
	}

	/** Paints state in device pixels at scale: the surface must be scale.width() x
	    scale.height(). With textArea, only the texts that a view would draw into it are
	    listed (and only their values formatted). */
	FacePainter (const EditorCore& core, const FaceState& state, Surface& surface, std::vector<TextCmd>& texts,
	             FaceScale scale = FaceScale (), const PixelRect* textArea = nullptr)
	: core (core), state (state), surface (surface, scale), texts (texts), scale (scale),
	  textArea (textArea ? *textArea : PixelRect ()), filtered (textArea != nullptr)
	{
	}

	/** The whole face; replaces the texts. */
	void face ()
	{
		texts.clear (); // keeps its storage for the next frame
		background ();
		controls ();
	}
	/** What never changes and lies beneath everything else: the fill and the two panels. */
	void background ();
	/** Everything over the background, in drawing order, with its texts appended. */
	void controls ();

	void knob (const EditorCore::Knob& knob);
	void button (const EditorCore::Button& button);
	/** Level meter, its scale and the ducking meter. */
	void meter (int x, int y, int w, int h);
	void levelMeter (int x, int y, int w, int h);
	/** The ducking meter beside a level meter, when Duck Amount shows it. */
	void duckMeter (int x, int y, int w, int h);
	/** The dimming of knobs, panels and meter while bypassed. */
	void veil ();
	/** The ducking panel's caption: where the sidechain input is set, or where it comes from. */
	void hint ()
	{
		text ("DUCKING  \xC2\xB7  " + state.duckHint, 284, 162, 264, 12, 10, kDuckColor, kCentre, true, true);
	}

private:
	static constexpr int kLeft = -1;
	static constexpr int kCentre = 0;
	static constexpr int kRight = 1;
	static constexpr double kArcEnd = 2.356194490192345;  // 3π/4: the scale's ends lie at ±135°
	static constexpr double kArcSweep = 4.71238898038469; // 3π/2

	/** False for a text that would draw nothing into the text area. */
	bool wanted (int x, int y, int w, int h) const
	{
		if (!filtered)
			return true;
		return scale.textArea (scale.text (TextCmd {{}, x, y, w, h, 0, 0, 0, false})).overlaps (textArea);
	}

	void text (std::string s, int x, int y, int w, int h, int size, uint32_t color, int align, bool bold,
	           bool elide = false)
	{
		if (wanted (x, y, w, h))
			texts.push_back (scale.text (TextCmd {std::move (s), x, y, w, h, size, color, align, bold, elide}));
	}

	const EditorCore& core;
	const FaceState state;
	ScaledSurface<Surface> surface;
	std::vector<TextCmd>& texts;
	const FaceScale scale;
	const PixelRect textArea;
	const bool filtered;
};

template <typename Surface>
void FacePainter<Surface>::background ()
{
	surface.fill (kFaceColor);
	surface.roundRect (284, 40, 264, 108, 8, kPanelColor, 1);
	surface.roundRect (284, 156, 264, 130, 8, kPanelColor, 1);
}

template <typename Surface>
void FacePainter<Surface>::controls ()
{
	text ("OMBREL", 20, 12, 200, 20, 17, kTextColor, kLeft, true);
	text ("Harvoy", 440, 15, 100, 16, 12, kMutedColor, kRight, false);
	hint ();
	for (const EditorCore::Knob& k : core.knobs)
		knob (k);
	meter (kMeterX, kMeterY, kMeterW, kMeterH);
	for (const EditorCore::Button& b : core.buttons)
		button (b);
	veil ();
}

template <typename Surface>
void FacePainter<Surface>::button (const EditorCore::Button& b)
{
	// The state holds one reading per frame, so that the BYPASS button and the veil agree.
	const bool lit = state.params[b.param] > 0.5;
	const uint32_t fill = !lit ? kPanelColor : b.param == kBypass ? kAlertColor : kDuckColor;
	surface.roundRect (b.x, b.y, b.w, b.h, 6, fill, 1);
	text (b.label, b.x, b.y + 8, b.w, 14, 11, lit ? kShadowColor : kTextColor, kCentre, true);
}

template <typename Surface>
void FacePainter<Surface>::veil ()
{
	// Dims knobs, panels and meter; the title, the buttons and all texts stay clear.
	if (state.params[kBypass] > 0.5)
		surface.roundRect (0, 40, FaceScale::kWidth, 250, 0, kFaceColor, 0.45);
}

template <typename Surface>
void FacePainter<Surface>::knob (const EditorCore::Knob& k)
{
	const double v = state.params[k.param];
	const bool large = k.radius >= 41;
	const int ringRadius = k.radius + (large ? 10 : 7);
	const int thickness = large ? 6 : 4;
	const double a = -kArcEnd + v * kArcSweep;
	// Pan and Width grow their arc from the centre of their range, at the top.
	const double start = k.param == kPan || k.param == kWidth ? 0.0 : -kArcEnd;

	surface.ring (k.cx, k.cy, ringRadius, thickness, -kArcEnd, kArcEnd, kRimColor, 1);
	if (std::fabs (a - start) > 0.01)
		surface.ring (k.cx, k.cy, ringRadius, thickness, start, a, k.param == kDuckAmount ? kDuckColor : kArcColor, 1);
	surface.circle (k.cx, k.cy + 2, k.radius, kShadowColor, 0.6);
	surface.circle (k.cx, k.cy, k.radius, kBodyColor, 1);
	surface.circle (k.cx, k.cy, k.radius - 2, kRimColor, 0.35);
	surface.circle (k.cx, k.cy, k.radius - 3, kBodyColor, 1);
	const double sinA = std::sin (a);
	const double cosA = std::cos (a);
	surface.line (k.cx + 0.35 * k.radius * sinA, k.cy - 0.35 * k.radius * cosA, k.cx + (k.radius - 6) * sinA,
	              k.cy - (k.radius - 6) * cosA, large ? 5 : 3, kTextColor, 1);

	const int labelSize = large ? 14 : 11;
	text (k.label, k.cx - 60, k.cy - ringRadius - thickness - labelSize - 6, 120, labelSize + 2, labelSize,
	      kMutedColor, kCentre, true);
	const int valueSize = large ? 18 : 12;
	const int valueY = k.cy + ringRadius + (large ? 8 : 6);
	// Formatting a value costs more than the test: only for a text that is drawn.
	if (wanted (k.cx - 60, valueY, 120, valueSize + 2))
		text (knobValueText (*core.plugin, k.param, v), k.cx - 60, valueY, 120, valueSize + 2, valueSize,
		      kTextColor, kCentre, large);
}

template <typename Surface>
void FacePainter<Surface>::meter (int x, int y, int w, int h)
{
	levelMeter (x, y, w, h);
	duckMeter (x, y, w, h);
}

template <typename Surface>
void FacePainter<Surface>::levelMeter (int x, int y, int w, int h)
{
	const int barWidth = (w - 6) / 2;
	const int inner = h - 4;
	const int bottom = y + h - 2;
	const double y12 = bottom + (-0.7272727272727273) * inner; // -12 dB: 48/66 of the scale
	const double y0 = bottom + (-0.9090909090909091) * inner;  // 0 dB: 60/66 of the scale

	const float levels[2] = {state.meterL, state.meterR};
	for (int channel = 0; channel < 2; ++channel)
	{
		const int left = channel == 0 ? x : x + barWidth + 6;
		surface.roundRect (left, y, barWidth, h, 3, kTrackColor, 1);
		const int n = levelBarPixels (levels[channel], inner);
		if (n <= 0)
			continue;
		const double top = bottom - n;
		const double green = std::max (y12, top);
		surface.roundRect (left + 2, green, barWidth - 4, bottom - green, 1.5, kLevelColor, 1);
		if (top < y12)
		{
			const double yellow = std::max (y0, top);
			surface.roundRect (left + 2, yellow, barWidth - 4, y12 - yellow, 1.5, kWarnColor, 1);
		}
		if (top < y0)
			surface.roundRect (left + 2, top, barWidth - 4, y0 - top, 1.5, kAlertColor, 1);
	}

	for (int db : {6, 0, -12, -24, -36, -48, -60})
	{
		const double p = bottom - static_cast<double> (inner) * (db + 60) / 66;
		surface.line (x + w + 2, p, x + w + 6, p, 1, kMutedColor, 1);
		char digits[16];
		const auto end = std::to_chars (digits, digits + sizeof (digits), db).ptr;
		text (std::string (digits, end), x + w + 8, static_cast<int> (p - 6), 30, 12, 10, kMutedColor, kLeft,
		      false);
	}
	text ("L   R", x - 10, y + h + 4, w + 20, 12, 10, kMutedColor, kCentre, false);
}

template <typename Surface>
void FacePainter<Surface>::duckMeter (int x, int y, int w, int h)
{
	if (!duckMeterShown (state.params[kDuckAmount]))
		return;
	surface.roundRect (x + w + 40, y, 8, h, 3, kTrackColor, 1);
	// Hangs from the top.
	const int n = duckBarPixels (state.duckMeter, h - 4);
	if (n > 0)
		surface.roundRect (x + w + 41.5, y + 2, 5, n, 1.5, kDuckColor, 1);
	text ("DUCK", x + w + 28, y + h + 4, 32, 12, 10, kMutedColor, kCentre, false);
}

} // namespace Ombrel
