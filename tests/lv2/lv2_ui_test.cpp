// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle's X11 UI as an LV2 host drives it, on a private Xvfb display: instantiated
// with a parent window from its binary, run by idle() calls (announced by ui:idleInterface
// or not) or by port events alone, and edited with real pointer input (XTest).

// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "editor_core.h"
#include "host/test_host.h"
#include "plugin.h"
#include "text_renderer.h"
#include "x11_host.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace OmbrelTest;

namespace {

constexpr const char* kPluginUri = "https://www.harvoy.com/plugins/ombrel";
constexpr uint32_t kGainPort = 6, kEnabledPort = 7, kPanPort = 8, kWidthPort = 9, kMonoPort = 10, kLevelLPort = 18, kLevelRPort = 19,
                   kDuckingPort = 20, kDuckAmountPort = 15;
constexpr int kGainX = 104, kGainY = 160; // the GAIN knob's centre on the face
constexpr int kBypassX = 490, kBypassY = 315;

/** The UI binary, loaded once. */
const LV2UI_Descriptor* descriptor ()
{
	static const LV2UI_Descriptor* d = [] () -> const LV2UI_Descriptor* {
		void* module = dlopen (OMBREL_LV2_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
		if (!module)
			return nullptr;
		auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (module, "lv2ui_descriptor"));
		return entry ? entry (0) : nullptr;
	}();
	return d;
}

/** The host's side: features, the recorded writes, touches and resizes. */
struct Host
{
	struct Write
	{
		uint32_t port;
		float value;
	};
	struct Touch
	{
		uint32_t port;
		bool grabbed;
		size_t writesBefore; // writes made before it
	};

	static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
	{
		auto* host = static_cast<Host*> (c);
		if (size == sizeof (float) && format == 0)
			host->writes.push_back ({port, *static_cast<const float*> (buffer)});
		else
			++host->badWrites;
	}
	static void touchPort (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
	{
		auto* host = static_cast<Host*> (h);
		host->touches.push_back ({port, grabbed, host->writes.size ()});
	}
	static int resizeUi (LV2UI_Feature_Handle h, int width, int height)
	{
		static_cast<Host*> (h)->sizes.push_back ({width, height});
		return 0;
	}
	static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
	{
		auto& uris = static_cast<Host*> (h)->uris;
		for (size_t i = 0; i < uris.size (); ++i)
			if (uris[i] == uri)
				return static_cast<LV2_URID> (i + 1);
		uris.emplace_back (uri);
		return static_cast<LV2_URID> (uris.size ());
	}

	/** The features a host like jalv offers; each may be left out. */
	std::vector<const LV2_Feature*> features (Window parent, bool withTouch = true, bool withIdle = true,
	                                           float scale = 0)
	{
		parentFeature = {LV2_UI__parent, reinterpret_cast<void*> (parent)};
		std::vector<const LV2_Feature*> list {&parentFeature, &resizeFeature, &mapFeature};
		if (withTouch)
			list.push_back (&touchFeature);
		if (withIdle)
			list.push_back (&idleFeature);
		if (scale > 0)
		{
			scaleValue = scale;
			options[0] = {LV2_OPTIONS_INSTANCE, 0, map (this, LV2_UI__scaleFactor), sizeof (float),
			              map (this, LV2_ATOM__Float), &scaleValue};
			options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
			list.push_back (&optionsFeature);
		}
		list.push_back (nullptr);
		return list;
	}

	std::vector<Write> writes;
	std::vector<Touch> touches;
	std::vector<std::pair<int, int>> sizes;
	int badWrites = 0;
	std::vector<std::string> uris;

	LV2UI_Resize resize {this, resizeUi};
	LV2UI_Touch touch {this, touchPort};
	LV2_URID_Map urid {this, map};
	float scaleValue = 1;
	LV2_Options_Option options[2] {};
	LV2_Feature parentFeature {};
	LV2_Feature resizeFeature {LV2_UI__resize, &resize};
	LV2_Feature touchFeature {LV2_UI__touch, &touch};
	LV2_Feature mapFeature {LV2_URID__map, &urid};
	LV2_Feature idleFeature {LV2_UI__idleInterface, nullptr};
	LV2_Feature optionsFeature {LV2_OPTIONS__options, options};
};

class Lv2Ui : public ::testing::Test
{
protected:
	void SetUp () override
	{
		ASSERT_TRUE (x.ok ()) << "no X display: run under cmake/with-xvfb.sh";
		ASSERT_NE (descriptor (), nullptr) << dlerror ();
		TestDisplay::errors = 0;
		idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor ()->extension_data (LV2_UI__idleInterface));
		ASSERT_NE (idleInterface, nullptr);
	}

	void TearDown () override
	{
		x.button (1, false);
		if (ui)
			descriptor ()->cleanup (ui);
		EXPECT_EQ (TestDisplay::errors, 0) << "X errors on the test's own connection";
	}

	Window instantiate (bool withTouch = true, bool withIdle = true, float scale = 0, Window parent = 0)
	{
		const auto features = host.features (parent ? parent : x.parent, withTouch, withIdle, scale);
		LV2UI_Widget widget = nullptr;
		ui = descriptor ()->instantiate (descriptor (), kPluginUri, OMBREL_LV2_BUNDLE "/", Host::write, &host,
		                                 &widget, features.data ());
		x.sync ();
		return static_cast<Window> (reinterpret_cast<uintptr_t> (widget));
	}

	void portEvent (uint32_t port, float value) { descriptor ()->port_event (ui, port, sizeof (float), 0, &value); }

	/** idle() at the host's 30 Hz for a while: events, then the ticks that fall due. */
	void idleFor (int ms)
	{
		const auto end = std::chrono::steady_clock::now () + std::chrono::milliseconds (ms);
		do
		{
			x.sync ();
			EXPECT_EQ (idleInterface->idle (ui), 0);
			std::this_thread::sleep_for (std::chrono::milliseconds (10));
		} while (std::chrono::steady_clock::now () < end);
		x.sync ();
	}

	/** The frame for a model with these values and readouts, texts drawn in. */
	std::vector<uint32_t> expectedFrame (const PluginHolder& model, double factor = 1.0) const
	{
		return renderedFace (*model, factor);
	}

	int differentPixels (Window window, const std::vector<uint32_t>& expected, int width, int height) const
	{
		const std::vector<uint32_t> shown = x.readPixels (window, width, height);
		if (shown.size () != expected.size ())
			return -1;
		int different = 0;
		for (size_t i = 0; i < shown.size (); ++i)
			different += shown[i] != (expected[i] & 0xFFFFFFu);
		return different;
	}

	TestDisplay x;
	Host host;
	LV2UI_Handle ui = nullptr;
	const LV2UI_Idle_Interface* idleInterface = nullptr;
};

TEST_F (Lv2Ui, ShowsTheFaceInTheParentAndReportsItsSize)
{
	const Window child = instantiate ();
	ASSERT_NE (ui, nullptr);
	ASSERT_NE (child, 0u);
	EXPECT_TRUE (x.isChildOf (child, x.parent));
	ASSERT_FALSE (host.sizes.empty ());
	EXPECT_EQ (host.sizes.back (), std::make_pair (560, 346));
	idleFor (60);
	PluginHolder model;
	EXPECT_EQ (differentPixels (child, expectedFrame (model), 560, 346), 0);
}

TEST_F (Lv2Ui, PortEventsRepaintTheFaceWithTheirValuesAndReadouts)
{
	const Window child = instantiate ();
	ASSERT_NE (child, 0u);
	idleFor (40);
	// Every control value arrives before the first idle() in jalv; here some arrive later.
	portEvent (kGainPort, -6);
	portEvent (kEnabledPort, 0);
	portEvent (kMonoPort, 1);
	portEvent (kDuckAmountPort, -20);
	portEvent (kLevelLPort, -1);
	portEvent (kLevelRPort, 2);
	portEvent (kDuckingPort, -12);
	idleFor (80);

	PluginHolder model;
	model->paramValues[Ombrel::kGain].store (0.75);
	model->paramValues[Ombrel::kBypass].store (1.0);
	model->paramValues[Ombrel::kMono].store (1.0);
	model->paramValues[Ombrel::kDuckAmount].store (0.5);
	model->meterL.store (std::pow (10.0f, -1.0f / 20.0f));
	model->meterR.store (std::pow (10.0f, 2.0f / 20.0f));
	model->duckMeter.store (std::pow (10.0f, -12.0f / 20.0f));
	EXPECT_EQ (differentPixels (child, expectedFrame (model), 560, 346), 0);
	EXPECT_TRUE (host.writes.empty ()) << "port events are not edits";
}

TEST_F (Lv2Ui, ADragWritesTheGainPortInsideTouchBracketsAndAClickTheEnabledPort)
{
	const Window child = instantiate ();
	ASSERT_NE (child, 0u);
	idleFor (40);
	x.moveTo (kGainX, kGainY);
	x.button (1, true);
	idleFor (40);
	for (int step = 1; step <= 4; ++step)
	{
		x.moveTo (kGainX, kGainY - 5 * step); // up: louder
		idleFor (40);
	}
	x.button (1, false);
	idleFor (40);

	ASSERT_EQ (host.touches.size (), 2u);
	EXPECT_EQ (host.touches[0].port, kGainPort);
	EXPECT_TRUE (host.touches[0].grabbed);
	EXPECT_EQ (host.touches[0].writesBefore, 0u);
	EXPECT_EQ (host.touches[1].port, kGainPort);
	EXPECT_FALSE (host.touches[1].grabbed);
	EXPECT_EQ (host.touches[1].writesBefore, host.writes.size ());
	ASSERT_GE (host.writes.size (), 1u);
	float previous = 0; // dB
	for (const Host::Write& w : host.writes)
	{
		EXPECT_EQ (w.port, kGainPort);
		EXPECT_GT (w.value, previous);
		previous = w.value;
	}
	// 20 pixels at 1/200 of the range each: a tenth of 72 dB.
	EXPECT_NEAR (host.writes.back ().value, 7.2f, 1e-3);
	EXPECT_EQ (host.badWrites, 0);

	// BYPASS on the face is the enabled port, off.
	host.writes.clear ();
	x.click (kBypassX, kBypassY);
	idleFor (40);
	ASSERT_EQ (host.writes.size (), 1u);
	EXPECT_EQ (host.writes[0].port, kEnabledPort);
	EXPECT_EQ (host.writes[0].value, 0.0f);
}

TEST_F (Lv2Ui, WithoutTouchEditsStillGoOut)
{
	const Window child = instantiate (false);
	ASSERT_NE (child, 0u);
	idleFor (40);
	x.click (kBypassX, kBypassY);
	idleFor (40);
	EXPECT_TRUE (host.touches.empty ());
	ASSERT_EQ (host.writes.size (), 1u);
	EXPECT_EQ (host.writes[0].port, kEnabledPort);
}

TEST_F (Lv2Ui, WithoutIdleCallsTheFaceIsPaintedOnAttachAndAtPortEvents)
{
	const Window child = instantiate (true, false);
	ASSERT_NE (child, 0u);
	x.sync ();
	PluginHolder model;
	EXPECT_EQ (differentPixels (child, expectedFrame (model), 560, 346), 0);
	portEvent (kGainPort, -6);
	x.sync ();
	model->paramValues[Ombrel::kGain].store (0.75);
	EXPECT_EQ (differentPixels (child, expectedFrame (model), 560, 346), 0);
}

TEST_F (Lv2Ui, AHostScaleFactorDrawsTheFaceLargerAndReportsThatSize)
{
	XResizeWindow (x.display, x.parent, 1160, 760);
	x.sync ();
	const Window child = instantiate (true, true, 2.0f);
	ASSERT_NE (child, 0u);
	ASSERT_FALSE (host.sizes.empty ());
	EXPECT_EQ (host.sizes.back (), std::make_pair (1120, 692));
	idleFor (60);
	PluginHolder model;
	EXPECT_EQ (differentPixels (child, expectedFrame (model, 2.0), 1120, 692), 0);

	// A new factor through the options interface: the host is asked for the new size.
	const auto* options = static_cast<const LV2_Options_Interface*> (descriptor ()->extension_data (LV2_OPTIONS__interface));
	ASSERT_NE (options, nullptr);
	float one = 1.0f;
	const LV2_Options_Option set[] = {
	    {LV2_OPTIONS_INSTANCE, 0, Host::map (&host, LV2_UI__scaleFactor), sizeof (float),
	     Host::map (&host, LV2_ATOM__Float), &one},
	    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
	EXPECT_EQ (options->set (ui, set), static_cast<uint32_t> (LV2_OPTIONS_SUCCESS));
	EXPECT_EQ (host.sizes.back (), std::make_pair (560, 346));
}

TEST_F (Lv2Ui, NoParentNoUi)
{
	const LV2_Feature* none[] = {nullptr};
	LV2UI_Widget widget = nullptr;
	EXPECT_EQ (descriptor ()->instantiate (descriptor (), kPluginUri, OMBREL_LV2_BUNDLE "/", Host::write, &host,
	                                        &widget, none),
	           nullptr);
}

TEST_F (Lv2Ui, FiftyInstantiateCleanupCyclesLeaveNothingBehind)
{
	// The first cycle makes what lives as long as the process (fonts, the text renderer's caches).
	ASSERT_NE (instantiate (), 0u);
	idleFor (40);
	descriptor ()->cleanup (ui);
	ui = nullptr;
	x.sync ();
	const int windows = x.windowCount ();
	const int clients = x.clientCount ();
	const size_t heap = heapInUse ();
	const size_t resident = residentBytes ();
	for (int cycle = 0; cycle < 50; ++cycle)
	{
		// Every other host calls idle() without announcing it: the view's registrations with
		// the run loop go with it all the same.
		const Window child = instantiate (true, cycle % 2 == 0);
		ASSERT_NE (child, 0u) << "cycle " << cycle;
		portEvent (kGainPort, static_cast<float> (-cycle)); // a new frame every time
		idleFor (cycle == 49 ? 40 : 0);
		descriptor ()->cleanup (ui);
		ui = nullptr;
		x.sync ();
		ASSERT_EQ (x.windowCount (), windows) << "cycle " << cycle;
		ASSERT_EQ (x.clientCount (), clients) << "cycle " << cycle << ": a connection was left open";
	}
	EXPECT_LT (heapInUse (), heap + 512 * 1024) << "heap in use grew from " << heap << " to " << heapInUse ();
	if (!underSanitizer ())
	{
		EXPECT_LT (residentBytes (), resident + 4 * 1024 * 1024)
		    << "resident memory grew from " << resident << " to " << residentBytes ();
	}
}

// --- the three ways hosts drive the UI ------------------------------------------------------

/** How a host gives the UI its turns between its own events. */
struct HostKind
{
	const char* name;
	bool idleFeature; // passes ui:idleInterface at instantiation
	bool callsIdle;   // calls the idle interface on a timer
};

const HostKind kHostKinds[] = {
    {"IdleFeatureAndCalls", true, true},      // jalv
    {"IdleCallsWithoutFeature", false, true}, // Qtractor, Audacity: the interface looked up, never announced
    {"PortEventsOnly", false, false},         // no idle calls: the meters' port events during playback
};

void PrintTo (const HostKind& kind, std::ostream* out)
{
	*out << kind.name;
}

std::string nameOf (const HostKind& kind)
{
	return kind.name;
}

/** The values a host sends after instantiation, and the model that shows them. */
void sendValues (const std::function<void (uint32_t, float)>& send)
{
	send (kGainPort, -6);
	send (kPanPort, 30);
	send (kWidthPort, 150);
	send (kMonoPort, 1);
}

void showValues (PluginHolder& model)
{
	model->paramValues[Ombrel::kGain].store (0.75);
	model->paramValues[Ombrel::kPan].store (0.65);
	model->paramValues[Ombrel::kWidth].store (0.75);
	model->paramValues[Ombrel::kMono].store (1.0);
}

class Lv2UiHostKinds : public Lv2Ui
{
protected:
	/** One turn of the host's loop: an idle() call, or for a host that never calls it, a
	    readout's port event (silence, as the face shows by default). */
	void turn (const HostKind& kind)
	{
		x.sync ();
		if (kind.callsIdle)
			EXPECT_EQ (idleInterface->idle (ui), 0);
		else
			portEvent (kLevelLPort, -60);
		x.sync ();
	}

	/** Turns at the host's pace, about every 10 ms, for a while. */
	void turnsFor (const HostKind& kind, int ms)
	{
		const auto end = std::chrono::steady_clock::now () + std::chrono::milliseconds (ms);
		do
		{
			turn (kind);
			std::this_thread::sleep_for (std::chrono::milliseconds (10));
		} while (std::chrono::steady_clock::now () < end);
	}

	/** A parent of its own for a face at the factor, shown now or left for the host to show. */
	Window makeParent (float scale, bool shown)
	{
		return x.makeParent (static_cast<int> (560 * scale) + 40, static_cast<int> (346 * scale) + 54, shown);
	}
};

// The face at the host's values after the first turn that finds the window shown, whether
// the parent was shown before instantiation or later (as Qtractor shows its editor window).
class Lv2UiFirstTurn : public Lv2UiHostKinds,
                       public ::testing::WithParamInterface<std::tuple<HostKind, float, bool>>
{
};

TEST_P (Lv2UiFirstTurn, ShowsTheExactFaceAtTheHostsValues)
{
	const auto& [kind, scale, shownLate] = GetParam ();
	const Window parent = makeParent (scale, !shownLate);
	const Window child = instantiate (true, kind.idleFeature, scale, parent);
	ASSERT_NE (child, 0u);
	sendValues ([this] (uint32_t port, float value) { portEvent (port, value); });
	turn (kind);
	if (shownLate)
	{
		XMapRaised (x.display, parent);
		x.sync ();
		turn (kind);
	}
	PluginHolder model;
	showValues (model);
	const int width = static_cast<int> (560 * scale), height = static_cast<int> (346 * scale);
	EXPECT_EQ (differentPixels (child, expectedFrame (model, scale), width, height), 0);
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2UiFirstTurn,
                          ::testing::Combine (::testing::ValuesIn (kHostKinds), ::testing::Values (1.0f, 2.0f),
                                              ::testing::Values (false, true)),
                          [] (const auto& info) {
	                          return nameOf (std::get<0> (info.param)) + (std::get<1> (info.param) > 1 ? "_2x" : "_1x") +
	                                 (std::get<2> (info.param) ? "_ShownLate" : "_ShownFirst");
                          });

// A control value from the host shows within one idle call (at once where there are none),
// not a tick later.
class Lv2UiPortEvent : public Lv2UiHostKinds, public ::testing::WithParamInterface<std::tuple<HostKind, float>>
{
};

TEST_P (Lv2UiPortEvent, LightsMonoWithinOneIdleCall)
{
	const auto& [kind, scale] = GetParam ();
	const Window child = instantiate (true, kind.idleFeature, scale, makeParent (scale, true));
	ASSERT_NE (child, 0u);
	turnsFor (kind, 60);
	portEvent (kMonoPort, 1);
	if (kind.callsIdle)
		turn (kind);
	x.sync ();
	PluginHolder model;
	model->paramValues[Ombrel::kMono].store (1.0);
	const int width = static_cast<int> (560 * scale), height = static_cast<int> (346 * scale);
	EXPECT_EQ (differentPixels (child, expectedFrame (model, scale), width, height), 0);
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2UiPortEvent,
                          ::testing::Combine (::testing::ValuesIn (kHostKinds), ::testing::Values (1.0f, 2.0f)),
                          [] (const auto& info) {
	                          return nameOf (std::get<0> (info.param)) + (std::get<1> (info.param) > 1 ? "_2x" : "_1x");
                          });

// A drag on GAIN with the host's turns in between: writes to the gain port, bracketed by
// touch where the host offers ui:touch.
class Lv2UiDrag : public Lv2UiHostKinds, public ::testing::WithParamInterface<std::tuple<HostKind, bool>>
{
};

TEST_P (Lv2UiDrag, WritesTheGainPort)
{
	const auto& [kind, withTouch] = GetParam ();
	const Window child = instantiate (withTouch, kind.idleFeature, 0, makeParent (1.0f, true));
	ASSERT_NE (child, 0u);
	turnsFor (kind, 40);
	x.moveTo (kGainX, kGainY);
	x.button (1, true);
	turnsFor (kind, 40);
	for (int step = 1; step <= 4; ++step)
	{
		x.moveTo (kGainX, kGainY - 5 * step);
		turnsFor (kind, 40);
	}
	x.button (1, false);
	turnsFor (kind, 40);

	ASSERT_GE (host.writes.size (), 1u);
	float previous = 0; // dB
	for (const Host::Write& w : host.writes)
	{
		EXPECT_EQ (w.port, kGainPort);
		EXPECT_GT (w.value, previous);
		previous = w.value;
	}
	EXPECT_NEAR (host.writes.back ().value, 7.2f, 1e-3);
	if (withTouch)
	{
		ASSERT_EQ (host.touches.size (), 2u);
		EXPECT_EQ (host.touches[0].port, kGainPort);
		EXPECT_TRUE (host.touches[0].grabbed);
		EXPECT_EQ (host.touches[0].writesBefore, 0u);
		EXPECT_EQ (host.touches[1].port, kGainPort);
		EXPECT_FALSE (host.touches[1].grabbed);
		EXPECT_EQ (host.touches[1].writesBefore, host.writes.size ());
	}
	else
		EXPECT_TRUE (host.touches.empty ());
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2UiDrag,
                          ::testing::Combine (::testing::ValuesIn (kHostKinds), ::testing::Values (false, true)),
                          [] (const auto& info) {
	                          return nameOf (std::get<0> (info.param)) +
	                                 (std::get<1> (info.param) ? "_Touch" : "_NoTouch");
                          });

} // namespace
