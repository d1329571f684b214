// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows editor view in a real window hierarchy: the host's calls, the window
// messages sent as Windows would send them, and the pixels that end up in the window.
#include "editor_core.h"
#include "face_scale.h"
#include "gdi_counter.h"
#include "host/test_host.h"
#include "host/view_support.h"
#include "plugin.h"
#include "test_window.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace OmbrelTest;
using Ombrel::kBypass;
using Ombrel::kDuckAmount;
using Ombrel::kGain;
using Ombrel::kGlide;
using Ombrel::kMono;
using Ombrel::kPan;

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 346;
// The value GAIN holds before anything is edited, and the one a double-click brings back. The
// tests compare it with EXPECT_EQ, so it must be the very same double as the plug-in's default,
// not merely close to it.
constexpr double kGainDefault = 5.0 / 6.0;

// Points of the face: the GAIN knob's centre, the PAN knob's centre, the MONO button, and a
// spot that holds neither knob nor button.
constexpr int kGainX = 104, kGainY = 160;
constexpr int kPanX = 330, kPanY = 96;
constexpr int kMonoX = 60, kMonoY = 315;
constexpr int kEmptyX = 150, kEmptyY = 30;

using Call = RecordingHandler::Call;

// Common ground of the editor tests: a plug-in with a recording handler, a parent window, and a
// view that is created but not yet attached. A test can therefore set parameters and meters first
// and then call attach (), which fills child for the helpers below.
class EditorWin : public ::testing::Test
{
protected:
	void SetUp () override
	{
		// Shift selects the fine steps of drags and wheel turns, so it has to be up before the
		// first gesture; TearDown lifts it again for the test that follows.
		setShift (false);
		// A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
		// is why TearDown checks view for null.
		ASSERT_NE (parent.handle (), nullptr) << "no window without an X display";
		holder->setComponentHandler (&handler);
		view = holder->createView ("editor");
		ASSERT_NE (view, nullptr);
	}

	void TearDown () override
	{
		setShift (false);
		if (view)
		{
			// Harmless after a test that has already removed the view, since a second removal
			// answers kResultOk and does nothing more.
			view->removed ();
			view->release ();
		}
		// Messages still queued from the removed window are handled here, while the parent window
		// and the plug-in still exist.
		pumpMessages ();
	}

	/** Attaches the view to the parent window and answers the child window. */
	HWND attach ()
	{
		// A fatal ASSERT needs a function returning void, so this one only records the failure.
		// Callers wrap the call in ASSERT_NE (attach (), nullptr) to stop when no child window
		// came out of it.
		EXPECT_EQ (view->attached (parent.handle (), Steinberg::kPlatformTypeHWND),
		           Steinberg::kResultOk);
		child = parent.child ();
		pumpMessages ();
		return child;
	}

	/** Makes the child paint now, as for a timer tick. */
	void paintNow () const
	{
		// The null rectangle marks the whole client area. UpdateWindow then sends WM_PAINT
		// straight to the window procedure instead of queueing it, so the pixels can be read as
		// soon as this returns.
		InvalidateRect (child, nullptr, FALSE);
		UpdateWindow (child);
	}

	// SendMessageW returns after the view has handled the message, so a test can check values and
	// recorded calls on its next line without pumping.
	LRESULT send (UINT message, int x, int y) const
	{
		// Moves carry MK_LBUTTON even when a test sends them after the release. The view therefore
		// has to tell a drag by its own state, not by this flag. Shift is not passed here either;
		// it comes from setShift.
		const WPARAM keys = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
		return SendMessageW (child, message, keys, mousePoint (x, y));
	}

	/** A wheel turn of delta (120 per notch) with the pointer at client (x, y). */
	LRESULT wheel (int x, int y, int delta) const
	{
		// Unlike the button and move messages, WM_MOUSEWHEEL carries screen coordinates, so the
		// client point has to be converted first.
		POINT screen {x, y};
		ClientToScreen (child, &screen);
		// The turn travels as a signed 16-bit number in the high word: -240 becomes 0xFF10 there,
		// and the receiver must read it back as signed.
		return SendMessageW (child, WM_MOUSEWHEEL,
		                     MAKEWPARAM (0, static_cast<WORD> (static_cast<int16_t> (delta))),
		                     mousePoint (screen.x, screen.y));
	}

	double value (int id) const { return holder->paramValues[id].load (); }

	/** The face and texts that the plugin's current values give, at a content scale factor. */
	std::pair<Ombrel::Canvas, std::vector<Ombrel::TextCmd>> reference (double factor = 1.0) const
	{
		// A separate core on the same plug-in, so it draws from the values of this moment. Call it
		// after the last change and before the next one, or the window and the reference show
		// different states.
		Ombrel::EditorCore core (holder.plugin);
		Ombrel::Canvas canvas;
		// This is the size at factor 1. For other factors differentFromFace first compares the
		// number of pixels with the window's before it indexes either image.
		canvas.width = kWidth;
		canvas.height = kHeight;
		canvas.pixels.assign (static_cast<size_t> (kWidth) * kHeight, 0u);
		std::vector<Ombrel::TextCmd> texts;
		if (factor == 1.0)
			core.render (canvas, texts);
		else
			core.render (canvas, texts, factor);
		// The canvas holds the face without its texts, which come back as separate drawing
		// commands. Comparisons with the window therefore leave out the text boxes or treat a
		// difference inside them as ink.
		return {std::move (canvas), std::move (texts)};
	}

	RecordingHandler handler; // outlives the plugin, which releases it at terminate
	PluginHolder holder;
	ParentWindow parent;
	// A reference the fixture owns and TearDown gives back. A test that releases the view itself
	// must set this to null, or it would be released twice.
	Steinberg::IPlugView* view = nullptr;
	// Not cleared on removal: afterwards it is a stale handle, which tests pass to IsWindow to see
	// that the window is gone.
	HWND child = nullptr;
};

/** True inside a text's drawing rectangle: its box grown by growth pixels above and below. */
bool insideTextBox (const std::vector<Ombrel::TextCmd>& texts, int x, int y, int growth = 2)
{
	// The ranges are half open. A box with x 10, w 20, y 50, h 12 and growth 2 covers x 10 to 29
	// and y 48 to 63.
	for (const auto& t : texts)
		if (x >= t.x && x < t.x + t.w && y >= t.y - growth && y < t.y + t.h + growth)
			return true;
	return false;
}

/** Pixels of the window (shown) outside the text boxes that differ from the whole frame on
    canvas, the first few reported; compared, when given, receives how many were compared. */
int differentOutsideTexts (const std::vector<uint32_t>& shown, const Ombrel::Canvas& canvas,
                           const std::vector<Ombrel::TextCmd>& texts, int* compared = nullptr)
{
	int outside = 0, different = 0;
	for (int y = 0; y < kHeight; ++y)
		for (int x = 0; x < kWidth; ++x)
		{
			if (insideTextBox (texts, x, y))
				continue;
			// Counted so that a caller can make sure the text boxes left enough of the window to
			// compare.
			++outside;
			const size_t i = static_cast<size_t> (y) * kWidth + x;
			// The top byte of a canvas pixel is no part of the colour and is masked off. The
			// increment stands behind the &&, so different counts each mismatch, while a message
			// is written for the first five alone.
			if (shown[i] != (canvas.pixels[i] & 0xFFFFFFu) && different++ < 5)
				ADD_FAILURE () << "pixel (" << x << ", " << y << ") shows " << std::hex << shown[i]
				               << ", a whole frame has " << canvas.pixels[i];
		}
	if (compared)
		*compared = outside;
	return different;
}

// --- the host's calls ------------------------------------------------------------------------

TEST_F (EditorWin, ViewsOnlyForTheNameEditor)
{
	// The fixture already holds one view, so two exist side by side here and need a release each.
	Steinberg::IPlugView* second = holder->createView ("editor");
	ASSERT_NE (second, nullptr);
	EXPECT_NE (second, view) << "every call makes a new view";
	second->release ();
	// The name has to match exactly, with its case and without a trailing space. The cast gives
	// the null entry the same type as the others, without which the list's element type could not
	// be deduced.
	for (const char* name : {"Editor", "", "editor ", static_cast<const char*> (nullptr)})
		EXPECT_EQ (holder->createView (name), nullptr) << (name ? name : "null");
}

TEST_F (EditorWin, OnlyHwndIsSupported)
{
	const std::pair<const char*, Steinberg::tresult> cases[] = {
	    {"HWND", Steinberg::kResultTrue},
	    {"hwnd", Steinberg::kResultFalse},
	    {"NSView", Steinberg::kResultFalse},
	    {"X11EmbedWindowID", Steinberg::kResultFalse},
	    {"", Steinberg::kResultFalse},
	    {nullptr, Steinberg::kResultFalse},
	};
	for (const auto& [type, expected] : cases)
		EXPECT_EQ (view->isPlatformTypeSupported (type), expected) << (type ? type : "null");
}

TEST_F (EditorWin, FixedSizeBeforeDuringAndAfterAttachment)
{
	// An ASSERT inside a lambda leaves the lambda, not the test, so the checks after a failed call
	// still run.
	auto expectSize = [this] (const char* when) {
		Steinberg::ViewRect r;
		ASSERT_EQ (view->getSize (&r), Steinberg::kResultTrue) << when;
		EXPECT_EQ (r.left, 0) << when;
		EXPECT_EQ (r.top, 0) << when;
		EXPECT_EQ (r.right, kWidth) << when;
		EXPECT_EQ (r.bottom, kHeight) << when;
	};
	expectSize ("before");
	EXPECT_EQ (view->getSize (nullptr), Steinberg::kInvalidArgument);
	EXPECT_EQ (view->canResize (), Steinberg::kResultFalse);

	// The rectangle keeps its origin and gets the face's size: right becomes 10 + 560 = 570 and
	// bottom 20 + 346 = 366.
	Steinberg::ViewRect asked (10, 20, 100, 100);
	EXPECT_EQ (view->checkSizeConstraint (&asked), Steinberg::kResultOk);
	EXPECT_EQ (asked.left, 10);
	EXPECT_EQ (asked.top, 20);
	EXPECT_EQ (asked.right, 570);
	EXPECT_EQ (asked.bottom, 366);
	// A null rectangle is accepted here, whereas getSize answers kInvalidArgument to one.
	EXPECT_EQ (view->checkSizeConstraint (nullptr), Steinberg::kResultOk);

	ASSERT_NE (attach (), nullptr);
	expectSize ("attached");
	// A host may hand over more room than the face needs. The child must not stretch with it,
	// because the face is drawn at one size for a given scale factor.
	Steinberg::ViewRect larger (0, 0, 800, 600);
	EXPECT_EQ (view->onSize (&larger), Steinberg::kResultTrue);
	RECT client {};
	GetClientRect (child, &client);
	EXPECT_EQ (client.right, kWidth) << "the window keeps its size";
	EXPECT_EQ (client.bottom, kHeight);

	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	view->onSize (&larger);
	Steinberg::ViewRect r;
	view->getSize (&r);
	EXPECT_EQ (r.right, 800) << "onSize stores what the host says";
}

TEST_F (EditorWin, AttachMakesAVisibleChildWindowAndRemoveDestroysIt)
{
	ASSERT_NE (attach (), nullptr);
	EXPECT_EQ (GetParent (child), parent.handle ());
	EXPECT_TRUE (IsWindowVisible (child));
	const LONG_PTR style = GetWindowLongPtrW (child, GWL_STYLE);
	EXPECT_EQ (style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS),
	           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
	// Without CS_DBLCLKS Windows reports the second press as a plain WM_LBUTTONDOWN, and a
	// double-click could never reset a knob. The double-click test sends WM_LBUTTONDBLCLK itself
	// and would not notice the missing style.
	EXPECT_EQ (GetClassLongPtrW (child, GCL_STYLE) & CS_DBLCLKS, static_cast<ULONG_PTR> (CS_DBLCLKS));
	wchar_t title[32] {};
	GetWindowTextW (child, title, 32);
	EXPECT_STREQ (title, L"Ombrel");
	RECT client {};
	GetClientRect (child, &client);
	EXPECT_EQ (client.right, kWidth);
	EXPECT_EQ (client.bottom, kHeight);
	// The class belongs to the module that holds the view (this program here).
	WNDCLASSEXW windowClass {};
	// GetClassInfoExW expects the structure's size to be filled in before the call.
	windowClass.cbSize = sizeof (windowClass);
	EXPECT_TRUE (GetClassInfoExW (GetModuleHandleW (nullptr), L"HarvoyOmbrelEditor_v2", &windowClass));
	EXPECT_EQ (windowClass.hbrBackground, nullptr) << "never erased";
	HDC dc = GetDC (child);
	// Answering 1 tells Windows that the background is dealt with. Together with the null brush
	// this keeps the window from being cleared before a frame is drawn, which would show as
	// flicker.
	EXPECT_EQ (SendMessageW (child, WM_ERASEBKGND, reinterpret_cast<WPARAM> (dc), 0), 1);
	ReleaseDC (child, dc);

	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	EXPECT_FALSE (IsWindow (child));
	EXPECT_EQ (parent.child (), nullptr);
}

// --- the mouse -----------------------------------------------------------------------------

TEST_F (EditorWin, DragEditsWithCaptureAndEndsOnceOnRelease)
{
	ASSERT_NE (attach (), nullptr);
	send (WM_LBUTTONDOWN, kGainX, kGainY);
	EXPECT_EQ (GetCapture (), child);
	EXPECT_EQ (GetFocus (), child);
	EXPECT_EQ (value (kGain), kGainDefault) << "a press writes nothing";

	send (WM_MOUSEMOVE, kGainX + 40, kGainY - 20); // x never matters
	// A coarse drag moves 0.005 per pixel: 20 pixels up add 0.1 to 0.8333 and give 0.9333. The
	// comparison is exact, so the order of the arithmetic here matters to the last bit.
	const double coarse = (kGainY - (kGainY - 20)) * 0.005 + kGainDefault;
	EXPECT_EQ (value (kGain), coarse);

	setShift (true);
	send (WM_MOUSEMOVE, kGainX, kGainY - 30);
	// Fine drags move 0.0008 per pixel and count from the previous move, not from the press. From
	// 20 to 30 pixels up is 10 pixels, so 0.008 is added to the value already reached and pressing
	// Shift causes no jump.
	const double fine = 10 * 0.0008 + coarse;
	EXPECT_EQ (value (kGain), fine);
	setShift (false);

	send (WM_LBUTTONUP, kGainX, kGainY - 30);
	EXPECT_EQ (GetCapture (), nullptr);
	send (WM_MOUSEMOVE, kGainX, 0); // hovering after the release edits nothing

	// The opening and closing calls carry 0, and each 'p' carries the value written. Two moves
	// inside the drag give two writes within one edit; the move after the release adds nothing.
	const std::vector<Call> expected {
	    {'b', kGain, 0}, {'p', kGain, coarse}, {'p', kGain, fine}, {'e', kGain, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
}

TEST_F (EditorWin, PressAndReleaseWithoutMovingOpensAndClosesOneEdit)
{
	ASSERT_NE (attach (), nullptr);
	send (WM_LBUTTONDOWN, kPanX, kPanY);
	send (WM_LBUTTONUP, kPanX, kPanY);
	const std::vector<Call> expected {{'b', kPan, 0}, {'e', kPan, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
	EXPECT_EQ (value (kPan), 0.5);
}

TEST_F (EditorWin, DraggingBeyondTheWindowKeepsEditingWithNegativeCoordinates)
{
	ASSERT_NE (attach (), nullptr);
	send (WM_LBUTTONDOWN, kGainX, kGainY);
	send (WM_MOUSEMOVE, -30, -40); // 200 pixels up: far past the top end
	EXPECT_EQ (value (kGain), 1.0);
	send (WM_MOUSEMOVE, -30, -30); // and back down from the clamped end at once
	// Ten pixels down take 0.05 off the clamped 1.0. If the overshoot were kept, the value would
	// have to come down from 0.8333 + 1.0 and would still show 1.0 here.
	EXPECT_DOUBLE_EQ (value (kGain), 0.95);
	send (WM_LBUTTONUP, -30, -30);
	ASSERT_FALSE (handler.calls.empty ());
	EXPECT_EQ (handler.calls.back ().kind, 'e');
}

TEST_F (EditorWin, CaptureTakenAwayMidDragEndsTheEditOnce)
{
	ASSERT_NE (attach (), nullptr);
	send (WM_LBUTTONDOWN, kGainX, kGainY);
	send (WM_MOUSEMOVE, kGainX, kGainY - 10);
	// Windows tells the old owner with WM_CAPTURECHANGED. The edit has to close at that point,
	// since the button's release may then go to the other window.
	SetCapture (parent.handle ()); // another window takes the pointer
	send (WM_MOUSEMOVE, kGainX, kGainY - 50); // no drag any more
	// The late release must not close the edit a second time; the host expects one end for each
	// begin.
	send (WM_LBUTTONUP, kGainX, kGainY - 50);
	// The parent window still holds the capture taken above, and it is given back so that nothing
	// after this finds the pointer captured.
	ReleaseCapture ();

	// Only the 10 pixels moved before the capture was lost count: 0.05 above the default.
	const double moved = 10 * 0.005 + kGainDefault;
	const std::vector<Call> expected {{'b', kGain, 0}, {'p', kGain, moved}, {'e', kGain, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
	EXPECT_EQ (value (kGain), moved);
}

TEST_F (EditorWin, DoubleClickResetsAKnobAndTogglesAButtonTwice)
{
	ASSERT_NE (attach (), nullptr);
	// Moved off its default so that the reset shows. Values set this way do not reach the handler,
	// so the lists below hold the gestures' calls alone.
	holder->setParamNormalized (kGain, 0.25);
	holder->setParamNormalized (kMono, 0.0);

	// The order in which Windows reports a double-click: the second press arrives as
	// WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, followed by a release of its own.
	for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
		send (message, kGainX, kGainY);
	EXPECT_EQ (value (kGain), kGainDefault);
	const std::vector<Call> knob {{'b', kGain, 0}, {'e', kGain, 0}, // the first press and release
	                              {'b', kGain, 0}, {'p', kGain, kGainDefault}, {'e', kGain, 0}};
	EXPECT_EQ (handler.calls, knob) << handler.trace ();

	handler.calls.clear ();
	for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
		send (message, kMonoX, kMonoY);
	EXPECT_EQ (value (kMono), 0.0);
	// For a button the double-click message is one more press. MONO goes from 0 to 1 and back to 0
	// in two complete edits, so quick clicking loses no toggle.
	const std::vector<Call> button {{'b', kMono, 0}, {'p', kMono, 1.0}, {'e', kMono, 0},
	                                {'b', kMono, 0}, {'p', kMono, 0.0}, {'e', kMono, 0}};
	EXPECT_EQ (handler.calls, button) << handler.trace ();
}

// The wheel works on what lies under the pointer, and buttons do not take it. A message the view
// leaves to DefWindowProc goes up to the parent window, which counts it in wheelMessages.
TEST_F (EditorWin, WheelEditsTheKnobUnderThePointerOrGoesOnToTheParent)
{
	ASSERT_NE (attach (), nullptr);
	struct Case
	{
		const char* what;
		int x, y, delta;
		bool shift;
		double pan;       // PAN afterwards, starting from 0.5
		int parentWheels; // messages that reached the parent
	};
	// One notch of 120 moves the knob by 0.02, or by 0.004 with Shift. A single message of -240 is
	// two notches and takes off 0.04.
	const Case cases[] = {
	    {"one notch up", kPanX, kPanY, 120, false, 0.52, 0},
	    {"fine notch up", kPanX, kPanY, 120, true, 0.5 + 0.004, 0},
	    {"two notches down", kPanX, kPanY, -240, false, 0.5 - 0.04, 0},
	    {"over nothing", kEmptyX, kEmptyY, 120, false, 0.5, 1},
	    {"over a button", kMonoX, kMonoY, 120, false, 0.5, 1},
	};
	for (const Case& c : cases)
	{
		// Each row starts from the same value and an empty count, so the rows do not depend on
		// their order.
		holder->setParamNormalized (kPan, 0.5);
		parent.wheelMessages = 0;
		setShift (c.shift);
		wheel (c.x, c.y, c.delta);
		setShift (false);
		EXPECT_DOUBLE_EQ (value (kPan), c.pan) << c.what;
		EXPECT_EQ (parent.wheelMessages, c.parentWheels) << c.what;
	}
}

TEST_F (EditorWin, WheelDuringADragGoesOnToTheParent)
{
	ASSERT_NE (attach (), nullptr);
	send (WM_LBUTTONDOWN, kGainX, kGainY);
	// The pointer is over PAN while GAIN is held. The turn may change neither knob, or an edit of
	// PAN would open inside the one of GAIN.
	wheel (kPanX, kPanY, 120);
	EXPECT_EQ (parent.wheelMessages, 1);
	EXPECT_EQ (value (kPan), 0.5);
	send (WM_LBUTTONUP, kGainX, kGainY);
	const std::vector<Call> expected {{'b', kGain, 0}, {'e', kGain, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
}

// --- painting --------------------------------------------------------------------------------

TEST_F (EditorWin, WindowShowsTheCanvasWithTheTextsOnTop)
{
	holder->setParamNormalized (kDuckAmount, 0.5); // the ducking meter and its caption too
	holder->setParamNormalized (kPan, 0.3);
	holder->meterL.store (0.5f);
	holder->meterR.store (0.9f);
	ASSERT_NE (attach (), nullptr);
	paintNow ();

	// Drawn after the window was painted, with no value changed in between, so both images show
	// the same state.
	const auto [canvas, texts] = reference ();
	const std::vector<uint32_t> shown = readPixels (child, kWidth, kHeight);
	int outside = 0;
	EXPECT_EQ (differentOutsideTexts (shown, canvas, texts, &outside), 0);
	// Keeps the comparison above from passing on next to nothing: more than half of the 193760
	// pixels must lie outside the text boxes.
	EXPECT_GT (outside, kWidth * kHeight / 2);

	// Every text leaves ink inside its box. The ducking caption is 0x58B4F0 over 0x252932:
	// whatever the anti-aliasing, its pixels keep more blue than red unless the two are swapped.
	int checked = 0;
	for (const auto& t : texts)
	{
		int ink = 0, redderThanBlue = 0;
		// A box grown by 2 pixels can reach past the window's edge, so the range is cut to the
		// window before it is used as an index.
		for (int y = std::max (t.y - 2, 0); y < std::min (t.y + t.h + 2, kHeight); ++y)
			for (int x = std::max (t.x, 0); x < std::min (t.x + t.w, kWidth); ++x)
			{
				const size_t i = static_cast<size_t> (y) * kWidth + x;
				if (shown[i] == (canvas.pixels[i] & 0xFFFFFFu))
					continue;
				++ink;
				// Red sits in bits 16 to 23 and blue in the lowest byte. A pixel halfway between
				// caption and background has red near 62 and blue near 145; with the channels
				// swapped the two would trade places.
				if (((shown[i] >> 16) & 0xFF) > (shown[i] & 0xFF))
					++redderThanBlue;
			}
		EXPECT_GT (ink, 0) << "\"" << t.text << "\" left no ink";
		if (t.color == 0x58B4F0)
		{
			EXPECT_EQ (redderThanBlue, 0) << "\"" << t.text << "\" drawn with red and blue swapped";
			++checked;
		}
	}
	// Exactly one text has the caption's colour. Without this count the colour check would also
	// pass when the caption is absent.
	EXPECT_EQ (checked, 1);
}

TEST_F (EditorWin, TextsSitInTheirBoxesAsAligned)
{
	ASSERT_NE (attach (), nullptr);
	paintNow ();
	const auto [canvas, texts] = reference ();
	const std::vector<uint32_t> shown = readPixels (child, kWidth, kHeight);

	// Texts whose drawing rectangles (boxes grown by 2 above and below) overlap no other's,
	// so that all ink inside belongs to them.
	auto overlaps = [&texts = texts] (const Ombrel::TextCmd& a) {
		// The init-capture gives the lambda a real reference, because C++17 does not let it
		// capture a structured binding. A text is told from itself by address, so the argument
		// must be an element of this same vector.
		for (const auto& b : texts)
			if (&a != &b && a.x < b.x + b.w && b.x < a.x + a.w && a.y - 2 < b.y + b.h + 2 &&
			    b.y - 2 < a.y + a.h + 2)
				return true;
		return false;
	};
	int seen[3] = {};
	for (const auto& t : texts)
	{
		if (overlaps (t))
			continue;
		// The bounds start inside out, so the first ink pixel sets all four, and a right still at
		// -1 means that no ink was found.
		int left = kWidth, right = -1, top = kHeight, bottom = -1;
		for (int y = std::max (t.y - 2, 0); y < std::min (t.y + t.h + 2, kHeight); ++y)
			for (int x = t.x; x < t.x + t.w; ++x)
			{
				const size_t i = static_cast<size_t> (y) * kWidth + x;
				if (shown[i] == (canvas.pixels[i] & 0xFFFFFFu))
					continue;
				left = std::min (left, x);
				right = std::max (right, x);
				top = std::min (top, y);
				bottom = std::max (bottom, y);
			}
		if (right < 0)
			continue; // no ink: caught by the canvas test
		const double middle = t.y + t.h / 2.0;
		// The + 1 turns pixel indices into a middle between edges: ink in rows 10 to 19 has its
		// middle at 15.0. The tolerance leaves room for glyphs that fill their line unevenly, with
		// or without descenders.
		EXPECT_NEAR ((top + bottom + 1) / 2.0, middle, 1.5)
		    << "\"" << t.text << "\" not centred vertically";
		// A negative align means left, zero centred and positive right. On the right the gap
		// counts from the box's last pixel: with x 100 and w 50 that is 149, so ink ending at 147
		// leaves a gap of 2.
		if (t.align < 0)
			EXPECT_LE (left - t.x, 3) << "\"" << t.text << "\" not at the left";
		else if (t.align == 0)
			EXPECT_NEAR ((left + right + 1) / 2.0, t.x + t.w / 2.0, 2.0)
			    << "\"" << t.text << "\" not centred";
		else
			EXPECT_LE (t.x + t.w - 1 - right, 3) << "\"" << t.text << "\" not at the right";
		++seen[t.align < 0 ? 0 : (t.align == 0 ? 1 : 2)];
	}
	// Overlapping texts were skipped, so each alignment needs at least one text that was really
	// measured.
	EXPECT_GT (seen[0], 0);
	EXPECT_GT (seen[1], 0);
	EXPECT_GT (seen[2], 0);
}

TEST_F (EditorWin, ChangesFromTheHostAppearWithoutAnyInput)
{
	ASSERT_NE (attach (), nullptr);
	paintNow ();
	EXPECT_FALSE (GetUpdateRect (child, nullptr, FALSE));
	holder->meterL.store (0.5f); // a tick asks for a frame only where something changed
	// The message is sent directly and with an arbitrary timer number, so this part does not
	// depend on a timer running.
	EXPECT_EQ (SendMessageW (child, WM_TIMER, 7, 0), 0);
	EXPECT_TRUE (GetUpdateRect (child, nullptr, FALSE)) << "a tick of any timer asks for a frame";
	paintNow ();

	// Automation: the value changes behind the view's back; its own timer shows it.
	holder->setParamNormalized (kBypass, 1.0);
	const int x = 460, y = 303; // inside the BYPASS button, above its caption
	// Taken after BYPASS was switched on, so this is the colour the button should get, not the one
	// it had.
	const uint32_t lit = reference ().first.pixels[static_cast<size_t> (y) * kWidth + x] & 0xFFFFFFu;
	const DWORD deadline = GetTickCount () + 5000;
	uint32_t shown = 0;
	while (GetTickCount () < deadline)
	{
		// No timer message is sent by hand in this loop. The new colour can appear only if the
		// view's own timer is running and its message, and the paint it asks for, come through the
		// queue.
		pumpMessages ();
		shown = readPixels (child, kWidth, kHeight)[static_cast<size_t> (y) * kWidth + x];
		if (shown == lit)
			break;
		Sleep (10);
	}
	EXPECT_EQ (shown, lit);
}

TEST_F (EditorWin, AMeterTickInvalidatesOnlyTheMeterRectanglesAndPaintsThemRight)
{
	holder->setParamNormalized (kDuckAmount, 0.5); // the ducking meter shown
	ASSERT_NE (attach (), nullptr);
	paintNow ();
	// The frame just painted already shows the current values, so this tick finds no change. It
	// also makes sure that the region read below comes from the meters alone.
	SendMessageW (child, WM_TIMER, 1, 0);
	EXPECT_FALSE (GetUpdateRect (child, nullptr, FALSE)) << "an idle tick asks for nothing";

	holder->meterL.store (0.4f);
	holder->meterR.store (0.9f);
	holder->duckMeter.store (0.5f);
	SendMessageW (child, WM_TIMER, 1, 0);
	// GetUpdateRgn fills a region that already exists, hence the empty one. It has to be read
	// before painting, because painting clears the update region.
	const HRGN update = CreateRectRgn (0, 0, 0, 0);
	ASSERT_NE (GetUpdateRgn (child, update, FALSE), NULLREGION);
	// The first call, without a buffer, answers how many bytes are needed; the second fills them
	// in.
	std::vector<char> data (GetRegionData (update, 0, nullptr));
	ASSERT_GT (GetRegionData (update, static_cast<DWORD> (data.size ()), reinterpret_cast<RGNDATA*> (data.data ())), 0u);
	DeleteObject (update);
	const auto* region = reinterpret_cast<const RGNDATA*> (data.data ());
	const auto* rects = reinterpret_cast<const RECT*> (region->Buffer);
	// The two level tracks and the ducking track, with a few pixels of anti-aliasing.
	const RECT meters {187, 57, 271, 273};
	long area = 0;
	for (DWORD i = 0; i < region->rdh.nCount; ++i)
	{
		const RECT& r = rects[i];
		EXPECT_TRUE (r.left >= meters.left && r.top >= meters.top && r.right <= meters.right &&
		             r.bottom <= meters.bottom)
		    << "(" << r.left << ", " << r.top << ") - (" << r.right << ", " << r.bottom << ")";
		// The rectangles of a region do not overlap, so their areas can simply be added up.
		area += (r.right - r.left) * (r.bottom - r.top);
	}
	EXPECT_GT (area, 0);
	// At most a twentieth of the window, 9688 pixels, may be redrawn for a meter tick.
	EXPECT_LE (area * 20, kWidth * kHeight);

	// Not paintNow, which would invalidate the whole window: a part that the tick failed to mark
	// would be redrawn as well and the mistake hidden.
	UpdateWindow (child);
	const auto [canvas, texts] = reference ();
	EXPECT_EQ (differentOutsideTexts (readPixels (child, kWidth, kHeight), canvas, texts), 0);
}

TEST_F (EditorWin, ChangesDrawnPartByPartLeaveTheWindowAsAWholeFrameTextsIncluded)
{
	holder->setParamNormalized (kDuckAmount, 0.5);
	ASSERT_NE (attach (), nullptr);
	paintNow ();
	// Pan's and Width's value texts reach into each other's parts; Bypass brings the veil;
	// Duck Amount hides and shows the ducking meter.
	struct Step
	{
		int id;
		double value;
		float left, right, duck;
	};
	// Each step changes one parameter and the three meters together, so several parts are redrawn
	// in one tick. BYPASS and the ducking meter go both ways, since taking something off the face
	// has to restore what was under it.
	const Step steps[] = {
	    {kPan, 0.3, 0.2f, 0.4f, 0.8f},    {kWidth, 0.85, 0.9f, 0.1f, 0.3f}, {kGain, 0.1, 1.3f, 0.6f, 0.05f},
	    {kBypass, 1.0, 0.5f, 0.5f, 0.5f}, {kGlide, 0.6, 0.02f, 0.7f, 1.0f}, {kBypass, 0.0, 0.3f, 0.2f, 0.6f},
	    {kDuckAmount, 0.0, 0.8f, 0.8f, 0.4f}, {kDuckAmount, 0.7, 0.1f, 0.9f, 0.2f}, {kMono, 1.0, 0.4f, 0.4f, 0.9f},
	};
	for (const Step& s : steps)
	{
		holder->setParamNormalized (s.id, s.value);
		holder->meterL.store (s.left);
		holder->meterR.store (s.right);
		holder->duckMeter.store (s.duck);
		// The tick marks what changed and UpdateWindow paints just that, so an error left behind
		// by one step stays in the window for the comparison at the end.
		SendMessageW (child, WM_TIMER, 1, 0);
		UpdateWindow (child);
	}
	const std::vector<uint32_t> partByPart = readPixels (child, kWidth, kHeight);

	// Attached afresh, the view draws the whole frame of the same values.
	view->removed ();
	// The plug-in keeps its parameters and meter levels while the view is detached, so the new
	// window shows the state after the last step. Both images come from a window, and the texts
	// can be compared too.
	ASSERT_NE (attach (), nullptr);
	paintNow ();
	const std::vector<uint32_t> whole = readPixels (child, kWidth, kHeight);
	int different = 0;
	for (size_t i = 0; i < whole.size (); ++i)
		if (partByPart[i] != whole[i] && different++ < 5)
			ADD_FAILURE () << "pixel (" << i % kWidth << ", " << i / kWidth << ") shows " << std::hex
			               << partByPart[i] << ", a whole frame " << whole[i];
	EXPECT_EQ (different, 0);
}

TEST_F (EditorWin, FontsAndBitmapAreMadeOnceAndFreedOnRemoval)
{
	GdiCounter gdi;
	ASSERT_TRUE (gdi.installed ());
	// Called directly instead of through attach (), which pumps messages and could let the first
	// paint happen before the next check.
	ASSERT_EQ (view->attached (parent.handle (), Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);
	EXPECT_EQ (gdi.live (), 0u) << "nothing before the first paint";
	child = parent.child ();
	paintNow ();

	// One font per size and weight in use: this face has both weights of size 12, for example.
	const auto texts = reference ().second;
	// Texts that share a size and a weight share a font, so the distinct pairs give the number of
	// fonts to expect.
	std::set<std::pair<int, bool>> kinds;
	for (const auto& t : texts)
		kinds.insert ({t.size, t.bold});
	const int fonts = static_cast<int> (kinds.size ());
	EXPECT_EQ (gdi.fontsCreated (), fonts);
	const size_t live = gdi.live ();
	EXPECT_EQ (live, kinds.size () + 2) << "the fonts, the memory DC and the bitmap";

	for (int frame = 0; frame < 3; ++frame)
		paintNow ();
	// Colour is not part of a font, so the frame with BYPASS on must not make new ones.
	holder->setParamNormalized (kBypass, 1.0); // other colours, same sizes
	paintNow ();
	EXPECT_EQ (gdi.fontsCreated (), fonts) << "later frames reuse the fonts";
	EXPECT_EQ (gdi.live (), live);

	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	EXPECT_EQ (gdi.live (), 0u);
	EXPECT_EQ (view->removed (), Steinberg::kResultOk) << "a second removal finds nothing to do";
	EXPECT_EQ (gdi.live (), 0u);
	EXPECT_EQ (gdi.strayDeletes (), 0);
}

TEST_F (EditorWin, AttachRemoveAttachPaintsAgain)
{
	// In place before the view is attached, so that the first paint's fonts are counted as well.
	GdiCounter gdi;
	ASSERT_NE (attach (), nullptr);
	paintNow ();
	const HWND first = child;
	const int fonts = gdi.fontsCreated ();
	view->removed ();
	EXPECT_FALSE (IsWindow (first));

	ASSERT_NE (attach (), nullptr);
	EXPECT_NE (child, first);
	paintNow ();
	// Removal freed the first set, so the second window makes as many again; a total that had not
	// doubled would mean fonts were kept across the removal.
	EXPECT_EQ (gdi.fontsCreated (), 2 * fonts) << "the first paint makes the fonts again";
	const auto [canvas, texts] = reference ();
	EXPECT_EQ (differentOutsideTexts (readPixels (child, kWidth, kHeight), canvas, texts), 0);
}

TEST_F (EditorWin, FiftyAttachRemoveCyclesLeaveNothingBehind)
{
	GdiCounter gdi;
	int fontsPerCycle = -1;
	for (int cycle = 0; cycle < 50; ++cycle)
	{
		ASSERT_NE (attach (), nullptr) << "cycle " << cycle;
		paintNow ();
		// The first cycle sets the measure. The total after the loop must be 50 times as much, so
		// no cycle may make more fonts than another without a balance elsewhere.
		if (fontsPerCycle < 0)
			fontsPerCycle = gdi.fontsCreated ();
		ASSERT_EQ (view->removed (), Steinberg::kResultOk);
		ASSERT_FALSE (IsWindow (child)) << "cycle " << cycle;
		// Checked in each cycle, so that a leak is reported where it first appears and not as a
		// sum at the end.
		ASSERT_EQ (gdi.live (), 0u) << "cycle " << cycle;
	}
	EXPECT_GT (fontsPerCycle, 0);
	EXPECT_EQ (gdi.fontsCreated (), 50 * fontsPerCycle);
	EXPECT_EQ (gdi.strayDeletes (), 0);
}

// --- a host that skips a step ------------------------------------------------------------------

TEST_F (EditorWin, ReleasingAnAttachedViewDetachesItFirst)
{
	GdiCounter gdi;
	ASSERT_NE (attach (), nullptr);
	paintNow ();
	send (WM_LBUTTONDOWN, kGainX, kGainY);
	send (WM_MOUSEMOVE, kGainX, kGainY - 10);

	// Reads the plug-in's reference count without changing it: release answers the count that is
	// left, so a count of 3 goes to 4 and comes back as 3.
	const auto refs = [this] {
		holder->addRef ();
		return holder->release ();
	};
	const auto withView = refs ();
	// Zero means this was the last reference, so the view is destroyed here although removed was
	// never called.
	EXPECT_EQ (view->release (), 0u);
	// Keeps TearDown from touching the freed view.
	view = nullptr;
	EXPECT_EQ (refs (), withView - 1) << "the view's reference on the plugin is gone";

	EXPECT_FALSE (IsWindow (child)) << "no window is left pointing at the freed view";
	EXPECT_EQ (gdi.live (), 0u);
	ASSERT_FALSE (handler.calls.empty ());
	// The button is still down at this point. The open edit must be closed all the same, or the
	// host would wait for the end of a gesture that cannot come.
	EXPECT_EQ (handler.calls.back ().kind, 'e') << handler.trace ();
	pumpMessages (); // a timer tick or paint still queued must find nothing
}

TEST_F (EditorWin, RemovingDuringADragClosesTheEdit)
{
	ASSERT_NE (attach (), nullptr);
	send (WM_LBUTTONDOWN, kGainX, kGainY);
	send (WM_MOUSEMOVE, kGainX, kGainY - 10);
	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	EXPECT_EQ (GetCapture (), nullptr);

	const double moved = 10 * 0.005 + kGainDefault;
	const std::vector<Call> expected {{'b', kGain, 0}, {'p', kGain, moved}, {'e', kGain, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
	// The edit was closed by the first removal; the second must not report another end.
	view->removed ();
	EXPECT_EQ (handler.calls.size (), expected.size ());
}

// --- the host's content scale factor ----------------------------------------------------------

/** A host's frame that records the view's resize requests and, as hosts do, sizes the view
    by its onSize (unless told not to). */
class RecordingFrame : public Steinberg::IPlugFrame
{
public:
	Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* r) override
	{
		if (!view || !r)
			return Steinberg::kInvalidArgument;
		requests.push_back (*r);
		// Runs while the view is still inside its own call to resizeView, so the view must already
		// hold its new size when it makes the request.
		if (callsOnSize)
			view->onSize (r);
		return answer;
	}
	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
	{
		if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IPlugFrame::iid) ||
		    Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
		{
			*obj = this;
			return Steinberg::kResultOk;
		}
		*obj = nullptr;
		return Steinberg::kNoInterface;
	}
	// The frame is a member of the fixture and lives as long as it does, so references are not
	// counted and release never deletes it.
	Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
	Steinberg::uint32 PLUGIN_API release () override { return 1; }

	std::vector<Steinberg::ViewRect> requests;
	// When false, the host accepts or refuses the request but does not size the view from within
	// it; the test may call onSize later.
	bool callsOnSize = true;
	Steinberg::tresult answer = Steinberg::kResultTrue;
};

class EditorWinScale : public EditorWin
{
protected:
	void SetUp () override
	{
		EditorWin::SetUp ();
		// A fatal failure in the base SetUp returns from that function alone. Without this check
		// the lines below would go on with a null view or window.
		if (HasFatalFailure ())
			return;
		// Room for the face at 2x.
		SetWindowPos (parent.handle (), nullptr, 0, 0, 1160, 760, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
		pumpMessages ();
		view->setFrame (&frame);
	}

	void TearDown () override
	{
		// Taken back before the base class releases the view, so the view does not keep a pointer
		// to a frame that is about to go.
		if (view)
			view->setFrame (nullptr);
		EditorWin::TearDown ();
	}

	Steinberg::tresult setFactor (float factor) const { return setContentScale (*view, factor); }

	std::pair<int, int> clientSize () const
	{
		RECT client {};
		GetClientRect (child, &client);
		return {client.right, client.bottom};
	}

	// The qualified name picks the helper function; without it the member would hide that
	// function.
	std::pair<int, int> reportedSize () const { return OmbrelTest::reportedSize (*view); }

	/** A new view in place of the fixture's, its factor set before it is attached. */
	HWND attachAt (float factor)
	{
		// The old view goes completely, frame included, before the new one is made. The plug-in
		// stays, and with it the parameter values.
		view->removed ();
		view->setFrame (nullptr);
		view->release ();
		view = holder->createView ("editor");
		view->setFrame (&frame);
		EXPECT_EQ (setFactor (factor), Steinberg::kResultTrue);
		return attach ();
	}

	/** Pixels outside the texts' rectangles that differ from the face at the factor; every
	    text must leave ink in its rectangle. */
	int differentFromFace (double factor, const char* when)
	{
		const Ombrel::FaceScale scale (factor);
		const int width = scale.width ();
		const int height = scale.height ();
		// The margin around the texts scales with the face: 2 pixels become 3 at 1.5 and 4 at 2.
		const int growth = scale.toDevice (2);
		const auto [canvas, texts] = reference (factor);
		const std::vector<uint32_t> shown = readPixels (child, width, height);
		// Both images share one index below, so a different size would read past an end. The -1
		// makes the caller's comparison with 0 fail too.
		if (shown.size () != canvas.pixels.size ())
		{
			ADD_FAILURE () << when << ": no image of the window";
			return -1;
		}
		int different = 0;
		for (int y = 0; y < height; ++y)
			for (int x = 0; x < width; ++x)
			{
				const size_t i = static_cast<size_t> (y) * width + x;
				if (!insideTextBox (texts, x, y, growth) && shown[i] != (canvas.pixels[i] & 0xFFFFFFu) &&
				    different++ < 3)
					ADD_FAILURE () << when << ": pixel (" << x << ", " << y << ") shows " << std::hex
					               << shown[i] << ", the canvas holds " << canvas.pixels[i];
			}
		for (const auto& t : texts)
		{
			int ink = 0;
			for (int y = std::max (t.y - growth, 0); y < std::min (t.y + t.h + growth, height); ++y)
				for (int x = std::max (t.x, 0); x < std::min (t.x + t.w, width); ++x)
				{
					const size_t i = static_cast<size_t> (y) * width + x;
					ink += shown[i] != (canvas.pixels[i] & 0xFFFFFFu);
				}
			EXPECT_GT (ink, 0) << when << ": \"" << t.text << "\" left no ink";
		}
		return different;
	}

	RecordingFrame frame;
};

TEST_F (EditorWinScale, TheViewAnswersContentScalingAndRejectedFactorsChangeNothing)
{
	Steinberg::IPlugViewContentScaleSupport* scaling = nullptr;
	ASSERT_EQ (view->queryInterface (Steinberg::IPlugViewContentScaleSupport::iid,
	                                 reinterpret_cast<void**> (&scaling)),
	           Steinberg::kResultOk);
	ASSERT_NE (scaling, nullptr);
	// A successful queryInterface hands out a reference, which is given back here; the fixture's
	// own keeps the view alive.
	scaling->release ();

	ASSERT_NE (attach (), nullptr);
	// A factor other than 1 is in force before the bad ones are tried, so falling back to 1 would
	// show. The face is then 560 * 1.5 = 840 by 346 * 1.5 = 519.
	ASSERT_EQ (setFactor (1.5f), Steinberg::kResultTrue);
	EXPECT_EQ (clientSize (), std::make_pair (840, 519));
	frame.requests.clear ();
	// Factors below 1 and values that are not finite are refused, and the refusal must leave the
	// size, the window and the host alone.
	for (const float factor : {0.75f, 0.0f, -1.0f, NAN, INFINITY})
	{
		EXPECT_EQ (setFactor (factor), Steinberg::kResultFalse) << factor;
		EXPECT_EQ (reportedSize (), std::make_pair (840, 519)) << factor;
		EXPECT_EQ (clientSize (), std::make_pair (840, 519)) << factor;
	}
	EXPECT_TRUE (frame.requests.empty ());
	// Too large a factor is limited rather than refused: 9 acts as 4 and gives 2240 by 1384, which
	// checkSizeConstraint then uses as well.
	EXPECT_EQ (setFactor (9.0f), Steinberg::kResultTrue);
	EXPECT_EQ (reportedSize (), std::make_pair (2240, 1384)) << "above 4 is taken as 4";
	Steinberg::ViewRect asked (10, 20, 100, 100);
	EXPECT_EQ (view->checkSizeConstraint (&asked), Steinberg::kResultOk);
	EXPECT_EQ (asked.right, 10 + 2240);
	EXPECT_EQ (asked.bottom, 20 + 1384);
	EXPECT_EQ (view->canResize (), Steinberg::kResultFalse);
}

TEST_F (EditorWinScale, AFactorSetBeforeAttachingMakesWindowBitmapAndFontsAtItsSize)
{
	holder->setParamNormalized (kDuckAmount, 0.5);
	holder->meterL.store (0.5f);
	for (const float factor : {2.0f, 1.5f})
	{
		frame.requests.clear ();
		GdiCounter gdi;
		ASSERT_NE (attachAt (factor), nullptr) << factor;
		const Ombrel::FaceScale scale (factor);
		EXPECT_EQ (clientSize (), std::make_pair (scale.width (), scale.height ())) << factor;
		EXPECT_TRUE (frame.requests.empty ()) << factor << ": the host sized its window by getSize";
		paintNow ();
		// The negative height makes the bitmap top-down, with its first row at the top of the
		// image.
		EXPECT_EQ (gdi.lastBitmapSize (), std::make_pair (scale.width (), -scale.height ())) << factor;

		// One font per device size and weight, at the size the texts ask for.
		std::set<std::pair<int, int>> wanted, made;
		// A negative height asks GDI for a character height instead of a cell height, so the size
		// is negated to match the recorded requests.
		for (const auto& t : reference (factor).second)
			wanted.insert ({-scale.clampTextSize (t.size), t.bold ? FW_SEMIBOLD : FW_NORMAL});
		for (const auto& request : gdi.fontRequests ())
			made.insert (request);
		EXPECT_EQ (made, wanted) << factor;
		// The sets above hide repeats. Comparing the plain number of requests shows a font that
		// was made twice.
		EXPECT_EQ (gdi.fontRequests ().size (), wanted.size ()) << factor;
		EXPECT_EQ (differentFromFace (factor, "attached at the factor"), 0) << factor;

		view->removed ();
		EXPECT_EQ (gdi.live (), 0u) << factor;
		EXPECT_EQ (gdi.strayDeletes (), 0) << factor;
	}
}

TEST_F (EditorWinScale, AFactorSetWhileAttachedAsksTheHostToResize)
{
	struct Host
	{
		const char* what;
		bool callsOnSize;
		Steinberg::tresult answer;
		bool hasFrame;
	};
	const Host hosts[] = {
	    {"calls onSize from resizeView", true, Steinberg::kResultTrue, true},
	    {"calls onSize later", false, Steinberg::kResultTrue, true},
	    {"refuses to resize", false, Steinberg::kResultFalse, true},
	    {"gave no frame", false, Steinberg::kResultTrue, false},
	};
	for (const Host& host : hosts)
	{
		GdiCounter gdi;
		frame.callsOnSize = host.callsOnSize;
		frame.answer = host.answer;
		ASSERT_NE (attachAt (1.0f), nullptr) << host.what;
		paintNow ();
		frame.requests.clear ();
		if (!host.hasFrame)
			view->setFrame (nullptr);
		// Of the four hosts, one accepts the request and has yet to call onSize. If the host
		// refuses or there is no frame, no onSize is to be expected, and the view must size its
		// window itself at once.
		const bool waitsForOnSize = host.hasFrame && !host.callsOnSize && host.answer == Steinberg::kResultTrue;

		ASSERT_EQ (setFactor (2.0f), Steinberg::kResultTrue) << host.what;
		// The new size is reported before the window follows, so a host that asks getSize while
		// handling the request gets the right answer.
		EXPECT_EQ (reportedSize (), std::make_pair (1120, 692)) << host.what << ": at once";
		if (host.hasFrame)
		{
			ASSERT_EQ (frame.requests.size (), 1u) << host.what;
			EXPECT_EQ (frame.requests[0].left, 0);
			EXPECT_EQ (frame.requests[0].top, 0);
			EXPECT_EQ (frame.requests[0].right, 1120) << host.what;
			EXPECT_EQ (frame.requests[0].bottom, 692) << host.what;
		}
		if (waitsForOnSize)
		{
			// The host has agreed but not yet acted. Were the window to grow now, it could reach
			// beyond the space the host has given it.
			EXPECT_EQ (clientSize (), std::make_pair (kWidth, kHeight))
			    << host.what << ": the window waits for the host's onSize";
			Steinberg::ViewRect confirmed = frame.requests[0];
			EXPECT_EQ (view->onSize (&confirmed), Steinberg::kResultTrue);
		}
		EXPECT_EQ (clientSize (), std::make_pair (1120, 692)) << host.what;
		pumpMessages ();
		paintNow ();
		EXPECT_EQ (gdi.lastBitmapSize (), std::make_pair (1120, -692)) << host.what;
		EXPECT_EQ (differentFromFace (2.0, host.what), 0);

		// Back to 1.
		ASSERT_EQ (setFactor (1.0f), Steinberg::kResultTrue);
		// The way back follows the same rule: this host has to confirm the smaller size before the
		// window shrinks.
		if (waitsForOnSize)
		{
			Steinberg::ViewRect confirmed (0, 0, kWidth, kHeight);
			view->onSize (&confirmed);
		}
		EXPECT_EQ (clientSize (), std::make_pair (kWidth, kHeight)) << host.what;
		paintNow ();
		EXPECT_EQ (differentFromFace (1.0, host.what), 0);
		const size_t requests = frame.requests.size ();
		EXPECT_EQ (setFactor (1.0f), Steinberg::kResultTrue);
		EXPECT_EQ (frame.requests.size (), requests) << host.what << ": the same factor asks nothing";

		// One bitmap and DC live at a time, the fonts of both factors until removal.
		std::set<std::pair<int, int>> kinds;
		// The requests cover both factors. Their fonts stay until removal, while the bitmap and
		// its DC are replaced, which is where the + 2 comes from.
		for (const auto& request : gdi.fontRequests ())
			kinds.insert (request);
		EXPECT_EQ (gdi.live (), kinds.size () + 2) << host.what;
		view->setFrame (&frame);
		view->removed ();
		EXPECT_EQ (gdi.live (), 0u) << host.what;
		EXPECT_EQ (gdi.strayDeletes (), 0) << host.what;
	}
}

TEST_F (EditorWinScale, PointerGesturesAtAFactorEditAsTheSameFaceGesturesAt1x)
{
	// One script of messages at face positions, sent at each factor.
	struct Step
	{
		UINT message; // a mouse message, WM_MOUSEWHEEL (one notch up) or 0 for Shift
		int x, y;
		bool shift;
	};
	// At 1x GAIN goes from 0.8333 by 0.1 to 0.9333, by 17 fine pixels to 0.9469, then by 8 coarse
	// ones to 0.9869. It stays below 1, so clamping cannot hide a difference between factors.
	const Step script[] = {
	    // A drag on GAIN: coarse, fine with Shift, out past the window's top left corner.
	    {WM_LBUTTONDOWN, kGainX, kGainY, false}, {WM_MOUSEMOVE, kGainX + 40, kGainY - 20, false},
	    {0, 0, 0, true},                         {WM_MOUSEMOVE, kGainX, kGainY - 37, true},
	    {0, 0, 0, false},                        {WM_MOUSEMOVE, -50, kGainY - 45, false},
	    {WM_LBUTTONUP, -50, kGainY - 45, false},
	    // A click on MONO; the wheel over PAN, with and without Shift, and over nothing.
	    {WM_LBUTTONDOWN, kMonoX, kMonoY, false}, {WM_LBUTTONUP, kMonoX, kMonoY, false},
	    {WM_MOUSEWHEEL, kPanX + 25, kPanY - 20, false}, {0, 0, 0, true},
	    {WM_MOUSEWHEEL, kPanX + 25, kPanY - 20, true},  {0, 0, 0, false},
	    {WM_MOUSEWHEEL, kEmptyX, kEmptyY, false},
	    // A double-click resets GLIDE.
	    {WM_LBUTTONDOWN, 502, 96, false}, {WM_LBUTTONUP, 502, 96, false},
	    {WM_LBUTTONDBLCLK, 503, 95, false}, {WM_LBUTTONUP, 503, 95, false},
	    // The edge of PAN's reach (its radius + 8 = 34 face pixels right of its centre).
	    {WM_LBUTTONDOWN, kPanX + 33, kPanY, false}, {WM_MOUSEMOVE, kPanX + 33, kPanY - 3, false},
	    {WM_LBUTTONUP, kPanX + 33, kPanY - 3, false}, {WM_LBUTTONDOWN, kPanX + 35, kPanY, false},
	    {WM_MOUSEMOVE, kPanX + 35, kPanY - 3, false}, {WM_LBUTTONUP, kPanX + 35, kPanY - 3, false},
	};

	struct Outcome
	{
		std::vector<Call> calls;
		std::vector<double> values;
		int parentWheels = 0;
		std::string trace;
	};
	const auto play = [&] (float factor) {
		// The three runs share one plug-in, so each has to start from the same values. GLIDE is
		// then set to 0.4, and the double-click has to bring it back to its default.
		for (int id = 0; id < Ombrel::kNumParams; ++id)
			holder->setParamNormalized (id, Ombrel::kDefaultValues[id]);
		holder->setParamNormalized (kGlide, 0.4);
		EXPECT_NE (attachAt (factor), nullptr) << factor;
		handler.calls.clear ();
		parent.wheelMessages = 0;
		const Ombrel::FaceScale scale (factor);
		for (const Step& step : script)
		{
			// Odd positions are the hard case at 1.5: y 123 on the face lies at 184.5 device
			// pixels. The view has to get back to the same face position in spite of the rounding.
			const int x = scale.toDevice (step.x), y = scale.toDevice (step.y);
			if (step.message == 0)
				setShift (step.shift);
			else if (step.message == WM_MOUSEWHEEL)
				wheel (x, y, 120);
			else
				send (step.message, x, y);
		}
		setShift (false);
		Outcome outcome;
		outcome.calls = handler.calls;
		for (int id = 0; id < Ombrel::kNumParams; ++id)
			outcome.values.push_back (value (id));
		outcome.parentWheels = parent.wheelMessages;
		outcome.trace = handler.trace ();
		return outcome;
	};

	const Outcome at1 = play (1.0f);
	EXPECT_EQ (at1.parentWheels, 1) << "the wheel over nothing went on";
	EXPECT_EQ (at1.values[kGlide], Ombrel::kDefaultValues[kGlide]) << at1.trace;
	for (const float factor : {2.0f, 1.5f})
	{
		const Outcome scaled = play (factor);
		// Compared exactly, order and values included, so even a rounding difference in a
		// converted position shows up.
		EXPECT_EQ (scaled.calls, at1.calls) << factor << "x: " << scaled.trace << "\n1x: " << at1.trace;
		EXPECT_EQ (scaled.values, at1.values) << factor;
		EXPECT_EQ (scaled.parentWheels, at1.parentWheels) << factor;
	}
}

} // namespace
