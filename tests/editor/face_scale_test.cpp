// SPDX-License-Identifier: GPL-3.0-or-later
// Face units against device pixels at a content scale factor: the factors taken, the
// sizes, the rounding, and pointer gestures that edit the same at every factor.
#include "editor_core.h"
#include "face_scale.h"

#include "ombrel.h"
#include "plugin.h"

#include "host/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Ombrel;
using Call = OmbrelTest::RecordingHandler::Call;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN ();
constexpr double kInf = std::numeric_limits<double>::infinity ();

TEST (FaceScale, TakesFactorsFromOneUpAndClampsThemToFour)
{
	struct Case
	{
		double factor;
		bool taken;
		double used;
	};
	const Case cases[] = {
	    {1.0, true, 1.0}, {1.5, true, 1.5},   {2.0, true, 2.0},  {4.0, true, 4.0},    {4.01, true, 4.0},
	    {9.0, true, 4.0}, {0.999, false, 1.0}, {0.0, false, 1.0}, {-2.0, false, 1.0}, {kNaN, false, 1.0},
	    {kInf, false, 4.0}, {-kInf, false, 1.0},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ (FaceScale::takes (c.factor), c.taken) << c.factor;
		EXPECT_EQ (FaceScale (c.factor).factor (), c.used) << c.factor;
	}
}

TEST (FaceScale, SizeOfTheFaceRoundsHalfUp)
{
	struct Case
	{
		double factor;
		int width, height;
	};
	const Case cases[] = {
	    {1.0, 560, 346}, {1.25, 700, 433}, {1.5, 840, 519}, {1.75, 980, 606}, {2.0, 1120, 692}, {4.0, 2240, 1384},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ (FaceScale (c.factor).width (), c.width) << c.factor;
		EXPECT_EQ (FaceScale (c.factor).height (), c.height) << c.factor;
	}
}

TEST (FaceScale, DevicePixelsMapBackToTheFacePixelHoldingTheirCentre)
{
	// 1x is the identity, negative positions (dragged outside the window) included.
	const FaceScale one (1.0);
	for (int v = -600; v <= 600; ++v)
		ASSERT_EQ (one.toFace (v), v);

	struct Case
	{
		double factor;
		std::vector<int> faceOfDevice; // face pixel of device pixels -3, -2, ..., 6
	};
	const Case cases[] = {
	    {2.0, {-2, -1, -1, 0, 0, 1, 1, 2, 2, 3}},
	    {1.5, {-2, -1, -1, 0, 1, 1, 2, 3, 3, 4}},
	    {3.0, {-1, -1, -1, 0, 0, 0, 1, 1, 1, 2}},
	};
	for (const Case& c : cases)
		for (int d = -3; d <= 6; ++d)
			EXPECT_EQ (FaceScale (c.factor).toFace (d), c.faceOfDevice[static_cast<size_t> (d + 3)])
			    << "device " << d << " at " << c.factor;

	// A face point drawn at a factor is read back as itself, and the mapping never runs backwards.
	for (double f : {1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0})
	{
		const FaceScale scale (f);
		for (int v = -50; v <= 600; ++v)
			ASSERT_EQ (scale.toFace (scale.toDevice (v)), v) << v << " at " << f;
		for (int d = -100; d <= 2400; ++d)
			ASSERT_LE (scale.toFace (d), scale.toFace (d + 1)) << d << " at " << f;
	}
}

TEST (FaceScale, TextSizesClampWithTheFactor)
{
	struct Case
	{
		double factor;
		int in, out;
	};
	const Case cases[] = {
	    {1.0, 0, 1},   {1.0, 31, 31}, {1.0, 40, 31}, {2.0, 0, 2},   {2.0, 1, 2},    {2.0, 62, 62},
	    {2.0, 63, 62}, {1.5, 47, 47}, {1.5, 48, 47}, {1.5, -5, 2}, {4.0, 500, 124}, {4.0, 124, 124},
	};
	for (const Case& c : cases)
		EXPECT_EQ (FaceScale (c.factor).clampTextSize (c.in), c.out) << c.in << " at " << c.factor;
	EXPECT_EQ (FaceScale (FaceScale::kMaxFactor).toDevice (FaceScale::kMaxTextSize), FaceScale::kLargestTextSize);
}

// --- gestures in device pixels ------------------------------------------------------

/** An editor on its own effect, with the host's record of the edits. */
struct Session
{
	Session () { holder->setComponentHandler (&handler); }

	double value (int id) const { return holder->paramValues[id].load (); }

	OmbrelTest::RecordingHandler handler; // outlives the plugin, which holds on to it
	OmbrelTest::PluginHolder holder;
	EditorCore core {holder.plugin};
};

/** One pointer event at a face position. */
struct Gesture
{
	enum Kind
	{
		kDown,
		kDouble,
		kMove,
		kUp,
		kWheel
	} kind;
	int x, y;
	bool fine = false;
	double notches = 0;
};

/** Plays the gestures into the session with positions in device pixels at scale, as a
    view does: every position converted back to face units before EditorCore sees it. */
void play (Session& s, const std::vector<Gesture>& gestures, FaceScale scale, bool toDevice)
{
	for (const Gesture& g : gestures)
	{
		const int x = scale.toFace (toDevice ? scale.toDevice (g.x) : g.x);
		const int y = scale.toFace (toDevice ? scale.toDevice (g.y) : g.y);
		switch (g.kind)
		{
			case Gesture::kDown: s.core.mouseDown (x, y, false, g.fine); break;
			case Gesture::kDouble: s.core.mouseDown (x, y, true, g.fine); break;
			case Gesture::kMove: s.core.mouseMove (x, y, g.fine); break;
			case Gesture::kUp: s.core.mouseUp (); break;
			case Gesture::kWheel: s.core.wheel (x, y, g.notches, g.fine); break;
		}
	}
}

TEST (ScaledGestures, EditTheSameAsTheSameFaceGesturesAtOneX)
{
	using G = Gesture;
	const std::vector<Gesture> gestures = {
	    // Drags on Width and Gain, normal and fine, past an end and back.
	    {G::kDown, 416, 96}, {G::kMove, 416, 80}, {G::kMove, 420, 40, true}, {G::kMove, 0, 90}, {G::kUp, 0, 0},
	    {G::kDown, 104 + 70, 160}, {G::kMove, 0, -200}, {G::kMove, 0, -150}, {G::kMove, 0, 140, true}, {G::kUp, 0, 0},
	    // The edges of the hit areas: a knob's slack ring and a button's right edge.
	    {G::kDown, 330 + 34, 96}, {G::kMove, 0, 70}, {G::kUp, 0, 0},
	    {G::kDown, 330 + 35, 96}, {G::kMove, 0, 20}, {G::kUp, 0, 0},
	    {G::kDown, 115, 329}, {G::kUp, 0, 0}, {G::kDown, 116, 310}, {G::kUp, 0, 0},
	    {G::kDown, 539, 300}, {G::kUp, 0, 0},
	    // Double-click reset, and the wheel: normal, fine, beside a knob, during a drag.
	    {G::kDown, 502, 228}, {G::kUp, 0, 0}, {G::kDouble, 502, 228}, {G::kUp, 0, 0},
	    {G::kWheel, 330, 228, false, 2}, {G::kWheel, 330, 228 + 34, true, -1.5}, {G::kWheel, 330, 228 + 35, false, 3},
	    {G::kDown, 416, 228}, {G::kWheel, 416, 228, false, 1}, {G::kMove, 0, 200}, {G::kUp, 0, 0},
	};

	Session plain;
	play (plain, gestures, FaceScale (1.0), false);
	ASSERT_GT (plain.handler.calls.size (), 20u);
	for (double f : {2.0, 1.5, 1.25, 3.0})
	{
		Session scaled;
		play (scaled, gestures, FaceScale (f), true);
		EXPECT_EQ (scaled.handler.calls, plain.handler.calls) << "at " << f << "\n"
		                                                      << scaled.handler.trace () << "\n"
		                                                      << plain.handler.trace ();
		for (int id = 0; id < kNumParams; ++id)
			EXPECT_EQ (scaled.value (id), plain.value (id)) << "parameter " << id << " at " << f;
	}
}

TEST (ScaledGestures, DragsByDevicePixelsMoveByFacePixelsWithoutLosingMotion)
{
	// From the Width knob's centre, upwards by `face` face pixels: at 1x in one-pixel steps,
	// at f in one-device-pixel steps over the same distance (f x face device pixels).
	struct Case
	{
		double factor;
		int face;
		bool fine;
		double expected;
	};
	const Case cases[] = {
	    {2.0, 100, false, 0.7},  {2.0, 100, true, 0.28}, {1.5, 100, false, 0.7}, {1.5, 100, true, 0.28},
	    {1.25, 60, false, 0.5},  {3.0, 60, true, 0.248}, {2.0, 200, false, 1.0}, {1.5, 1250, true, 1.0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE (std::to_string (c.face) + " face pixels at " + std::to_string (c.factor) + (c.fine ? " fine" : ""));
		Session plain;
		plain.holder->paramValues[kWidth].store (0.2);
		plain.core.mouseDown (416, 96, false, false);
		for (int y = 95; y >= 96 - c.face; --y)
			plain.core.mouseMove (416, y, c.fine);
		plain.core.mouseUp ();
		EXPECT_NEAR (plain.value (kWidth), c.expected, 1e-12);

		const FaceScale scale (c.factor);
		const int start = scale.toDevice (96);
		const int end = scale.toDevice (96 - c.face);
		Session scaled;
		scaled.holder->paramValues[kWidth].store (0.2);
		scaled.core.mouseDown (scale.toFace (scale.toDevice (416)), scale.toFace (start), false, false);
		for (int y = start - 1; y >= end; --y)
			scaled.core.mouseMove (0, scale.toFace (y), c.fine);
		scaled.core.mouseUp ();
		EXPECT_EQ (scaled.value (kWidth), plain.value (kWidth));

		// The same distance in uneven device steps, then in one jump, ends at the same value.
		for (int stride : {3, 7, 1 << 20})
		{
			Session jumps;
			jumps.holder->paramValues[kWidth].store (0.2);
			jumps.core.mouseDown (scale.toFace (scale.toDevice (416)), scale.toFace (start), false, false);
			for (int y = start - stride; y > end - stride; y -= stride)
				jumps.core.mouseMove (0, scale.toFace (std::max (y, end)), c.fine);
			jumps.core.mouseUp ();
			EXPECT_NEAR (jumps.value (kWidth), plain.value (kWidth), 1e-12) << "steps of " << stride;
		}
	}
}

} // namespace
