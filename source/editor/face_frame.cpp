// SPDX-License-Identifier: GPL-3.0-or-later
#include "face_frame.h"

#include "editor_core.h"
#include "face_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Ombrel {

namespace {

bool sameBits (double a, double b)
{
	return std::memcmp (&a, &b, sizeof (a)) == 0;
}

bool sameBits (float a, float b)
{
	return std::memcmp (&a, &b, sizeof (a)) == 0;
}

int32_t floorPixel (double v)
{
	return static_cast<int32_t> (std::max (-1.0e9, std::min (1.0e9, std::floor (v))));
}

int32_t ceilPixel (double v)
{
	return static_cast<int32_t> (std::max (-1.0e9, std::min (1.0e9, std::ceil (v))));
}

/** A box given in device pixels, widened to whole pixels and by two more on every side:
    anti-aliasing reaches half a pixel out, the canvas scans one more. */
PixelRect around (double left, double top, double right, double bottom)
{
	return {floorPixel (left) - 2, floorPixel (top) - 2, ceilPixel (right) + 2, ceilPixel (bottom) + 2};
}

/** A box in face units on the device pixels at a factor, widened as around. */
PixelRect aroundFace (const FaceScale& scale, double left, double top, double right, double bottom)
{
	return around (scale.scaled (left), scale.scaled (top), scale.scaled (right), scale.scaled (bottom));
}

/** A surface that draws nothing and gathers the box every operation may touch: the
    shape's extent, whatever its angles, widened as around. */
class BoundsSurface
{
public:
	void fill (uint32_t) { rect = {-1000000000, -1000000000, 1000000000, 1000000000}; }
	void roundRect (double x, double y, double w, double h, double, uint32_t, double)
	{
		add (std::min (x, x + w), std::min (y, y + h), std::max (x, x + w), std::max (y, y + h));
	}
	void circle (double cx, double cy, double radius, uint32_t, double)
	{
		const double r = std::fabs (radius);
		add (cx - r, cy - r, cx + r, cy + r);
	}
	void ring (double cx, double cy, double radius, double thickness, double, double, uint32_t, double)
	{
		const double reach = std::fabs (radius) + std::fabs (thickness);
		add (cx - reach, cy - reach, cx + reach, cy + reach);
	}
	void line (double x0, double y0, double x1, double y1, double thickness, uint32_t, double)
	{
		const double t = std::fabs (thickness);
		add (std::min (x0, x1) - t, std::min (y0, y1) - t, std::max (x0, x1) + t, std::max (y0, y1) + t);
	}

	PixelRect rect;

private:
	void add (double left, double top, double right, double bottom)
	{
		rect = rect.unite (around (left, top, right, bottom));
	}
};

/** Every pixel that one part of the face may touch for a state: its shapes and the areas
    its texts are drawn into. */
template <typename Part>
PixelRect partBounds (const EditorCore& core, const FaceState& state, const FaceScale& scale, Part part)
{
	BoundsSurface bounds;
	std::vector<TextCmd> texts;
	FacePainter<BoundsSurface> painter (core, state, bounds, texts, scale);
	part (painter);
	PixelRect rect = bounds.rect;
	for (const TextCmd& t : texts)
		rect = rect.unite (scale.textArea (t));
	return rect;
}

} // namespace

FaceFrame::FaceFrame (const EditorCore& core_) : core (core_)
{
}

bool FaceFrame::changed (double factor) const
{
	if (!valid || FaceScale (factor).factor () != drawnFactor)
		return true;
	const FaceState now = FaceState::read (*core.plugin);
	for (int id = 0; id < kNumParams; ++id)
		if (!sameBits (now.params[id], drawn.params[id]))
			return true;
	return !sameBits (now.meterL, drawn.meterL) || !sameBits (now.meterR, drawn.meterR) ||
	       !sameBits (now.duckMeter, drawn.duckMeter) || now.duckHint != drawn.duckHint;
}

const std::vector<FaceRegion>& FaceFrame::update (Canvas& canvas, double factor)
{
	regions.clear ();
	dirty.clear ();
	const FaceScale scale (factor);
	const FaceState now = FaceState::read (*core.plugin);
	const int32_t width = scale.width ();
	const int32_t height = scale.height ();
	const size_t pixels = static_cast<size_t> (width) * static_cast<size_t> (height);
	const PixelRect whole {0, 0, width, height};

	const bool sized = canvas.width == width && canvas.height == height && canvas.pixels.size () == pixels;
	if (!valid || !sized || drawnFactor != scale.factor ())
	{
		if (!sized)
		{
			canvas.width = width;
			canvas.height = height;
			canvas.pixels.assign (pixels, 0u);
		}
		if (drawnFactor != scale.factor () || background.pixels.size () != pixels)
		{
			// Only at another factor: the background never changes at one.
			background.width = width;
			background.height = height;
			background.pixels.assign (pixels, 0u);
			std::vector<TextCmd> none;
			FacePainter<Canvas> (core, now, background, none, scale).background ();
		}
		dirty.push_back (whole);
	}
	else
	{
		collectChanges (now, scale);
		merge ();
	}

	for (const PixelRect& r : dirty)
	{
		const PixelRect rect = r.intersection (whole);
		if (!rect.empty ())
			draw (canvas, now, scale, rect);
	}
	drawn = now;
	drawnFactor = scale.factor ();
	valid = true;
	return regions;
}

void FaceFrame::collectChanges (const FaceState& now, const FaceScale& scale)
{
	using Painter = FacePainter<BoundsSurface>;
	// A changed part is redrawn wherever it was or now is.
	const auto both = [&] (auto part) {
		add (partBounds (core, drawn, scale, part).unite (partBounds (core, now, scale, part)));
	};

	for (const EditorCore::Knob& k : core.knobs)
		if (!sameBits (now.params[k.param], drawn.params[k.param]))
			both ([&k] (Painter& p) { p.knob (k); });
	for (const EditorCore::Button& b : core.buttons)
		if ((now.params[b.param] > 0.5) != (drawn.params[b.param] > 0.5))
			both ([&b] (Painter& p) { p.button (b); });
	if ((now.params[kBypass] > 0.5) != (drawn.params[kBypass] > 0.5))
		both ([] (Painter& p) { p.veil (); });
	if (now.duckHint != drawn.duckHint)
		both ([] (Painter& p) { p.hint (); });

	const bool duckShown = duckMeterShown (now.params[kDuckAmount]);
	const int inner = kMeterH - 4;
	if (duckShown != duckMeterShown (drawn.params[kDuckAmount]))
		both ([] (Painter& p) { p.duckMeter (kMeterX, kMeterY, kMeterW, kMeterH); });
	else if (duckShown)
	{
		const int before = duckBarPixels (drawn.duckMeter, inner);
		const int after = duckBarPixels (now.duckMeter, inner);
		if (before != after)
		{
			// The bar hangs from the top: only its lower end moves. Rows above the upper of
			// the two ends by more than its width keep their coverage.
			const double left = kMeterX + kMeterW + 40;
			const double top = kMeterY + 2;
			const PixelRect track = aroundFace (scale, left, kMeterY, left + 8, kMeterY + kMeterH);
			add (aroundFace (scale, left, top + std::min (before, after) - 5 - 2, left + 8,
			                 top + std::max (before, after) + 2)
			         .intersection (track));
		}
	}

	// A level bar's segments meet at fixed marks; only its top moves. Rows deeper below the
	// lower of the two tops than the bar's width keep their coverage (the rounded corners
	// are narrower than that), and so does everything above the higher one.
	const int barWidth = (kMeterW - 6) / 2;
	const int bottom = kMeterY + kMeterH - 2;
	const float levels[2][2] = {{drawn.meterL, now.meterL}, {drawn.meterR, now.meterR}};
	for (int channel = 0; channel < 2; ++channel)
	{
		const int before = std::max (levelBarPixels (levels[channel][0], inner), 0);
		const int after = std::max (levelBarPixels (levels[channel][1], inner), 0);
		if (before == after)
			continue;
		const double left = channel == 0 ? kMeterX : kMeterX + barWidth + 6;
		const PixelRect track = aroundFace (scale, left, kMeterY, left + barWidth, kMeterY + kMeterH);
		const int higher = bottom - std::max (before, after);
		const int lower = bottom - std::min (before, after);
		add (aroundFace (scale, left, higher - 2, left + barWidth, lower + barWidth + 2).intersection (track));
	}
}

void FaceFrame::add (const PixelRect& rect)
{
	if (!rect.empty ())
		dirty.push_back (rect);
}

void FaceFrame::merge ()
{
	// Overlapping rectangles always merge, so the result is disjoint: each pixel is drawn,
	// and each text composited, once.
	bool merged = true;
	while (merged)
	{
		merged = false;
		for (size_t i = 0; i < dirty.size () && !merged; ++i)
			for (size_t j = i + 1; j < dirty.size () && !merged; ++j)
			{
				const PixelRect both = dirty[i].unite (dirty[j]);
				if (dirty[i].overlaps (dirty[j]) || both.area () <= dirty[i].area () + dirty[j].area () + kMergeSlack)
				{
					dirty[i] = both;
					dirty.erase (dirty.begin () + static_cast<std::ptrdiff_t> (j));
					merged = true;
				}
			}
	}
}

void FaceFrame::draw (Canvas& canvas, const FaceState& now, const FaceScale& scale, const PixelRect& rect)
{
	const size_t stride = static_cast<size_t> (canvas.width);
	const size_t count = static_cast<size_t> (rect.width ());
	for (int32_t y = rect.top; y < rect.bottom; ++y)
	{
		const size_t at = static_cast<size_t> (y) * stride + static_cast<size_t> (rect.left);
		std::memcpy (canvas.pixels.data () + at, background.pixels.data () + at, count * sizeof (uint32_t));
	}
	regions.push_back (FaceRegion {rect, {}});
	ClippedCanvas clipped (canvas, rect);
	FacePainter<ClippedCanvas> (core, now, clipped, regions.back ().texts, scale, &rect).controls ();
}

} // namespace Ombrel
