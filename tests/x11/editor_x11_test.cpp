// The X11 editor view on a private Xvfb display: the host's calls, real input through
// XTest, the pixels that reach the window, the host run loop, and the orders in which
// hosts tear an editor down.
// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "editor_core.h"
#include "editor_x11.h"
#include "host/test_host.h"
#include "plugin.h"
#include "text_renderer.h"
#include "x11_host.h"

#include <X11/Xatom.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

using namespace OmbrelTest;
using Ombrel::kBypass;
using Ombrel::kDuckAmount;
using Ombrel::kGain;
using Ombrel::kMono;
using Ombrel::kPan;

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 346;
constexpr double kGainDefault = 5.0 / 6.0;
const char* const kX11 = Steinberg::kPlatformTypeX11EmbedWindowID;

// Points of the face: the GAIN knob's centre, the PAN knob's centre, the MONO button, and a
// spot that holds neither knob nor button.
constexpr int kGainX = 104, kGainY = 160;
constexpr int kPanX = 330, kPanY = 96;
constexpr int kMonoX = 60, kMonoY = 315;
constexpr int kEmptyX = 150, kEmptyY = 30;

using Call = RecordingHandler::Call;

class EditorX11 : public ::testing::Test
{
protected:
	void SetUp () override
	{
		ASSERT_TRUE (x.ok ()) << "no X display: run under cmake/with-xvfb.sh";
		TestDisplay::errors = 0;
		holder->setComponentHandler (&handler);
		view = holder->createView ("editor");
		ASSERT_NE (view, nullptr);
		view->setFrame (&frame);
	}

	void TearDown () override
	{
		if (!x.ok ())
			return;
		x.shift (false);
		x.button (1, false);
		if (view)
		{
			view->removed ();
			view->release ();
		}
		EXPECT_EQ (TestDisplay::errors, 0) << "X errors on the test's own connection";
	}

	Ombrel::X11Editor& editor () const { return *static_cast<Ombrel::X11Editor*> (view); }

	/** Attaches the view to the parent window and answers its child window. */
	Window attach (Window parent = 0)
	{
		EXPECT_EQ (view->attached (reinterpret_cast<void*> (parent ? parent : x.parent), kX11),
		           Steinberg::kResultOk);
		settle ();
		return editor ().windowId ();
	}

	/** Lets the view take every event the server has for it, as a host's loop would. */
	void settle ()
	{
		x.sync ();
		while (loop.pumpEvents (30))
			;
	}

	/** One tick of the view's timer, after the events. */
	void tick ()
	{
		settle ();
		loop.tick ();
		x.sync ();
	}

	double value (int id) const { return holder->paramValues[id].load (); }

	/** The frame the window must show for the plugin's current values, texts drawn in. */
	std::vector<uint32_t> expectedFrame () const
	{
		Ombrel::EditorCore core (holder.plugin);
		Ombrel::Canvas canvas;
		canvas.width = kWidth;
		canvas.height = kHeight;
		canvas.pixels.assign (static_cast<size_t> (kWidth) * kHeight, 0u);
		std::vector<Ombrel::TextCmd> texts;
		core.render (canvas, texts);
		static Ombrel::TextRenderer renderer;
		renderer.draw (canvas, texts);
		return canvas.pixels;
	}

	/** Pixels of the window that differ from the expected frame (the first few reported). */
	int differentPixels (Window window, const char* when)
	{
		const std::vector<uint32_t> expected = expectedFrame ();
		const std::vector<uint32_t> shown = x.readPixels (window, kWidth, kHeight);
		if (shown.size () != expected.size ())
		{
			ADD_FAILURE () << when << ": no image of the window";
			return -1;
		}
		int different = 0;
		for (size_t i = 0; i < shown.size (); ++i)
			if (shown[i] != (expected[i] & 0xFFFFFFu) && different++ < 3)
				ADD_FAILURE () << when << ": pixel (" << i % kWidth << ", " << i / kWidth
				               << ") shows " << std::hex << shown[i] << ", expected " << expected[i];
		return different;
	}

	PluginHolder holder;
	RecordingHandler handler;
	TestDisplay x;
	FakeRunLoop loop;
	TestFrame frame {&loop};
	Steinberg::IPlugView* view = nullptr;
};

// --- the host's calls ------------------------------------------------------------------------

TEST_F (EditorX11, OnlyX11EmbedWindowIdIsSupported)
{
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
	auto expectSize = [this] (const char* when) {
		Steinberg::ViewRect r;
		ASSERT_EQ (view->getSize (&r), Steinberg::kResultTrue) << when;
		EXPECT_EQ (r.getWidth (), kWidth) << when;
		EXPECT_EQ (r.getHeight (), kHeight) << when;
	};
	expectSize ("before");
	EXPECT_EQ (view->canResize (), Steinberg::kResultFalse);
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

TEST_F (EditorX11, AttachMakesAMappedChildWithXEmbedInfoAndRegistersWithTheRunLoop)
{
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
	ASSERT_EQ (XGetWindowProperty (x.display, child, info, 0, 2, False, AnyPropertyType, &type, &bits,
	                               &count, &after, &data),
	           Success);
	ASSERT_EQ (count, 2u);
	EXPECT_EQ (type, info);
	const auto* words = reinterpret_cast<const long*> (data);
	EXPECT_EQ (words[0], 0);
	EXPECT_EQ (words[1], 1);
	XFree (data);

	ASSERT_EQ (loop.handlers.size (), 1u);
	ASSERT_EQ (loop.timers.size (), 1u);
	EXPECT_EQ (loop.timers[0].ms, 33u);
	EXPECT_TRUE (editor ().hasRunLoop ());

	EXPECT_EQ (view->removed (), Steinberg::kResultOk);
	EXPECT_TRUE (loop.handlers.empty ());
	EXPECT_TRUE (loop.timers.empty ());
	EXPECT_EQ (x.windowCount (), windowsBefore);
	EXPECT_EQ (editor ().errorCount (), 0);
	EXPECT_EQ (view->removed (), Steinberg::kResultOk) << "a second removal finds nothing to do";
}

// --- painting --------------------------------------------------------------------------------

TEST_F (EditorX11, WindowShowsTheFaceWithItsTextsAndHostChangesOnTheTick)
{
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
	XClearArea (x.display, child, 0, 0, 0, 0, True);
	tick ();
	EXPECT_EQ (editor ().framesPut (), frames + 1);
	EXPECT_EQ (differentPixels (child, "after an exposure"), 0);
}

} // namespace
