// SPDX-License-Identifier: GPL-3.0-or-later
// The platform-neutral editor: the face's fixed layout, pointer and wheel gestures turned
// into parameter edits on the Plugin, and the rendering of the face into a Canvas plus a
// list of texts for the platform view to draw.
#pragma once

#include "canvas.h"
#include "ombrel.h"
#include "text_cmd.h"

#include <cstdint>
#include <vector>

namespace Ombrel {

class Plugin;

class EditorCore
{
public:
	/** One knob of the face. */
	struct Knob
	{
		int32_t param;     // parameter ID it edits and shows
		int32_t cx;        // centre, face pixels
		int32_t cy;
		int32_t radius;    // body radius; 41 or more is the large style
		const char* label; // UTF-8 caption above the knob
	};

	/** One on/off button of the face. */
	struct Button
	{
		int32_t param;     // parameter ID it toggles
		int32_t x;         // top-left corner, face pixels
		int32_t y;
		int32_t w;
		int32_t h;
		const char* label; // UTF-8 caption inside the button
	};

	/** Not owned; the view holds the reference that keeps it alive. */
	explicit EditorCore (Plugin* plugin);

	// --- parameter access -----------------------------------------------------------------

	/** The normalized value of parameter id (an ID from the layout tables). */
	double get (int id) const;
	/** Stores value clamped to [0, 1] into paramValues, then passes it to the edit
	    controller and announces it to the host. A NaN is ignored. */
	void set (int id, double value);
	void begin (int id);
	void end (int id);

	// --- hit tests (face pixels) ------------------------------------------------------------

	/** Parameter ID of the knob within its radius + 8 of (x, y), or -1. */
	int hitKnob (int x, int y) const;
	/** Parameter ID of the button whose rectangle holds (x, y), or -1. */
	int hitButton (int x, int y) const;

	// --- gestures: each answers true when the face needs a repaint ----------------------------

	/** Primary-button press: toggles a button, resets a knob on a double-click, or starts a
	    drag (which writes nothing yet and answers false). */
	bool mouseDown (int x, int y, bool doubleClick, bool fine);
	/** Pointer move: moves the dragged knob's value by the vertical distance. */
	bool mouseMove (int x, int y, bool fine);
	/** Primary-button release or lost capture: ends a drag. */
	bool mouseUp ();
	/** Wheel turned by notches (positive away from the user) over (x, y); false when the
	    event was not used. */
	bool wheel (int x, int y, double notches, bool fine);

	// --- rendering ---------------------------------------------------------------------------

	/** Redraws the whole face and replaces the contents of texts with its texts. */
	void render (Canvas& canvas, std::vector<TextCmd>& texts) const;
	/** The face drawn scale times larger (a factor from 1 to 4; others are clamped into
	    that range): the canvas is first resized to round(560 f) x round(346 f) if it has
	    another size, and the texts' boxes and sizes are in its device pixels. At 1 it is
	    the plain render. */
	void render (Canvas& canvas, std::vector<TextCmd>& texts, double scale) const;
	/** Draws one knob and appends its label and value texts. */
	void drawKnob (Canvas& canvas, std::vector<TextCmd>& texts, const Knob& knob) const;
	/** Draws the level meter in the box (x, y, w, h), its scale and the ducking meter. */
	void drawMeter (Canvas& canvas, std::vector<TextCmd>& texts, int x, int y, int w, int h) const;

	std::vector<Knob> knobs;     // draw and hit-test order
	std::vector<Button> buttons; // draw and hit-test order
	Plugin* plugin;

	// The drag in progress.
	int32_t dragParam = -1; // parameter ID of the dragged knob, -1 when none
	int32_t dragY = 0;      // pointer y at the previous step
	double dragValue = 0.0; // running value, within [0, 1]
};

/** The knobs of the face, in draw and hit-test order. */
inline constexpr EditorCore::Knob kKnobs[] = {
    {kGain, 104, 160, 62, "GAIN"},
    {kPan, 330, 96, 26, "PAN"},
    {kWidth, 416, 96, 26, "WIDTH"},
    {kGlide, 502, 96, 26, "GLIDE"},
    {kDuckAmount, 330, 228, 26, "AMOUNT"},
    {kDuckThreshold, 416, 228, 26, "THRESHOLD"},
    {kDuckRelease, 502, 228, 26, "RELEASE"},
};

/** The buttons of the face, in draw and hit-test order. */
inline constexpr EditorCore::Button kButtons[] = {
    {kMono, 20, 300, 96, 30, "MONO"},
    {kSwap, 126, 300, 96, 30, "SWAP L/R"},
    {kInvertL, 232, 300, 96, 30, "\xC3\x98 INVERT L"},
    {kInvertR, 338, 300, 96, 30, "\xC3\x98 INVERT R"},
    {kBypass, 444, 300, 96, 30, "BYPASS"},
};

} // namespace Ombrel
