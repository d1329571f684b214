// SPDX-License-Identifier: GPL-3.0-or-later
// The editor face at a content scale factor: how face units (the pixels of the 560 x 346
// face as designed) map to the device pixels of a view that the host draws f times
// larger, and back again for pointer positions.
//
// Rounding: a face coordinate v lands on device pixel floor(v f + 0.5) (round half up,
// the same rule for negative values). Boxes are scaled by their edges, not by their
// sizes: the box (x, y, w, h) becomes left = toDevice(x), right = toDevice(x + w), so
// boxes that touch at 1x still touch at any factor and every edge sits on the pixel
// nearest its exact position. A device pixel maps back to the face pixel that holds
// its centre (the identity at 1x, and every face point drawn at a factor reads back as
// itself). Positions are converted, not distances: a drag never loses or gains motion
// however it is cut into steps.
#pragma once

#include "pixel_rect.h"
#include "text_cmd.h"

#include <cmath>
#include <cstdint>

namespace Ombrel {

class FaceScale
{
public:
	static constexpr int kWidth = 560; // the face, in face units
	static constexpr int kHeight = 346;
	static constexpr double kMinFactor = 1.0;
	static constexpr double kMaxFactor = 4.0;
	// Character heights the face's texts are clamped to, in face units.
	static constexpr int kMinTextSize = 1;
	static constexpr int kMaxTextSize = 31;
	/** The largest character height in device pixels at any factor (31 at 4x). */
	static constexpr int kLargestTextSize = 124;

	/** True for a factor a view takes from its host: finite and at least 1. Factors above
	    4 are taken too, as 4. */
	static bool takes (double factor) { return std::isfinite (factor) && factor >= kMinFactor; }

	/** The factor clamped to [1, 4]; a NaN or a factor below 1 gives 1. */
	explicit FaceScale (double factor = 1.0)
	: f (factor >= kMinFactor ? (factor <= kMaxFactor ? factor : kMaxFactor) : kMinFactor)
	{
	}

	double factor () const { return f; }

	/** A face coordinate or length in device pixels, unrounded: what shapes are drawn with. */
	double scaled (double faceUnits) const { return faceUnits * f; }

	/** A face coordinate on the device pixel grid, rounded half up. */
	int32_t toDevice (int32_t faceUnits) const { return onGrid (faceUnits); }

	/** The face pixel holding the centre of a device pixel: pointer positions in face units. */
	int32_t toFace (int32_t devicePixel) const { return saturate (std::floor ((devicePixel + 0.5) / f)); }

	/** The size of the face in device pixels: round(560 f) x round(346 f). */
	int32_t width () const { return toDevice (kWidth); }
	int32_t height () const { return toDevice (kHeight); }

	/** A face text at this factor: its box scaled by the edges, its size rounded. */
	TextCmd text (TextCmd t) const
	{
		const int32_t left = toDevice (t.x);
		const int32_t top = toDevice (t.y);
		t.w = onGrid (static_cast<double> (t.x) + t.w) - left;
		t.h = onGrid (static_cast<double> (t.y) + t.h) - top;
		t.x = left;
		t.y = top;
		t.size = toDevice (t.size);
		return t;
	}

	/** Text boxes grow by this many face pixels above and below where a view draws them. */
	static constexpr int kTextBoxGrowth = 2;

	/** The pixels a view draws a text of this factor into (its box scaled, then grown above
	    and below): its drawing is clipped to them, on every platform. */
	PixelRect textArea (const TextCmd& t) const
	{
		const int32_t growth = toDevice (kTextBoxGrowth);
		return {t.x, t.y - growth, t.x + t.w, t.y + t.h + growth};
	}

	/** A character height in device pixels clamped to the face's range at this factor. */
	int32_t clampTextSize (int32_t deviceSize) const
	{
		const int32_t lo = toDevice (kMinTextSize);
		const int32_t hi = toDevice (kMaxTextSize);
		return deviceSize < lo ? lo : deviceSize > hi ? hi : deviceSize;
	}

private:
	int32_t onGrid (double faceUnits) const { return saturate (std::floor (faceUnits * f + 0.5)); }

	static int32_t saturate (double v)
	{
		return v >= 2147483647.0 ? INT32_MAX : v > -2147483648.0 ? static_cast<int32_t> (v) : INT32_MIN;
	}

	double f;
};

} // namespace Ombrel
