// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck's window on a private Xvfb display, with a link of the test's own: its names,
// the face it shows against the face rendered for the same settings, edits from real
// pointer input, the close request, the desktop's scale, and the run loop over PipeWire's.
#include <gtest/gtest.h>

#include "duck_face_link.h"
#include "duck_hint.h"
#include "duck_window.h"
#include "editor_core.h"
#include "editor_x11.h"
#include "plugin.h"
#include "pw_run_loop.h"
#include "x11_host.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <pipewire/pipewire.h>

#include <chrono>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace Ombrel;
using OmbrelTest::TestDisplay;

/** A ducker of the test's own: values, readouts and a source it sets, edits it records. */
class FakeLink : public DuckFaceLink
{
public:
	// Starts from the default values, so a test sets only the parameters it is about.
	FakeLink ()
	{
		for (int id = 0; id < kNumParams; ++id)
			params[id] = kDefaultValues[id];
	}
	void values (double (&normalized)[kNumParams]) override
	{
		for (int id = 0; id < kNumParams; ++id)
			normalized[id] = params[id];
	}
	DuckReadouts readouts () override { return meters; }
	void beginEdit (ParamId id) override { edits.push_back ({'b', id, 0}); }
	// Stores the value as well as recording it, so the next values() call gives the window its own
	// edit back. Without the store the drag test would find params unchanged after the gesture.
	void performEdit (ParamId id, double value) override
	{
		edits.push_back ({'p', id, value});
		params[id] = value;
	}
	void endEdit (ParamId id) override { edits.push_back ({'e', id, 0}); }
	std::string sidechainSource () override { return source; }

	// One call of the gesture, kept in call order. Begin and end carry no value and record 0.
	struct Edit
	{
		char kind; // b(egin), p(erform), e(nd)
		ParamId id;
		double value;
	};
	double params[kNumParams];
	DuckReadouts meters;
	std::string source = "Built-in Audio Analog Stereo";
	std::vector<Edit> edits;
};

// Gives each test its own PipeWire loop, link and at most one window. The loop turns only inside
// run(), so a test calls that after each change it wants the window to act on.
class DuckWindowTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite () { pw_init (nullptr, nullptr); }

	void SetUp () override
	{
		ASSERT_TRUE (x.ok ()) << "no X display: run under cmake/with-xvfb.sh";
		loop = pw_loop_new (nullptr);
		ASSERT_NE (loop, nullptr);
		pw_loop_enter (loop);
	}

	void TearDown () override
	{
		// The window was opened on this loop, so it goes before the loop is left and destroyed.
		window.reset ();
		// Still null when SetUp could not create the loop; GoogleTest calls TearDown after a
		// failed SetUp too.
		if (loop)
		{
			pw_loop_leave (loop);
			pw_loop_destroy (loop);
		}
		// The property belongs to the root window and outlives the test's window, so a DPI left
		// here would set the scale of a later open() without a scale.
		setResources (nullptr);
	}

	// Scale 0 leaves the factor to the desktop's settings; tests that compare pixels at 1x pass
	// 1.0f so that the environment has no say. Returns whether a window came up, for the caller to
	// assert on, and reports the error text itself.
	bool open (float scale = 0.0f)
	{
		std::string error;
		window = DuckWindow::open (link, loop, [this] { ++closes; }, error, nullptr, scale);
		EXPECT_TRUE (window) << error;
		return window != nullptr;
	}

	/** Runs the loop for ms milliseconds. */
	void run (int ms)
	{
		// The deadline is checked between iterations, and each waits up to 5 ms for an event, so
		// the run may last slightly longer than ms.
		const auto end = std::chrono::steady_clock::now () + std::chrono::milliseconds (ms);
		while (std::chrono::steady_clock::now () < end)
			pw_loop_iterate (loop, 5);
	}

	/** The root window's RESOURCE_MANAGER, as xrdb leaves it (null: removed). */
	void setResources (const char* text)
	{
		const Atom property = XInternAtom (x.display, "RESOURCE_MANAGER", False);
		const Window root = DefaultRootWindow (x.display);
		if (text)
			XChangeProperty (x.display, root, property, XA_STRING, 8, PropModeReplace,
			                 reinterpret_cast<const unsigned char*> (text), static_cast<int> (std::strlen (text)));
		else
			XDeleteProperty (x.display, root, property);
		// The change has to reach the server before a window opened next reads it.
		x.sync ();
	}

	// Returns a property of the window as a string with one char per item, not per byte: for a
	// format-32 property only the length is meaningful. A property that is missing or has another
	// type gives "". The limit of 1024 counts 32-bit units, so 4096 bytes are read at most.
	std::string textProperty (const char* name, const char* type)
	{
		Atom actual = 0;
		int format = 0;
		unsigned long count = 0;
		unsigned long after = 0;
		unsigned char* data = nullptr;
		XGetWindowProperty (x.display, window->windowId (), XInternAtom (x.display, name, False), 0, 1024, False,
		                    XInternAtom (x.display, type, False), &actual, &format, &count, &after, &data);
		// A std::string must not be built from a null pointer, so a missing property uses an empty
		// literal with count 0.
		std::string text (reinterpret_cast<const char*> (data ? data : reinterpret_cast<const unsigned char*> ("")),
		                  count);
		if (data)
			XFree (data);
		return text;
	}

	/** Real pointer input at face pixels of the window (at the root's origin: no window
	    manager runs). */
	void pointerTo (int faceX, int faceY)
	{
		// Face pixels are those of the 1x layout: at factor 2, face point (100, 50) is window
		// pixel (200, 100). Screen -1 means the one the pointer is on.
		const float f = window->scaleFactor ();
		XTestFakeMotionEvent (x.display, -1, static_cast<int> (faceX * f), static_cast<int> (faceY * f), CurrentTime);
		x.sync ();
		// Lets the window handle this motion before the next input is sent, so that each step of a
		// drag arrives on its own.
		run (40);
	}

	// Members are destroyed in reverse order: the window before the link it calls, and the display
	// connection last.
	TestDisplay x;
	pw_loop* loop = nullptr;
	FakeLink link;
	std::unique_ptr<DuckWindow> window;
	int closes = 0;
};

TEST_F (DuckWindowTest, IsATopLevelWindowNamedOmbrelDuckerOfClassOmbrelDuck)
{
	ASSERT_TRUE (open (1.0f));
	EXPECT_EQ (textProperty ("WM_NAME", "STRING"), "Ombrel Ducker");
	EXPECT_EQ (textProperty ("_NET_WM_NAME", "UTF8_STRING"), "Ombrel Ducker");
	XClassHint hint {};
	// The two strings are allocated by Xlib and belong to the caller, hence the XFree calls below.
	ASSERT_TRUE (XGetClassHint (x.display, window->windowId (), &hint));
	EXPECT_STREQ (hint.res_name, "ombrel-duck");
	EXPECT_STREQ (hint.res_class, "ombrel-duck");
	XFree (hint.res_name);
	XFree (hint.res_class);
	Window root = 0;
	Window parent = 0;
	Window* children = nullptr;
	unsigned count = 0;
	XQueryTree (x.display, window->windowId (), &root, &parent, &children, &count);
	// With no window manager to put a frame around it, a top-level window stays a direct child of
	// the root.
	EXPECT_EQ (parent, root);
	ASSERT_EQ (count, 1u); // the view's own window
	EXPECT_EQ (children[0], window->view ().windowId ());
	XFree (children);
	EXPECT_EQ (textProperty ("WM_PROTOCOLS", "ATOM").size (), 1u); // one format-32 item
}

TEST_F (DuckWindowTest, ShowsTheFaceOfTheSameSettingsWithTheSidechainSourceAsItsHint)
{
	link.params[kGain] = 0.75;
	link.params[kMono] = 1.0;
	link.params[kDuckAmount] = 0.5;
	ASSERT_TRUE (open (1.0f));
	run (150);

	// A second model with the same settings, rendered apart from the window, gives the expected
	// picture. It is reference counted and so ends with release(), not delete.
	Plugin* expected = new Plugin ();
	expected->initialize (nullptr);
	for (int id = 0; id < kNumParams; ++id)
		expected->setParamNormalized (static_cast<Steinberg::Vst::ParamID> (id), link.params[id]);
	expected->duckHint = duckHintForSource (link.source);
	EXPECT_EQ (expected->duckHint, "sidechain: Built-in Audio Analog Stereo");
	EXPECT_EQ (x.readPixels (window->windowId (), 560, 346), OmbrelTest::renderedFace (*expected));

	// The link's values, readouts and source come in on the tick.
	link.params[kGain] = 0.25;
	// In the order left level, right level, ducking, as the three stores into the expected model
	// below show.
	link.meters = {0.5f, 0.25f, 0.1f};
	link.source = "USB Microphone";
	run (150);
	expected->setParamNormalized (kGain, 0.25);
	expected->meterL.store (0.5f);
	expected->meterR.store (0.25f);
	expected->duckMeter.store (0.1f);
	expected->duckHint = duckHintForSource ("USB Microphone");
	EXPECT_EQ (x.readPixels (window->windowId (), 560, 346), OmbrelTest::renderedFace (*expected));
	expected->terminate ();
	expected->release ();
}

TEST_F (DuckWindowTest, ADragOnAKnobEditsThroughTheLinkInOneGesture)
{
	ASSERT_TRUE (open (1.0f));
	run (100);
	// Built over the window's own model only to look up where the gain knob lies, so the test
	// holds no coordinates of its own.
	const EditorCore core (&window->model ());
	const EditorCore::Knob* gain = nullptr;
	for (const EditorCore::Knob& k : core.knobs)
		if (k.param == kGain)
			gain = &k;
	ASSERT_NE (gain, nullptr);
	const double before = link.params[kGain];
	pointerTo (gain->cx, gain->cy);
	XTestFakeButtonEvent (x.display, 1, True, CurrentTime);
	x.sync ();
	run (40);
	// Eight steps of 5 pixels, 40 in all. Screen y grows downwards, so subtracting dy drags up,
	// which must raise the value.
	for (int dy = 5; dy <= 40; dy += 5)
		pointerTo (gain->cx, gain->cy - dy);
	XTestFakeButtonEvent (x.display, 1, False, CurrentTime);
	x.sync ();
	run (100);

	// The shortest whole gesture is one begin, one perform and one end.
	ASSERT_GE (link.edits.size (), 3u);
	EXPECT_EQ (link.edits.front ().kind, 'b');
	EXPECT_EQ (link.edits.back ().kind, 'e');
	for (const FakeLink::Edit& e : link.edits)
		EXPECT_EQ (e.id, kGain);
	EXPECT_GT (link.params[kGain], before);
	// The window's model and the link must agree exactly once the gesture is over.
	EXPECT_EQ (window->model ().getParamNormalized (kGain), link.params[kGain]);
}

TEST_F (DuckWindowTest, TheWindowManagersCloseRequestCallsTheCloseCallbackOnce)
{
	ASSERT_TRUE (open (1.0f));
	run (50);
	EXPECT_EQ (closes, 0);
	XEvent event {};
	// The form a window manager uses: a format-32 WM_PROTOCOLS message with the protocol's atom
	// first and a timestamp second.
	event.xclient.type = ClientMessage;
	event.xclient.window = window->windowId ();
	event.xclient.message_type = XInternAtom (x.display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long> (XInternAtom (x.display, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	// With an empty event mask the server delivers the event to the client that created the
	// window. It is sent twice, so the count of 1 below proves that a repeated request does not
	// call back again.
	XSendEvent (x.display, window->windowId (), False, NoEventMask, &event);
	XSendEvent (x.display, window->windowId (), False, NoEventMask, &event);
	x.sync ();
	run (100);
	EXPECT_EQ (closes, 1);
}

TEST_F (DuckWindowTest, OpensAtTheScaleOfXftDpiSharpAtTheFactor)
{
	// The entry sits between two others, so the lookup has to find its line and stop at the line's
	// end.
	setResources ("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n");
	// GDK_SCALE wins over Xft.dpi, so one inherited from the environment would change the expected
	// factor.
	unsetenv ("GDK_SCALE");
	ASSERT_TRUE (open ());
	EXPECT_EQ (window->scaleFactor (), 2.0f);
	run (150);
	XWindowAttributes a {};
	XGetWindowAttributes (x.display, window->windowId (), &a);
	// 192 / 96 = 2, so the 560 x 346 face becomes 1120 x 692.
	EXPECT_EQ (a.width, 1120);
	EXPECT_EQ (a.height, 692);
	// Compared with a face rendered at 2.0; a 1x picture merely enlarged would differ.
	EXPECT_EQ (x.readPixels (window->windowId (), 1120, 692), OmbrelTest::renderedFace (window->model (), 2.0));
}

TEST (DuckWindowScale, GdkScaleWinsElseXftDpiOver96)
{
	// A null entry means no resources or an unset variable. The factor is the DPI over 96, held
	// between 1 and 4: 144 gives 1.5, 72 would give 0.75 and becomes 1, 960 would give 10 and
	// becomes 4.
	const struct
	{
		const char* resources;
		const char* gdkScale;
		float factor;
	} cases[] = {
	    {nullptr, nullptr, 1.0f},
	    {"", "", 1.0f},
	    {"Xft.dpi:\t96\n", nullptr, 1.0f},
	    {"Xft.dpi:\t144\n", nullptr, 1.5f},
	    {"Xcursor.size: 24\nXft.dpi: 192", nullptr, 2.0f},
	    {"Xft.dpi:\t72\n", nullptr, 1.0f},    // below 1x: 1x
	    {"Xft.dpi:\t960\n", nullptr, 4.0f},   // above the view's largest: 4x
	    {"Xft.dpi:\tmany\n", nullptr, 1.0f},  // not a number
	    {"*.Xft.dpi:\t192\n", nullptr, 1.0f}, // another resource
	    {"Xft.dpi:\t192\n", "1", 1.0f},
	    {nullptr, "2", 2.0f},
	    {"Xft.dpi:\t96\n", "3", 3.0f},
	    {"Xft.dpi:\t144\n", "0", 1.5f}, // out of range: ignored
	    {"Xft.dpi:\t144\n", "2x", 1.5f},
	};
	for (const auto& c : cases)
		EXPECT_EQ (desktopScale (c.resources, c.gdkScale), c.factor)
		    << (c.resources ? c.resources : "(none)") << " GDK_SCALE=" << (c.gdkScale ? c.gdkScale : "(unset)");
}

TEST (DuckWindowDisplay, WithoutADisplayOpenGivesNothingAndSaysWhy)
{
	pw_init (nullptr, nullptr);
	pw_loop* loop = pw_loop_new (nullptr);
	FakeLink link;
	std::string error;
	// The display is named in the call, so the outcome does not depend on $DISPLAY, and the
	// message must quote that name.
	EXPECT_FALSE (DuckWindow::open (link, loop, [] {}, error, ":4097"));
	EXPECT_NE (error.find ("cannot open the X display \":4097\""), std::string::npos) << error;
	pw_loop_destroy (loop);
}

/** A handler and a timer of the view's kind, counting their calls. */
struct Counting : Steinberg::Linux::IEventHandler, Steinberg::Linux::ITimerHandler
{
	// Leaves the byte in the pipe; the test reads it itself.
	void PLUGIN_API onFDIsSet (Steinberg::Linux::FileDescriptor) override { ++reads; }
	void PLUGIN_API onTimer () override
	{
		// Counted before the hook runs, so the tick that unregisters the timer is included.
		++ticks;
		if (onTick)
			onTick ();
	}
	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override
	{
		return Steinberg::kNoInterface;
	}
	// The object lives on the test's stack, so references are not counted and nothing deletes it.
	Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
	Steinberg::uint32 PLUGIN_API release () override { return 1; }
	int reads = 0;
	int ticks = 0;
	std::function<void ()> onTick;
};

TEST (PwRunLoop, RunsDescriptorsAndTimersInThePipeWireLoopAndUnregistersFromItsOwnCallback)
{
	pw_init (nullptr, nullptr);
	pw_loop* loop = pw_loop_new (nullptr);
	pw_loop_enter (loop);
	{
		// The inner block ends the run loop, with the descriptor still registered in it, while the
		// PipeWire loop still exists.
		PwRunLoop runLoop (loop);
		Counting counting;
		int fds[2];
		ASSERT_EQ (pipe (fds), 0);
		EXPECT_EQ (runLoop.registerEventHandler (&counting, fds[0]), Steinberg::kResultOk);
		EXPECT_EQ (runLoop.registerTimer (&counting, 10), Steinberg::kResultOk);
		// An interval of 0 is refused and must not be counted in size() below.
		EXPECT_EQ (runLoop.registerTimer (&counting, 0), Steinberg::kInvalidArgument);
		EXPECT_EQ (runLoop.size (), 2u);
		const auto end = std::chrono::steady_clock::now () + std::chrono::milliseconds (100);
		while (std::chrono::steady_clock::now () < end)
			pw_loop_iterate (loop, 5);
		EXPECT_EQ (counting.reads, 0);
		// A 10 ms timer should tick about ten times in 100 ms. The lower bound leaves room for a
		// busy machine, the upper one for a single extra tick.
		EXPECT_GE (counting.ticks, 5);
		EXPECT_LE (counting.ticks, 11);
		ASSERT_EQ (write (fds[1], "x", 1), 1);
		pw_loop_iterate (loop, 50);
		EXPECT_EQ (counting.reads, 1);
		char byte = 0;
		// Empties the pipe; otherwise the descriptor would stay readable through the loop runs
		// below.
		ASSERT_EQ (read (fds[0], &byte, 1), 1);

		// The timer removes itself while its own callback is running, so the run loop must cope
		// with losing the entry it is serving.
		counting.onTick = [&] { runLoop.unregisterTimer (&counting); };
		const int ticks = counting.ticks;
		const auto later = std::chrono::steady_clock::now () + std::chrono::milliseconds (60);
		while (std::chrono::steady_clock::now () < later)
			pw_loop_iterate (loop, 5);
		// Exactly one more tick in 60 ms: the one that unregistered the timer.
		EXPECT_EQ (counting.ticks, ticks + 1);
		EXPECT_EQ (runLoop.unregisterTimer (&counting), Steinberg::kInvalidArgument);
		EXPECT_EQ (runLoop.size (), 1u); // the descriptor: removed with the run loop
		close (fds[0]);
		close (fds[1]);
	}
	pw_loop_leave (loop);
	pw_loop_destroy (loop);
}

} // namespace
