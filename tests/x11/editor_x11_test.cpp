// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 editor view on a private Xvfb display: the host's calls, real input through
// XTest, the pixels that reach the window, the host run loop, and the orders in which
// hosts tear an editor down.

// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "editor_core.h"
#include "editor_x11.h"
#include "face_scale.h"
#include "host/test_host.h"
#include "host/view_support.h"
#include "plugin.h"
#include "text_renderer.h"
#include "x11_host.h"

#include <X11/Xatom.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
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
// GAIN's default as a normalized value. Several tests compare sums built on it exactly, so the
// order of their arithmetic matters as well as the numbers.
constexpr double kGainDefault = 5.0 / 6.0;
const char* const kX11 = Steinberg::kPlatformTypeX11EmbedWindowID;

// Points of the face: the GAIN knob's centre, the PAN knob's centre, the MONO button, and a
// spot that holds neither knob nor button.
constexpr int kGainX = 104, kGainY = 160;
constexpr int kPanX = 330, kPanY = 96;
constexpr int kMonoX = 60, kMonoY = 315;
constexpr int kEmptyX = 150, kEmptyY = 30;

using Call = RecordingHandler::Call;

// Each test gets a fresh plug-in and a view that is created but not yet attached. Two error counts
// are kept apart: TestDisplay::errors for the test's own connection, checked in TearDown, and the
// editor's errorCount, which tests check themselves where it matters. Members are destroyed in
// reverse order, so the plug-in goes before the handler it was given.
class EditorX11 : public ::testing::Test
{
protected:
	void SetUp () override
	{
		ASSERT_TRUE (x.ok ()) << "no X display: run under cmake/with-xvfb.sh";
		// The counter is static and so shared by all tests of the program; without the reset an
		// error in one test would fail the next.
		TestDisplay::errors = 0;
		holder->setComponentHandler (&handler);
		view = holder->createView ("editor");
		ASSERT_NE (view, nullptr);
		view->setFrame (&frame);
	}

	void TearDown () override
	{
		// GoogleTest runs TearDown even after a fatal failure in SetUp, so both the display and
		// the view may be absent here.
		if (!x.ok ())
			return;
		// Key and button state belongs to the X server, not to the test. A test that stopped in
		// the middle of a drag would otherwise leave the button down for the next one.
		x.shift (false);
		x.button (1, false);
		// A test that gives the view away or releases it must set this pointer to null. One that
		// merely removed the view need not, since a second removal is harmless.
		if (view)
		{
			view->removed ();
			view->release ();
		}
		EXPECT_EQ (TestDisplay::errors, 0) << "X errors on the test's own connection";
	}

	// The cast is unchecked: it needs a view that is not null and really is an X11Editor.
	Ombrel::X11Editor& editor () const { return *static_cast<Ombrel::X11Editor*> (view); }

	/** Attaches the view to the parent window and answers its child window. */
	Window attach (Window parent = 0)
	{
		// The window id itself travels in the pointer argument; it is not the address of a
		// variable. A failure is reported without ending the test, so callers check the returned
		// window for 0.
		EXPECT_EQ (view->attached (reinterpret_cast<void*> (parent ? parent : x.parent), kX11),
		           Steinberg::kResultOk);
		settle ();
		return editor ().windowId ();
	}

	/** Lets the view take every event the server has for it, as a host's loop would. */
	void settle ()
	{
		// The sync makes the server carry out the test's own requests first, so that the events
		// they cause can reach the view. Pumping repeats because handling one batch of events can
		// bring on more.
		x.sync ();
		while (loop.pumpEvents (30))
			;
	}

	/** One tick of the view's timer, after the events. */
	void tick ()
	{
		// Events go first, so that a pending exposure or pointer move is handled before the timer
		// runs; the last sync comes before any pixels are read back.
		settle ();
		loop.tick ();
		x.sync ();
	}

	// Reads the plug-in itself, so that tests can tell what an edit wrote from what the handler
	// was told about it.
	double value (int id) const { return holder->paramValues[id].load (); }

	/** The frame the window must show for the plugin's current values, texts drawn in, at a
	    content scale factor. */
	std::vector<uint32_t> expectedFrame (double factor = 1.0) const
	{
		return renderedFace (*holder, factor);
	}

	/** Pixels of the window that differ from the expected frame (the first few reported). */
	int differentPixels (Window window, const char* when, double factor = 1.0)
	{
		// The size follows from the factor and not from the window, so a window of the wrong size
		// shows up as a failed read or as differing pixels.
		const int width = Ombrel::FaceScale (factor).width ();
		const int height = Ombrel::FaceScale (factor).height ();
		std::vector<uint32_t> expected = expectedFrame (factor);
		const std::vector<uint32_t> shown = x.readPixels (window, width, height);
		if (shown.size () != expected.size ())
		{
			ADD_FAILURE () << when << ": no image of the window";
			// -1 rather than 0, so that the caller's comparison with 0 fails as well.
			return -1;
		}
		// On a display of fewer bits per channel, the frame as the visual can hold it.
		XWindowAttributes attributes {};
		XGetWindowAttributes (x.display, window, &attributes);
		const unsigned long masks[3] = {attributes.visual->red_mask, attributes.visual->green_mask,
		                                attributes.visual->blue_mask};
		int different = 0;
		for (size_t i = 0; i < shown.size (); ++i)
		{
			// Each channel is cut to the bits the visual has and stretched back to 0..255. With 5
			// bits, 200 becomes 200 >> 3 = 25 and then 25 * 255 / 31 = 205; with 8 bits a value
			// stays as it is.
			uint32_t want = 0;
			for (int c = 0; c < 3; ++c)
			{
				// The number of set bits in a mask is the channel's depth. It must lie between 1
				// and 8, or the shift and the division below have no meaning.
				const unsigned bits = static_cast<unsigned> (__builtin_popcountl (masks[c]));
				const uint32_t v = (expected[i] >> (16 - 8 * c)) & 0xFFu;
				const uint32_t max = (1u << bits) - 1;
				want |= ((v >> (8 - bits)) * 255 / max) << (16 - 8 * c);
			}
			expected[i] = want;
		}
		// The increment is reached just for pixels that differ, so the count covers them all while
		// the messages stop after three.
		for (size_t i = 0; i < shown.size (); ++i)
			if (shown[i] != (expected[i] & 0xFFFFFFu) && different++ < 3)
				ADD_FAILURE () << when << ": pixel (" << i % width << ", " << i / width
				               << ") shows " << std::hex << shown[i] << ", expected " << expected[i];
		return different;
	}

	RecordingHandler handler; // outlives the plugin, which releases it at terminate
	PluginHolder holder;
	TestDisplay x;
	FakeRunLoop loop;
	// Holds the address of loop, so it must be declared after it.
	TestFrame frame {&loop};
	// One reference, owned by the fixture and released in TearDown.
	Steinberg::IPlugView* view = nullptr;
};

// --- the host's calls ------------------------------------------------------------------------

TEST_F (EditorX11, OnlyX11EmbedWindowIdIsSupported)
{
	// The type must match in case as well, and null gets an ordinary refusal.
	const std::pair<const char*, Steinberg::tresult> cases[] = {
	    {"X11EmbedWindowID", Steinberg::kResultTrue}, {"x11embedwindowid", Steinberg::kResultFalse},
	    {"HWND", Steinberg::kResultFalse},           {"NSView", Steinberg::kResultFalse},
	    {"", Steinberg::kResultFalse},               {nullptr, Steinberg::kResultFalse},
	};
	for (const auto& [type, expected] : cases)
		EXPECT_EQ (view->isPlatformTypeSupported (type), expected) << (type ? type : "null");
}

TEST_F (EditorX11, FixedSizeBeforeDuringAndAfterAttachment)
{
	// An ASSERT inside the lambda leaves just the lambda; the test goes on with its next step.
	auto expectSize = [this] (const char* when) {
		Steinberg::ViewRect r;
		ASSERT_EQ (view->getSize (&r), Steinberg::kResultTrue) << when;
		EXPECT_EQ (r.getWidth (), kWidth) << when;
		EXPECT_EQ (r.getHeight (), kHeight) << when;
	};
	expectSize ("before");
	EXPECT_EQ (view->canResize (), Steinberg::kResultFalse);
	// The answer keeps the top left corner and moves the other two edges: 10 + 560 = 570 and 20 +
	// 346 = 366.
	Steinberg::ViewRect asked (10, 20, 100, 100);
	EXPECT_EQ (view->checkSizeConstraint (&asked), Steinberg::kResultOk);
	EXPECT_EQ (asked.right, 570);
	EXPECT_EQ (asked.bottom, 366);

	const Window child = attach ();
	ASSERT_NE (child, 0u);
	expectSize ("attached");
	Steinberg::ViewRect larger (0, 0, 800, 600);
	EXPECT_EQ (view->onSize (&larger), Steinberg::kResultTrue) << "a resize is tolerated";
	XWindowAttributes attributes {};
	ASSERT_TRUE (XGetWindowAttributes (x.display, child, &attributes));
	EXPECT_EQ (attributes.width, kWidth) << "the window keeps its size";
	EXPECT_EQ (attributes.height, kHeight);
	view->removed ();
}

// Checks both halves of the contract with the host: what attaching creates on the server and in
// the run loop, and that removal takes exactly that away again.
TEST_F (EditorX11, AttachMakesAMappedChildWithXEmbedInfoAndRegistersWithTheRunLoop)
{
	// Counted before attaching, so that the difference is the view's doing, whatever else the
	// display holds.
	const int windowsBefore = x.windowCount ();
	const Window child = attach ();
	ASSERT_NE (child, 0u);
	EXPECT_TRUE (x.isChildOf (child, x.parent));
	EXPECT_EQ (x.windowCount (), windowsBefore + 1);
	XWindowAttributes attributes {};
	ASSERT_TRUE (XGetWindowAttributes (x.display, child, &attributes));
	EXPECT_EQ (attributes.map_state, IsViewable) << "mapped by the view itself";
	EXPECT_EQ (attributes.x, 0);
	EXPECT_EQ (attributes.y, 0);

	// _XEMBED_INFO: version 0, flags XEMBED_MAPPED.
	const Atom info = XInternAtom (x.display, "_XEMBED_INFO", False);
	Atom type = 0;
	int bits = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	// The length of 2 is in 32-bit units, enough for the version and the flags.
	ASSERT_EQ (XGetWindowProperty (x.display, child, info, 0, 2, False, AnyPropertyType, &type, &bits,
	                               &count, &after, &data),
	           Success);
	ASSERT_EQ (count, 2u);
	EXPECT_EQ (type, info);
	// Xlib returns items of format 32 as an array of long, even where long has 64 bits. Reading
	// them as 32-bit integers would take the upper half of the first for the second.
	const auto* words = reinterpret_cast<const long*> (data);
	EXPECT_EQ (words[0], 0);
	EXPECT_EQ (words[1], 1);
	XFree (data);

	ASSERT_EQ (loop.handlers.size (), 1u);
	ASSERT_EQ (loop.timers.size (), 1u);
	// About 30 ticks per second.
	EXPECT_EQ (loop.timers[0].ms, 33u);
	EXPECT_TRUE (editor ().hasRunLoop ());

	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	EXPECT_TRUE (loop.handlers.empty ());
	EXPECT_TRUE (loop.timers.empty ());
	EXPECT_EQ (x.windowCount (), windowsBefore);
	EXPECT_EQ (editor ().errorCount (), 0);
	EXPECT_EQ (view->removed (), Steinberg::kResultOk) << "a second removal finds nothing to do";
}

TEST_F (EditorX11, AParentThatIsGoneGivesNoWindowAndNoError)
{
	// The id was valid once. The sync after the destruction makes sure the window is gone before
	// the view names it on its own connection, where requests could otherwise overtake.
	const Window gone = x.makeParent ();
	XDestroyWindow (x.display, gone);
	x.sync ();
	// attached still answers kResultOk; that there is no window shows in windowId alone, which is
	// why the tests look there.
	EXPECT_EQ (view->attached (reinterpret_cast<void*> (gone), kX11), Steinberg::kResultOk);
	EXPECT_EQ (editor ().windowId (), 0u);
	EXPECT_TRUE (loop.handlers.empty ());
	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	EXPECT_EQ (editor ().errorCount (), 0);
	EXPECT_NE (attach (), 0u) << "a later attach to a live parent works";
}

TEST_F (EditorX11, NoServerToConnectToGivesNoWindow)
{
	// Copied into a string, because setenv may invalidate the pointer that getenv returned.
	const std::string display = getenv ("DISPLAY");
	setenv ("DISPLAY", ":65001", 1); // nobody listens there
	EXPECT_EQ (view->attached (reinterpret_cast<void*> (x.parent), kX11), Steinberg::kResultOk);
	// Put back before anything is checked. The connection that the test already has open does not
	// depend on the variable; a new one made by the view does.
	setenv ("DISPLAY", display.c_str (), 1);
	EXPECT_EQ (editor ().windowId (), 0u);
	EXPECT_TRUE (loop.handlers.empty ());
	EXPECT_TRUE (loop.timers.empty ());
	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
}

// --- painting --------------------------------------------------------------------------------

TEST_F (EditorX11, WindowShowsTheFaceWithItsTextsAndHostChangesOnTheTick)
{
	// Values away from their defaults, set before attaching, so that a first frame painted from
	// the defaults would not match.
	holder->setParamNormalized (kDuckAmount, 0.5);
	holder->setParamNormalized (kPan, 0.3);
	holder->meterL.store (0.5f);
	holder->meterR.store (0.9f);
	const Window child = attach ();
	ASSERT_NE (child, 0u);
	EXPECT_EQ (differentPixels (child, "after attach"), 0);

	// Automation and meters change behind the view's back; its tick shows them.
	holder->setParamNormalized (kBypass, 1.0);
	holder->meterL.store (0.05f);
	tick ();
	EXPECT_EQ (differentPixels (child, "after a tick"), 0);

	// An idle tick puts nothing new; an exposure puts the frame again.
	const int frames = editor ().framesPut ();
	tick ();
	EXPECT_EQ (editor ().framesPut (), frames);
	// Width and height 0 mean up to the window's edges, and True asks for an Expose event. The
	// server clears the area, so the face comes back only if the view puts it again.
	XClearArea (x.display, child, 0, 0, 0, 0, True);
	tick ();
	EXPECT_EQ (editor ().framesPut (), frames + 1);
	EXPECT_EQ (differentPixels (child, "after an exposure"), 0);
}

TEST_F (EditorX11, AMeterTickPutsOnlyTheMeterPixelsAndAnExposurePutsWhatItNames)
{
	holder->setParamNormalized (kDuckAmount, 0.5);
	const Window child = attach ();
	ASSERT_NE (child, 0u);
	// 560 * 346 * 4 = 775,040 bytes for a whole frame.
	const uint64_t frameBytes = static_cast<uint64_t> (kWidth) * kHeight * 4;
	tick (); // the exposure of the mapping answered

	holder->meterL.store (0.4f);
	holder->meterR.store (0.7f);
	holder->duckMeter.store (0.5f);
	uint64_t before = editor ().bytesPut ();
	tick ();
	EXPECT_EQ (differentPixels (child, "after a meter tick"), 0);
	const uint64_t tickBytes = editor ().bytesPut () - before;
	EXPECT_GT (tickBytes, 0u);
	// At most a twentieth of a frame, 38,752 bytes, although three meters changed at once.
	EXPECT_LE (tickBytes * 20, frameBytes);

	before = editor ().bytesPut ();
	XClearArea (x.display, child, 10, 20, 30, 40, True);
	tick ();
	// Exactly the exposed rectangle, 1,200 pixels or 4,800 bytes: no value changed, so the tick
	// has nothing of its own to add.
	EXPECT_EQ (editor ().bytesPut () - before, 30u * 40u * 4u);
	EXPECT_EQ (differentPixels (child, "after a small exposure"), 0);
}

TEST_F (EditorX11, AParentThatIsTinyAndUnmappedAtAttachShowsTheFaceOnceTheHostMapsIt)
{
	// As a JUCE host does it: the parent is 1 x 1 and unmapped at attach, then sized to the
	// view and mapped.
	const Window parent = x.makeParent (1, 1, false);
	const Window child = attach (parent);
	ASSERT_NE (child, 0u);
	// A frame put now is lost, since an unmapped window keeps no contents. The face must therefore
	// come from the exposure that mapping brings.
	tick ();
	XResizeWindow (x.display, parent, kWidth, kHeight);
	XMapRaised (x.display, parent);
	settle ();
	EXPECT_EQ (differentPixels (child, "after the host mapped its window"), 0);
	// The view leaves before its parent is destroyed; TearDown's second removal then has nothing
	// left to do.
	view->removed ();
	XDestroyWindow (x.display, parent);
}

// --- real input ------------------------------------------------------------------------------

TEST_F (EditorX11, DragEditsWithAndWithoutShiftAndEndsOnceOnAReleaseOutside)
{
	ASSERT_NE (attach (), 0u);
	x.moveTo (kGainX, kGainY);
	x.button (1, true);
	// Each move is settled before the next, so that the view sees every position as a separate
	// step and the list of calls can be predicted.
	settle ();
	EXPECT_EQ (value (kGain), kGainDefault) << "a press writes nothing";

	x.moveTo (kGainX + 40, kGainY - 20); // x never matters
	settle ();
	// 20 pixels up at 0.005 each add 0.1 to 0.8333, giving 0.9333.
	const double coarse = 20 * 0.005 + kGainDefault;
	EXPECT_EQ (value (kGain), coarse);

	x.shift (true);
	x.moveTo (kGainX, kGainY - 30);
	settle ();
	// Movement counts from the last position, not from the press, so Shift applies to the 10 new
	// pixels alone: 0.008 more, giving 0.9413.
	const double fine = 10 * 0.0008 + coarse;
	EXPECT_EQ (value (kGain), fine);
	x.shift (false);

	// Out of the window, left of and above it: the pointer stays ours until the release.
	x.moveTo (-50, kGainY - 40);
	settle ();
	// Without Shift the next 10 pixels add 0.05, giving 0.9913. Rounding may differ in the last
	// bits from here on, hence the comparison with tolerance.
	const double outside = 10 * 0.005 + fine;
	EXPECT_DOUBLE_EQ (value (kGain), outside);
	// 180 pixels further up would add 0.9, so the value stops at 1.
	x.moveTo (-50, -60);
	settle ();
	EXPECT_EQ (value (kGain), 1.0);
	x.moveTo (-50, -50); // back down from the clamped end at once
	settle ();
	// 10 pixels down take 0.05 off the clamped value. If the overshoot were remembered, the knob
	// would stay at 1 until the pointer had come all the way back.
	EXPECT_DOUBLE_EQ (value (kGain), 0.95);
	x.button (1, false);
	settle ();
	x.moveTo (kGainX, 0); // hovering after the release edits nothing
	settle ();

	// The elements indexed below must exist; the trace in the message shows what arrived instead.
	ASSERT_GE (handler.calls.size (), 4u) << handler.trace ();
	EXPECT_EQ (handler.calls.front (), (Call {'b', kGain, 0})) << handler.trace ();
	EXPECT_EQ (handler.calls[1], (Call {'p', kGain, coarse})) << handler.trace ();
	EXPECT_EQ (handler.calls[2], (Call {'p', kGain, fine})) << handler.trace ();
	EXPECT_EQ (handler.calls.back ().kind, 'e') << handler.trace ();
	// The first and last calls alone would not reveal a second edit opened and closed in between.
	int begins = 0, ends = 0;
	for (const Call& c : handler.calls)
	{
		begins += c.kind == 'b';
		ends += c.kind == 'e';
	}
	EXPECT_EQ (begins, 1) << handler.trace ();
	EXPECT_EQ (ends, 1) << handler.trace ();
}

TEST_F (EditorX11, PressAndReleaseWithoutMovingOpensAndClosesOneEdit)
{
	ASSERT_NE (attach (), 0u);
	// The host is told of a gesture even though it changes nothing: a begin and an end, with no
	// value between them.
	x.click (kPanX, kPanY);
	settle ();
	const std::vector<Call> expected {{'b', kPan, 0}, {'e', kPan, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
	EXPECT_EQ (value (kPan), 0.5);
}

TEST_F (EditorX11, HidingTheEditorMidDragEndsTheEditOnceAndShowingItPaintsAgain)
{
	const Window child = attach ();
	ASSERT_NE (child, 0u);
	x.moveTo (kGainX, kGainY);
	x.button (1, true);
	x.moveTo (kGainX, kGainY - 10);
	settle ();
	// The host hides its editor window without removing the view: the pointer is no
	// longer held for the view, and the release goes elsewhere.
	XUnmapWindow (x.display, x.parent);
	settle ();
	x.moveTo (kGainX, kGainY - 50);
	x.button (1, false);
	settle ();

	// The 10 pixels moved before hiding count; the 40 moved afterwards must not, nor may the later
	// release add a second end.
	const double moved = 10 * 0.005 + kGainDefault;
	const std::vector<Call> expected {{'b', kGain, 0}, {'p', kGain, moved}, {'e', kGain, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
	EXPECT_EQ (value (kGain), moved);

	// Changed while nothing can be seen. The frame shown after mapping must have this value and
	// not the one from before hiding.
	holder->setParamNormalized (kMono, 1.0);
	tick ();
	XMapRaised (x.display, x.parent);
	settle ();
	EXPECT_EQ (differentPixels (child, "shown again"), 0);
}

TEST_F (EditorX11, DoubleClicksByTimeAndDistance)
{
	ASSERT_NE (attach (), 0u);
	struct Case
	{
		const char* what;
		int x, y;       // first click
		int dx, dy;     // second click, moved by
		int pauseMs;    // between the clicks
		bool reset;     // Gain back at its default
	};
	// The first two cases must reset the knob and the last two must not. The pause of 450 ms is
	// longer than the double-click time.
	const Case cases[] = {
	    {"quick and still", kGainX, kGainY, 0, 0, 0, true},
	    {"a few pixels off", kGainX, kGainY, 3, -3, 0, true},
	    {"too far off", kGainX, kGainY, 12, 0, 0, false},
	    {"too slow", kGainX, kGainY, 0, 0, 450, false},
	};
	for (const Case& c : cases)
	{
		// A value far from the default of 5/6, so that a reset cannot be mistaken for a knob left
		// alone.
		holder->setParamNormalized (kGain, 0.25);
		handler.calls.clear ();
		x.click (c.x, c.y);
		settle ();
		if (c.pauseMs)
			std::this_thread::sleep_for (std::chrono::milliseconds (c.pauseMs));
		x.click (c.x + c.dx, c.y + c.dy);
		settle ();
		EXPECT_EQ (value (kGain), c.reset ? kGainDefault : 0.25) << c.what << ": " << handler.trace ();
		// Let the next case's first click stand alone.
		std::this_thread::sleep_for (std::chrono::milliseconds (450));
	}

	// A double-click on a button toggles it twice; a third click is a single press again.
	holder->setParamNormalized (kMono, 0.0);
	handler.calls.clear ();
	x.click (kMonoX, kMonoY);
	x.click (kMonoX, kMonoY);
	x.click (kMonoX, kMonoY);
	settle ();
	// Three toggles from 0 go 1, 0, 1. Each is a begin, a value and an end, which makes the nine
	// calls below.
	EXPECT_EQ (value (kMono), 1.0);
	EXPECT_EQ (handler.calls.size (), 9u) << handler.trace ();
}

TEST_F (EditorX11, WheelEditsTheKnobUnderThePointerOrGoesOnToTheParent)
{
	ASSERT_NE (attach (), 0u);
	// Discards what was counted earlier, so that each case starts from zero.
	x.takeParentWheelPresses ();
	struct Case
	{
		const char* what;
		int x, y;
		unsigned button;
		bool shift;
		double pan;        // PAN afterwards, starting from 0.5
		int parentPresses; // wheel presses that reached the parent
	};
	// X reports the wheel as buttons: 4 is up, 5 is down and 6 is sideways. A notch is worth 0.02,
	// or 0.004 with Shift. Whatever the view does not use must reach the parent, so that a host
	// can scroll with it.
	const Case cases[] = {
	    {"one notch up", kPanX, kPanY, 4, false, 0.52, 0},
	    {"fine notch up", kPanX, kPanY, 4, true, 0.5 + 0.004, 0},
	    {"one notch down", kPanX, kPanY, 5, false, 0.48, 0},
	    {"over nothing", kEmptyX, kEmptyY, 4, false, 0.5, 1},
	    {"over a button", kMonoX, kMonoY, 5, false, 0.5, 1},
	    {"sideways over a knob", kPanX, kPanY, 6, false, 0.5, 1},
	};
	for (const Case& c : cases)
	{
		holder->setParamNormalized (kPan, 0.5);
		handler.calls.clear ();
		x.moveTo (c.x, c.y);
		x.shift (c.shift);
		// One notch is a press with its release, and the parent's count is of presses, so a notch
		// passed on counts as 1.
		x.button (c.button, true);
		x.button (c.button, false);
		settle ();
		x.shift (false);
		EXPECT_DOUBLE_EQ (value (kPan), c.pan) << c.what;
		EXPECT_EQ (x.takeParentWheelPresses (), c.parentPresses) << c.what;
		if (c.parentPresses == 0)
		{
			// One complete edit per notch: begin, value, end.
			EXPECT_EQ (handler.calls.size (), 3u) << c.what << ": " << handler.trace ();
		}
	}
}

TEST_F (EditorX11, WheelDuringADragGoesOnToTheParent)
{
	ASSERT_NE (attach (), 0u);
	x.takeParentWheelPresses ();
	x.moveTo (kGainX, kGainY);
	x.button (1, true);
	// The pointer now lies over PAN while GAIN is still held, so a view that looked just at the
	// position would turn PAN with the wheel.
	x.moveTo (kPanX, kPanY);
	x.button (4, true);
	x.button (4, false);
	settle ();
	EXPECT_EQ (x.takeParentWheelPresses (), 1);
	EXPECT_EQ (value (kPan), 0.5);
	x.button (1, false);
	settle ();
	ASSERT_FALSE (handler.calls.empty ());
	// GAIN's edit is the first to open and the last to close; the wheel has not ended it early.
	EXPECT_EQ (handler.calls.front (), (Call {'b', kGain, 0})) << handler.trace ();
	EXPECT_EQ (handler.calls.back (), (Call {'e', kGain, 0})) << handler.trace ();
}

// --- the run loop ------------------------------------------------------------------------------

TEST_F (EditorX11, WithoutARunLoopTheFaceIsStillPaintedOnAttach)
{
	TestFrame bare (nullptr);
	// Replaces the fixture's frame before attaching, since that is when the view registers with a
	// run loop.
	view->setFrame (&bare);
	const Window child = attach ();
	ASSERT_NE (child, 0u);
	EXPECT_FALSE (editor ().hasRunLoop ());
	EXPECT_EQ (differentPixels (child, "attached without a run loop"), 0);

	// An exposure is answered at the host's next call.
	XClearArea (x.display, child, 0, 0, 0, 0, True);
	x.sync ();
	// The exposure travels on the view's own connection, which the test's sync does not wait for.
	// The pause gives it time to arrive.
	std::this_thread::sleep_for (std::chrono::milliseconds (50));
	// With no run loop nothing calls the view when events come in; any host call has to serve
	// instead, here the one for focus.
	view->onFocus (true);
	x.sync ();
	EXPECT_EQ (differentPixels (child, "after an exposure"), 0);
	// The frame is a local and ends with this test, before TearDown. The view must be detached and
	// let go of it here.
	view->removed ();
	view->setFrame (nullptr);
}

TEST_F (EditorX11, TheHostContextsRunLoopServesWhenTheFrameHasNone)
{
	// A plugin of its own, initialized with a context that offers a run loop.
	FakeRunLoop contextLoop;
	RunLoopContext context (&contextLoop);
	// Created with one reference, which the release at the end gives back. The fixture's plug-in
	// will not do, as it was not initialized with this context.
	auto* plugin = new Ombrel::Plugin ();
	ASSERT_EQ (plugin->initialize (&context), Steinberg::kResultOk);
	Steinberg::IPlugView* other = plugin->createView ("editor");
	TestFrame bare (nullptr);
	other->setFrame (&bare);
	ASSERT_EQ (other->attached (reinterpret_cast<void*> (x.parent), kX11), Steinberg::kResultOk);
	EXPECT_EQ (contextLoop.handlers.size (), 1u);
	EXPECT_EQ (contextLoop.timers.size (), 1u);
	other->removed ();
	EXPECT_TRUE (contextLoop.handlers.empty ());
	EXPECT_TRUE (contextLoop.timers.empty ());
	// The view goes before its plug-in is terminated, and both go before the context and its loop
	// leave scope.
	other->release ();
	plugin->terminate ();
	plugin->release ();
}

TEST_F (EditorX11, ADescriptorCallWithNothingToReadReturnsAtOnce)
{
	ASSERT_NE (attach (), 0u);
	ASSERT_EQ (loop.handlers.size (), 1u);
	const auto start = std::chrono::steady_clock::now ();
	// Calls the handler although its descriptor has nothing to deliver, as a host may. A read that
	// waited for an event would hang right here.
	for (int i = 0; i < 100; ++i)
		loop.handlers[0].handler->onFDIsSet (loop.handlers[0].fd);
	EXPECT_LT (std::chrono::steady_clock::now () - start, std::chrono::seconds (2)) << "never blocks";
	EXPECT_EQ (editor ().errorCount (), 0);
}

TEST_F (EditorX11, AHostThatRemovesTheViewFromAnEditIsNotAskedToUnregisterThen)
{
	ASSERT_NE (attach (), 0u);
	// This host closes the editor as soon as an edit begins, from inside the view's
	// descriptor callback.
	struct ClosingHandler : RecordingHandler
	{
		Steinberg::IPlugView* view = nullptr;
		tresult PLUGIN_API beginEdit (ParamID id) override
		{
			// Recorded before the view is closed, so that the trace keeps the order in which the
			// view made its calls.
			RecordingHandler::beginEdit (id);
			if (view)
			{
				// This drops the last reference while the view's own event handling is still on
				// the call stack. The view must survive until that returns, as the rest of the
				// edit is still to come.
				view->removed ();
				view->release ();
				// Guards against a second release, should another edit begin.
				view = nullptr;
			}
			return kResultOk;
		}
	} closing;
	closing.view = view;
	view = nullptr; // the handler releases it
	holder->setComponentHandler (&closing);

	x.click (kMonoX, kMonoY);
	settle ();
	// Taking a handler off the run loop from within its own callback may upset a host that is just
	// walking its list, so the view leaves that for later.
	EXPECT_EQ (loop.unregisteredInOwnCallback, 0);
	EXPECT_EQ (closing.trace (), "b4 p4=1 e4") << "the edit still completes";

	// The next view call outside the callbacks takes the handlers off.
	EXPECT_FALSE (loop.handlers.empty ());
	// A different view of the same plug-in: the handlers left over belong to the closed one, yet
	// these calls must clear them along with their own.
	Steinberg::IPlugView* next = holder->createView ("editor");
	next->setFrame (&frame);
	next->attached (reinterpret_cast<void*> (x.parent), kX11);
	next->removed ();
	next->release ();
	EXPECT_TRUE (loop.handlers.empty ());
	EXPECT_TRUE (loop.timers.empty ());
	EXPECT_EQ (loop.unregisteredInOwnCallback, 0);
	// The closing handler is a local, so the plug-in gets the fixture's handler back before it
	// disappears.
	holder->setComponentHandler (&handler);
}

// --- teardown orders -------------------------------------------------------------------------

TEST_F (EditorX11, HostsTearDownInTheirOwnOrder)
{
	enum class Order
	{
		parentDestroyedFirst,
		reparentedToRootFirst,
		frameClearedFirst,
		parentDestroyedUnseen, // before the view has read a single event about it
	};
	const std::pair<Order, const char*> orders[] = {
	    {Order::parentDestroyedFirst, "parent destroyed before removed"},
	    {Order::reparentedToRootFirst, "reparented to the root before removed"},
	    {Order::frameClearedFirst, "frame cleared before removed"},
	    {Order::parentDestroyedUnseen, "parent destroyed, view not pumped"},
	};
	const int windowsBefore = x.windowCount ();
	for (const auto& [order, what] : orders)
	{
		const Window parent = x.makeParent ();
		const Window child = attach (parent);
		ASSERT_NE (child, 0u) << what;
		x.moveTo (kGainX, kGainY);
		x.button (1, true);
		x.moveTo (kGainX, kGainY - 10);
		settle ();
		// Drops the begin and the value of this drag, so that the trace below holds the teardown's
		// calls alone.
		handler.calls.clear ();

		switch (order)
		{
			case Order::parentDestroyedFirst:
			case Order::parentDestroyedUnseen:
				// The server destroys the children together with a window, whichever client made
				// them, so the view's window goes too.
				XDestroyWindow (x.display, parent);
				break;
			case Order::reparentedToRootFirst:
				XUnmapWindow (x.display, child);
				// From here on the child no longer depends on the parent. Destroying that would
				// leave it on the root, so the view has to destroy it itself.
				XReparentWindow (x.display, child, DefaultRootWindow (x.display), 0, 0);
				break;
			case Order::frameClearedFirst:
				// The view can no longer reach the run loop through its frame, but must still
				// unregister from it.
				view->setFrame (nullptr);
				break;
		}
		// Synchronizing alone lets the destruction happen on the server while the view still
		// believes in its window; removed must cope with that without an error. The other orders
		// let it read the events first.
		if (order == Order::parentDestroyedUnseen)
			x.sync ();
		else
			tick ();
		view->removed ();
		// The next round needs the frame again, and the button must be up before it can be pressed
		// anew.
		view->setFrame (&frame);
		x.button (1, false);
		settle ();

		EXPECT_EQ (handler.trace (), "e0") << what << ": the drag is closed once";
		EXPECT_TRUE (loop.handlers.empty ()) << what;
		EXPECT_TRUE (loop.timers.empty ()) << what;
		EXPECT_EQ (editor ().errorCount (), 0) << what;
		// Destroying a parent that is already gone would raise an X error on the test's connection
		// and fail TearDown.
		if (order != Order::parentDestroyedFirst && order != Order::parentDestroyedUnseen)
			XDestroyWindow (x.display, parent);
		EXPECT_EQ (x.windowCount (), windowsBefore) << what << ": the child is gone wherever it hung";
		handler.calls.clear ();
	}
}

TEST_F (EditorX11, ReleasingAnAttachedViewDetachesItFirst)
{
	const int windowsBefore = x.windowCount ();
	ASSERT_NE (attach (), 0u);
	x.moveTo (kGainX, kGainY);
	x.button (1, true);
	x.moveTo (kGainX, kGainY - 10);
	settle ();

	// Adding a reference and dropping it again leaves the count unchanged and returns it, which is
	// how the test reads it.
	const auto refs = [this] {
		holder->addRef ();
		return holder->release ();
	};
	const auto withView = refs ();
	// Zero means that neither the run loop nor the plug-in kept a reference to the view. No
	// removed came first, so the release has to do that work.
	EXPECT_EQ (view->release (), 0u);
	view = nullptr;
	EXPECT_EQ (refs (), withView - 1) << "the view's reference on the plugin is gone";
	EXPECT_EQ (x.windowCount (), windowsBefore);
	EXPECT_TRUE (loop.handlers.empty ());
	EXPECT_TRUE (loop.timers.empty ());
	ASSERT_FALSE (handler.calls.empty ());
	EXPECT_EQ (handler.calls.back ().kind, 'e') << handler.trace ();
}

TEST_F (EditorX11, RemovingDuringADragClosesTheEditOnce)
{
	ASSERT_NE (attach (), 0u);
	x.moveTo (kGainX, kGainY);
	x.button (1, true);
	x.moveTo (kGainX, kGainY - 10);
	settle ();
	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	// Neither the late release of the button nor the second removal may add another end to the
	// list.
	x.button (1, false);
	view->removed ();
	const double moved = 10 * 0.005 + kGainDefault;
	const std::vector<Call> expected {{'b', kGain, 0}, {'p', kGain, moved}, {'e', kGain, 0}};
	EXPECT_EQ (handler.calls, expected) << handler.trace ();
}

TEST_F (EditorX11, FiftyAttachRemoveCyclesLeaveNothingBehind)
{
	// The first cycle makes what lives as long as the view (fonts, glyphs, the frame).
	ASSERT_NE (attach (), 0u);
	tick ();
	view->removed ();
	const int windows = x.windowCount ();
	const int clients = x.clientCount ();
	// A count of 0 would mean that clients cannot be counted here, and the comparisons in the loop
	// would then prove nothing.
	ASSERT_GT (clients, 0);
	const size_t resident = residentBytes ();
	const size_t heap = heapInUse ();

	for (int cycle = 0; cycle < 50; ++cycle)
	{
		// Runs from 0 to 0.98 in steps of 0.02.
		holder->setParamNormalized (kGain, cycle / 50.0); // a new frame every time
		const Window child = attach ();
		ASSERT_NE (child, 0u) << "cycle " << cycle;
		tick ();
		if (cycle == 49)
		{
			EXPECT_EQ (differentPixels (child, "last cycle"), 0);
			// After many frames, still one window, one GC and its colormap; the frames
			// themselves leave nothing on the server (no pixmaps, no shared segments).
			for (int frame = 0; frame < 5; ++frame)
			{
				holder->meterL.store (0.1f * static_cast<float> (frame + 1));
				tick ();
			}
			const auto resources = x.resourcesOfClientOf (child);
			EXPECT_FALSE (resources.empty ()) << "the view's client not found";
			for (const auto& [type, count] : resources)
			{
				// Types in neither list are not judged. One that the server does not report at all
				// is not noticed either, as the loop goes over reported types.
				const bool one = type == "WINDOW" || type == "GC" || type == "COLORMAP";
				const bool none = type == "PIXMAP" || type == "ShmSeg" || type == "PICTURE";
				if (one || none)
				{
					EXPECT_EQ (count, one ? 1 : 0) << type;
				}
			}
		}
		ASSERT_EQ (view->removed (), Steinberg::kResultOk);
		// Fatal checks, so that the first cycle to leave something behind is the one named,
		// instead of fifty failures in a row.
		ASSERT_EQ (x.windowCount (), windows) << "cycle " << cycle;
		ASSERT_EQ (x.clientCount (), clients) << "cycle " << cycle << ": a connection was left open";
		ASSERT_TRUE (loop.handlers.empty () && loop.timers.empty ()) << "cycle " << cycle;
	}
	EXPECT_EQ (editor ().errorCount (), 0);
	// A connection or a frame left behind per cycle would show as megabytes.
	EXPECT_LT (heapInUse (), heap + 256 * 1024) << "heap in use grew from " << heap << " to " << heapInUse ();
	if (!underSanitizer ()) // a sanitizer holds freed memory back on purpose
	{
		// A single frame of 775,040 bytes lost per cycle would come to some 37 MB after fifty, far
		// above either limit.
		EXPECT_LT (residentBytes (), resident + 2 * 1024 * 1024)
		    << "resident memory grew from " << resident << " to " << residentBytes ();
	}
}

// --- the host's content scale factor ----------------------------------------------------------

class EditorX11Scale : public EditorX11
{
protected:
	// The face at 2x is 1120 x 692, so the parent leaves it whole. The pixels of a child that its
	// parent clips could not be compared.
	static constexpr int kBigWidth = 1160; // room for the face at 2x, inside the 1280 x 1024 screen
	static constexpr int kBigHeight = 760;

	void SetUp () override
	{
		EditorX11::SetUp ();
		// A fatal failure in the base SetUp returns from that function alone, so it must be
		// checked before the display is used.
		if (HasFatalFailure ())
			return;
		XResizeWindow (x.display, x.parent, kBigWidth, kBigHeight);
		x.sync ();
	}

	Steinberg::tresult setFactor (float factor) const { return setContentScale (*view, factor); }

	std::pair<int, int> reportedSize () const { return OmbrelTest::reportedSize (*view); }

	std::pair<int, int> windowSize (Window window) const
	{
		XWindowAttributes attributes {};
		// A window that is gone has the size 0 x 0, which matches no expected size.
		if (!XGetWindowAttributes (x.display, window, &attributes))
			return {0, 0};
		return {attributes.width, attributes.height};
	}

	/** A new view in place of the fixture's, its factor set before it is attached. */
	Window attachAt (float factor)
	{
		// The view from SetUp is given up first, as this replaces the fixture's only pointer to
		// it. The factor is set between setFrame and attach, so the window can be made at its
		// final size.
		view->removed ();
		view->release ();
		view = holder->createView ("editor");
		view->setFrame (&frame);
		EXPECT_EQ (setFactor (factor), Steinberg::kResultTrue);
		return attach ();
	}
};

TEST_F (EditorX11Scale, FactorsSetTheSizeAnswersAndOthersChangeNothing)
{
	struct Taken
	{
		float factor;
		int width, height;
	};
	// Sizes are rounded to the nearest pixel, halves up: 346 * 1.25 = 432.5 gives 433. The last
	// entry comes after those limited to 4, to show that the factor can go down again.
	const Taken taken[] = {
	    {1.0f, 560, 346},  {1.25f, 700, 433},  {1.5f, 840, 519},       {2.0f, 1120, 692},
	    {3.0f, 1680, 1038}, {4.0f, 2240, 1384}, {6.0f, 2240, 1384}, // above 4: taken as 4
	    {3.4e38f, 2240, 1384}, {1.75f, 980, 606},
	};
	for (const Taken& t : taken)
	{
		EXPECT_EQ (setFactor (t.factor), Steinberg::kResultTrue) << t.factor;
		EXPECT_EQ (reportedSize (), std::make_pair (t.width, t.height)) << t.factor;
		Steinberg::ViewRect asked (10, 20, 100, 100);
		EXPECT_EQ (view->checkSizeConstraint (&asked), Steinberg::kResultOk);
		EXPECT_EQ (asked.left, 10);
		EXPECT_EQ (asked.top, 20);
		EXPECT_EQ (asked.getWidth (), t.width) << t.factor;
		EXPECT_EQ (asked.getHeight (), t.height) << t.factor;
		EXPECT_EQ (view->canResize (), Steinberg::kResultFalse) << t.factor;
	}

	ASSERT_EQ (setFactor (2.0f), Steinberg::kResultTrue);
	// Everything below 1 and everything not finite. The finite 3.4e38 above is taken as 4, while
	// infinity is refused.
	const float rejected[] = {0.999f, 0.5f, 0.0f, -0.0f, -2.0f, NAN, INFINITY, -INFINITY};
	for (const float factor : rejected)
	{
		EXPECT_EQ (setFactor (factor), Steinberg::kResultFalse) << factor;
		EXPECT_EQ (reportedSize (), std::make_pair (1120, 692)) << factor << " changed the size";
	}
	EXPECT_TRUE (frame.resizeRequests.empty ()) << "a detached view asks the host for nothing";
}

TEST_F (EditorX11Scale, AFactorSetBeforeAttachingMakesTheWindowAtItsSize)
{
	// 2x, and a factor whose width is odd (875 x 541): image rows then need their padding
	// on a 16-bit display.
	for (const float factor : {2.0f, 1.5625f})
	{
		holder->setParamNormalized (kDuckAmount, 0.5);
		holder->meterL.store (0.5f);
		frame.resizeRequests.clear ();
		const Window child = attachAt (factor);
		ASSERT_NE (child, 0u) << factor;
		const Ombrel::FaceScale scale (factor);
		EXPECT_EQ (windowSize (child), std::make_pair (scale.width (), scale.height ())) << factor;
		EXPECT_TRUE (frame.resizeRequests.empty ()) << factor << ": the host sized its window by getSize";
		EXPECT_EQ (differentPixels (child, "attached at the factor", factor), 0) << factor;

		holder->setParamNormalized (kBypass, 1.0); // the tick shows host changes at the factor
		tick ();
		EXPECT_EQ (differentPixels (child, "after a tick", factor), 0) << factor;
		// Back to the starting state, so that the next factor's tick has the same change to show.
		holder->setParamNormalized (kBypass, 0.0);
	}
}

TEST_F (EditorX11Scale, AFactorSetWhileAttachedAsksTheHostToResize)
{
	struct Host
	{
		const char* what;
		bool callsOnSize;
		Steinberg::tresult answer;
		bool hasFrame;
	};
	// Four ways a host can respond to resizeView. The view resizes its own window when the host
	// refuses or there is no frame; when the host agrees, the window follows onSize, whether that
	// comes at once or later.
	const Host hosts[] = {
	    {"calls onSize from resizeView", true, Steinberg::kResultTrue, true},
	    {"calls onSize later", false, Steinberg::kResultTrue, true},
	    {"refuses to resize", false, Steinberg::kResultFalse, true},
	    {"gave no frame", false, Steinberg::kResultTrue, false},
	};
	for (const Host& host : hosts)
	{
		frame.callsOnSize = host.callsOnSize;
		frame.answer = host.answer;
		frame.resizeRequests.clear ();
		const Window child = attachAt (1.0f);
		ASSERT_NE (child, 0u) << host.what;
		EXPECT_TRUE (frame.resizeRequests.empty ()) << host.what << ": 1 is the size it has";
		// Taken away after attaching, because attachAt gives each new view the fixture's frame.
		if (!host.hasFrame)
			view->setFrame (nullptr);

		ASSERT_EQ (setFactor (2.0f), Steinberg::kResultTrue) << host.what;
		// The reported size changes before the window does, so that a host asking from within
		// resizeView gets the new one.
		EXPECT_EQ (reportedSize (), std::make_pair (1120, 692)) << host.what << ": at once";
		if (host.hasFrame)
		{
			ASSERT_EQ (frame.resizeRequests.size (), 1u) << host.what;
			const Steinberg::ViewRect& asked = frame.resizeRequests[0];
			EXPECT_EQ (asked.left, 0) << host.what;
			EXPECT_EQ (asked.top, 0) << host.what;
			EXPECT_EQ (asked.right, 1120) << host.what;
			EXPECT_EQ (asked.bottom, 692) << host.what;
		}
		// The one host that has agreed but not yet called onSize. The test plays its part and
		// confirms the very rectangle that was requested.
		if (!host.callsOnSize && host.answer == Steinberg::kResultTrue && host.hasFrame)
		{
			EXPECT_EQ (windowSize (child), std::make_pair (kWidth, kHeight))
			    << host.what << ": the window waits for the host's onSize";
			tick (); // meanwhile the larger frame is clipped by the window
			Steinberg::ViewRect confirmed = frame.resizeRequests[0];
			EXPECT_EQ (view->onSize (&confirmed), Steinberg::kResultTrue);
		}
		EXPECT_EQ (windowSize (child), std::make_pair (1120, 692)) << host.what;
		settle ();
		EXPECT_EQ (differentPixels (child, host.what, 2.0), 0);

		// Back to 1: the window shrinks again (the host's onSize for those that call it).
		frame.resizeRequests.clear ();
		ASSERT_EQ (setFactor (1.0f), Steinberg::kResultTrue);
		if (!host.callsOnSize && host.answer == Steinberg::kResultTrue && host.hasFrame)
		{
			Steinberg::ViewRect confirmed (0, 0, kWidth, kHeight);
			view->onSize (&confirmed);
		}
		EXPECT_EQ (windowSize (child), std::make_pair (kWidth, kHeight)) << host.what;
		EXPECT_EQ (reportedSize (), std::make_pair (kWidth, kHeight)) << host.what;
		tick ();
		EXPECT_EQ (differentPixels (child, host.what, 1.0), 0);
		EXPECT_EQ (setFactor (1.0f), Steinberg::kResultTrue);
		// The list was cleared before going back to 1, so the single entry is that request;
		// repeating the factor has added none.
		EXPECT_EQ (frame.resizeRequests.size (), host.hasFrame ? 1u : 0u)
		    << host.what << ": the same factor again asks nothing";

		EXPECT_EQ (setFactor (NAN), Steinberg::kResultFalse);
		EXPECT_EQ (windowSize (child), std::make_pair (kWidth, kHeight)) << host.what;
		EXPECT_EQ (editor ().errorCount (), 0) << host.what;
		// Undoes the case without a frame, so that the view is removed with its frame in place.
		view->setFrame (&frame);
	}
	frame.callsOnSize = true;
	frame.answer = Steinberg::kResultTrue;
}

TEST_F (EditorX11Scale, PointerGesturesAtAFactorEditAsTheSameFaceGesturesAt1x)
{
	// One script of gestures in face units, played with real input at each factor.
	struct Step
	{
		enum Kind
		{
			move,
			press,
			release,
			shiftDown,
			shiftUp,
			wheelUp,
			pause
		} kind;
		// In face units, and used by moves alone; the other steps act where the pointer is.
		int x, y;
	};
	// GAIN rises by 20 * 0.005, 17 * 0.0008 and 8 * 0.005 to 0.9869, short of the limit, so that
	// no difference is hidden by clamping. The last two presses lie 33 and 35 face pixels from
	// PAN's centre, just inside and just outside its reach.
	const Step script[] = {
	    // A drag on GAIN: coarse, fine with Shift, out past the window's top left corner.
	    {Step::move, kGainX, kGainY}, {Step::press, 0, 0},         {Step::move, kGainX + 40, kGainY - 20},
	    {Step::shiftDown, 0, 0},      {Step::move, kGainX, kGainY - 37}, {Step::shiftUp, 0, 0},
	    {Step::move, -50, kGainY - 45}, {Step::release, 0, 0},     {Step::pause, 0, 0},
	    // A click on MONO; the wheel over PAN, with and without Shift, and over nothing.
	    {Step::move, kMonoX, kMonoY}, {Step::press, 0, 0},         {Step::release, 0, 0},
	    {Step::pause, 0, 0},          {Step::move, kPanX + 25, kPanY - 20}, {Step::wheelUp, 0, 0},
	    {Step::shiftDown, 0, 0},      {Step::wheelUp, 0, 0},       {Step::shiftUp, 0, 0},
	    {Step::move, kEmptyX, kEmptyY}, {Step::wheelUp, 0, 0},
	    // A double-click 3 face pixels off resets GLIDE... and 6 off does not reset WIDTH.
	    {Step::move, 502, 96},        {Step::press, 0, 0},         {Step::release, 0, 0},
	    {Step::move, 505, 93},        {Step::press, 0, 0},         {Step::release, 0, 0},
	    {Step::pause, 0, 0},
	    {Step::move, 416, 96},        {Step::press, 0, 0},         {Step::release, 0, 0},
	    {Step::move, 422, 96},        {Step::press, 0, 0},         {Step::release, 0, 0},
	    {Step::pause, 0, 0},
	    // The edge of PAN's reach (its radius + 8 = 34 face pixels right of its centre).
	    {Step::move, kPanX + 33, kPanY}, {Step::press, 0, 0},      {Step::move, kPanX + 33, kPanY - 3},
	    {Step::release, 0, 0},        {Step::move, kPanX + 35, kPanY}, {Step::press, 0, 0},
	    {Step::move, kPanX + 35, kPanY - 3}, {Step::release, 0, 0},
	};

	struct Outcome
	{
		std::vector<Call> calls;
		std::vector<double> values;
		int parentWheels = 0;
	};
	// Plays the script on a newly attached view and returns what the host saw, with the trace kept
	// for messages. Every run starts from the same values, or the outcomes could not be compared.
	const auto play = [&] (float factor) {
		for (int id = 0; id < Ombrel::kNumParams; ++id)
			holder->setParamNormalized (id, Ombrel::kDefaultValues[id]);
		// Both knobs start away from their defaults, so that a double-click that resets one can be
		// told from one that does not.
		holder->setParamNormalized (kGlide, 0.4);
		holder->setParamNormalized (Ombrel::kWidth, 0.3);
		const Window child = attachAt (factor);
		EXPECT_NE (child, 0u) << factor;
		x.takeParentWheelPresses ();
		// The calls are cleared after attaching, so that the outcome covers the script alone.
		handler.calls.clear ();
		const Ombrel::FaceScale scale (factor);
		Outcome outcome;
		for (const Step& step : script)
		{
			switch (step.kind)
			{
				case Step::move: x.moveTo (scale.toDevice (step.x), scale.toDevice (step.y)); break;
				case Step::press: x.button (1, true); break;
				case Step::release: x.button (1, false); break;
				case Step::shiftDown: x.shift (true); break;
				case Step::shiftUp: x.shift (false); break;
				case Step::wheelUp:
					x.button (4, true);
					x.button (4, false);
					break;
				case Step::pause: // past the double-click time
					// The events before the pause are handled first, so that the wait separates
					// clicks the view has already seen.
					settle ();
					std::this_thread::sleep_for (std::chrono::milliseconds (450));
					break;
			}
			// After every step, so that moves are not merged and each factor gives the same number
			// of calls.
			settle ();
		}
		outcome.calls = handler.calls;
		for (int id = 0; id < Ombrel::kNumParams; ++id)
			outcome.values.push_back (value (id));
		outcome.parentWheels = x.takeParentWheelPresses ();
		return std::make_pair (outcome, handler.trace ());
	};

	// The run at 1x is the reference. The checks that follow make sure the script does what it is
	// meant to; without them, two runs that edited nothing would agree as well.
	const auto [at1, trace1] = play (1.0f);
	EXPECT_EQ (at1.parentWheels, 1) << "the wheel over nothing went on";
	EXPECT_EQ (at1.values[kGlide], Ombrel::kDefaultValues[kGlide]) << trace1;
	EXPECT_NE (at1.values[Ombrel::kWidth], Ombrel::kDefaultValues[Ombrel::kWidth]) << trace1;
	for (const float factor : {2.0f, 1.5f})
	{
		const auto [scaled, trace] = play (factor);
		// Compared exactly, values included. A drag measured in device pixels would move the knobs
		// twice as far at 2x, and rounding on the way back to face units would show at 1.5x.
		EXPECT_EQ (scaled.calls, at1.calls) << factor << "x: " << trace << "\n1x: " << trace1;
		EXPECT_EQ (scaled.values, at1.values) << factor;
		EXPECT_EQ (scaled.parentWheels, at1.parentWheels) << factor;
	}
}

} // namespace
