// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps a frame of the editor face up to date by drawing again only the parts whose
// inputs changed: a knob with its value text, a button, a level bar between its old and
// new top, the ducking meter, the bypass veil. Each part is drawn onto a copy of the
// background kept for the current factor, with everything that lies over it, clipped to
// it; so every pixel ends exactly as a whole frame of the same values would have it.
#pragma once

#include "canvas.h"
#include "face_scale.h"
#include "face_state.h"
#include "pixel_rect.h"
#include "text_cmd.h"

#include <vector>

namespace Ombrel {

class EditorCore;

/** A part of the frame drawn again, in device pixels, with the texts that reach into it in
    drawing order. The view draws those texts clipped to the rectangle. */
struct FaceRegion
{
	PixelRect rect;
	std::vector<TextCmd> texts;
};

class FaceFrame
{
public:
	/** Redrawn rectangles whose union costs at most this many pixels more than the two
	    apart are merged into one: a request to the window costs about as much. */
	static constexpr int64_t kMergeSlack = 256;

	explicit FaceFrame (const EditorCore& core);

	/** Brings canvas to the values read now at the factor and answers the regions drawn,
	    disjoint; none when nothing shows a change. The first time, after invalidate, at
	    another factor or on a canvas of another size, one region of the whole frame (the
	    canvas takes the frame's size). */
	const std::vector<FaceRegion>& update (Canvas& canvas, double scale);
	/** The next update draws the whole frame. */
	void invalidate () { valid = false; }
	/** True when an update now would find other values, readings or factor than the last. */
	bool changed (double scale) const;

private:
	void collectChanges (const FaceState& now, const FaceScale& scale);
	void add (const PixelRect& rect);
	void merge ();
	void draw (Canvas& canvas, const FaceState& now, const FaceScale& scale, const PixelRect& rect);

	const EditorCore& core;
	Canvas background; // the fill and the panels at drawnFactor
	FaceState drawn;   // what the canvas shows
	double drawnFactor = 0.0;
	bool valid = false;
	std::vector<PixelRect> dirty;
	std::vector<FaceRegion> regions;
};

} // namespace Ombrel
