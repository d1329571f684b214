// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor_core.h"

#include "ombrel.h"
#include "plugin.h"

#include "host/test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace Ombrel;
using Call = OmbrelTest::RecordingHandler::Call;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;
using Steinberg::tresult;

/** Also notes, at each performEdit, what paramValues and the edit controller hold. */
class WitnessHandler : public OmbrelTest::RecordingHandler
{
public:
	// Samples both stores before delegating, so the vectors show the state at the moment the host
	// is told, not after the call returns. The pointer isn't checked, so plugin must be set before
	// the first edit arrives.
	tresult PLUGIN_API performEdit (ParamID id, ParamValue value) override
	{
		storedAtPerform.push_back (plugin->paramValues[id].load ());
		controllerAtPerform.push_back (plugin->getParamNormalized (id));
		return RecordingHandler::performEdit (id, value);
	}

	Plugin* plugin = nullptr;
	std::vector<double> storedAtPerform;
	std::vector<double> controllerAtPerform;
};

class EditorGestures : public ::testing::Test
{
protected:
	// Runs once the members exist: the handler learns which plugin to sample before it is
	// attached, so an edit can't reach it with a null pointer.
	EditorGestures ()
	{
		handler.plugin = holder.plugin;
		holder->setComponentHandler (&handler);
	}

	// Writes the stored value directly, past the component handler, so preparing a test adds
	// nothing to the recorded calls.
	void setValue (int id, double v) { holder->paramValues[id].store (v); }
	double value (int id) const { return holder->paramValues[id].load (); }
	const std::vector<Call>& calls () const { return handler.calls; }
	std::string trace () const { return handler.trace (); }

	WitnessHandler handler; // outlives the plugin, which holds on to it until terminated
	OmbrelTest::PluginHolder holder;
	// Must stay declared after holder, because its initializer reads holder.plugin.
	EditorCore core {holder.plugin};
};

// --- layout and hit tests -------------------------------------------------------

TEST_F (EditorGestures, StartsIdleWithTheLayoutTables)
{
	// The sizes are asserted, not just expected, because the label checks below index into
	// buttons.
	ASSERT_EQ (core.knobs.size (), 7u);
	ASSERT_EQ (core.buttons.size (), 5u);
	EXPECT_EQ (core.dragParam, -1);
	EXPECT_EQ (core.plugin, holder.plugin);
	EXPECT_STREQ (core.buttons[2].label, "\xC3\x98 INVERT L");
	EXPECT_STREQ (core.buttons[3].label, "\xC3\x98 INVERT R");
}

// The limit is inclusive and measured as a straight-line distance: 70 pixels from the centre for
// Gain, 34 for the smaller knobs. On a diagonal, 24 and 24 give 33.9 and hit, while 25 and 25 give
// 35.4 and miss.
TEST_F (EditorGestures, KnobsAreHitWithinEightPixelsOfTheirBody)
{
	struct Case
	{
		int x, y, expected;
	};
	const Case cases[] = {
	    {104, 160, kGain},  {104 + 70, 160, kGain}, {104 + 71, 160, -1}, {104, 160 - 70, kGain},
	    {104, 160 - 71, -1}, {330, 96, kPan},       {330 + 34, 96, kPan}, {330 + 35, 96, -1},
	    {416, 96 + 34, kWidth}, {502 - 24, 96 + 24, kGlide}, {502 - 25, 96 + 25, -1}, // 33.9 and 35.4 away
	    {330, 228, kDuckAmount}, {416, 228, kDuckThreshold}, {502, 228, kDuckRelease},
	    {0, 0, -1},           {250, 150, -1},
	};
	for (const Case& c : cases)
		EXPECT_EQ (core.hitKnob (c.x, c.y), c.expected) << c.x << ", " << c.y;
}

// Each button covers 96 by 30 pixels. The first spans x 20 to 115 and y 300 to 329, so 116 and 330
// are already outside. The next one starts at 126, which leaves a ten-pixel gap that belongs to
// neither.
TEST_F (EditorGestures, ButtonsIncludeTheirLeftAndTopEdgesOnly)
{
	struct Case
	{
		int x, y, expected;
	};
	const Case cases[] = {
	    {20, 300, kMono},   {115, 329, kMono},    {116, 310, -1},      {20, 330, -1},   {19, 310, -1},
	    {20, 299, -1},      {126, 300, kSwap},    {232, 315, kInvertL}, {338, 315, kInvertR},
	    {444, 300, kBypass}, {539, 329, kBypass}, {540, 315, -1},      {121, 315, -1}, // between two buttons
	};
	for (const Case& c : cases)
		EXPECT_EQ (core.hitButton (c.x, c.y), c.expected) << c.x << ", " << c.y;
}

// --- buttons --------------------------------------------------------------------

TEST_F (EditorGestures, ButtonPressTogglesInOneEditBracket)
{
	EXPECT_TRUE (core.mouseDown (30, 310, false, false));
	EXPECT_EQ (value (kMono), 1.0);
	EXPECT_EQ (holder->getParamNormalized (kMono), 1.0);
	EXPECT_TRUE (core.mouseDown (30, 310, false, true));
	EXPECT_EQ (value (kMono), 0.0);
	// Begin and end entries carry 0 as their value; only the 'p' entries hold a parameter value.
	// The second press passes true as its last argument and still toggles like the first.
	const std::vector<Call> expected {{'b', kMono, 0}, {'p', kMono, 1.0}, {'e', kMono, 0},
	                                  {'b', kMono, 0}, {'p', kMono, 0.0}, {'e', kMono, 0}};
	EXPECT_EQ (calls (), expected) << trace ();
	EXPECT_EQ (core.dragParam, -1) << "a button press starts no drag";
	EXPECT_FALSE (core.mouseUp ());
}

TEST_F (EditorGestures, ButtonTurnsOnAtOrBelowHalf)
{
	setValue (kBypass, 0.5);
	core.mouseDown (450, 310, false, false);
	EXPECT_EQ (value (kBypass), 1.0);
	setValue (kBypass, 0.51);
	core.mouseDown (450, 310, false, false);
	EXPECT_EQ (value (kBypass), 0.0);
}

// The double-click flag resets a knob but has no such meaning on a button. Both presses toggle, so
// 1 goes to 0 and back, each in its own bracket.
TEST_F (EditorGestures, DoubleClickOnAButtonTogglesTwice)
{
	setValue (kSwap, 1.0);
	core.mouseDown (130, 305, false, false);
	core.mouseUp ();
	core.mouseDown (130, 305, true, false);
	core.mouseUp ();
	EXPECT_EQ (value (kSwap), 1.0);
	EXPECT_EQ (trace (), "b5 p5=0 e5 b5 p5=1 e5");
}

// --- knob drags -------------------------------------------------------------------

TEST_F (EditorGestures, DragOpensOnPressWritesOnMovesAndClosesOnRelease)
{
	// The return values tell whether a parameter was written or, for mouseUp, whether a drag was
	// closed. The press returns false although it has already opened the bracket.
	setValue (kPan, 0.5);
	EXPECT_FALSE (core.mouseDown (330, 96, false, false)) << "a press alone writes nothing";
	EXPECT_EQ (trace (), "b2");
	EXPECT_EQ (core.dragParam, kPan);
	EXPECT_EQ (value (kPan), 0.5);

	EXPECT_TRUE (core.mouseMove (330, 86, false));
	EXPECT_TRUE (core.mouseMove (900, 96, false)); // horizontal position never matters
	EXPECT_TRUE (core.mouseUp ());
	EXPECT_FALSE (core.mouseUp ()) << "only one release per drag";
	EXPECT_FALSE (core.mouseMove (330, 50, false)) << "hovering writes nothing";

	// Ten pixels up add 10 * 0.005, giving 0.55; the second move comes back down those ten pixels,
	// giving 0.5 although x jumped to 900.
	const std::vector<Call> expected {{'b', kPan, 0}, {'p', kPan, 0.5 + 10 * 0.005}, {'p', kPan, 0.5}, {'e', kPan, 0}};
	EXPECT_EQ (calls (), expected) << trace ();
	EXPECT_EQ (value (kPan), 0.5);
}

TEST_F (EditorGestures, PressDuringADragClosesThatDragFirst)
{
	// A view that missed a release: the open bracket is closed before anything else.
	setValue (kPan, 0.5);
	core.mouseDown (330, 96, false, false);
	core.mouseMove (330, 86, false);
	EXPECT_FALSE (core.mouseDown (104, 160, false, false)); // a new drag, on Gain
	EXPECT_EQ (core.dragParam, kGain);
	EXPECT_TRUE (core.mouseDown (20, 300, false, false)); // the Mono button
	EXPECT_EQ (core.dragParam, -1);
	// Pan's bracket closes before Gain's opens. Gain's stays empty because the pointer never
	// moved, and the button press closes it before sending its own three calls. Brackets therefore
	// never overlap.
	EXPECT_EQ (trace (), "b2 p2=0.55 e2 b0 e0 b4 p4=1 e4");
}

TEST_F (EditorGestures, DragMovesByTheVerticalDistanceStepByStep)
{
	struct Move
	{
		int y;
		bool fine;
	};
	struct Case
	{
		const char* what;
		double start;
		std::vector<Move> moves;
		double expected;
	};
	// A normal pixel is worth 0.005 and a fine one 0.0008. Every move adds to an already clamped
	// value, so overshoot is forgotten: from 1.0, y 50 stays at 1.0 and y 60 then gives 0.95.
	// Switching to fine affects later pixels only: 0.5 + 10 * 0.005 + 10 * 0.0008 = 0.558.
	const Case cases[] = {
	    {"200 pixels up reach the top", 0.0, {{-100, false}}, 1.0},
	    {"200 one-pixel steps", 0.0, {}, 1.0},
	    {"1250 fine pixels reach the top", 0.0, {{-1150, true}}, 1.0},
	    {"1000 fine pixels", 0.0, {{-900, true}}, 0.8},
	    {"down lowers", 0.6, {{110, false}}, 0.55},
	    {"past the top and back", 1.0, {{50, false}, {60, false}}, 0.95},
	    {"past the bottom and back", 0.1, {{400, false}, {380, false}}, 0.1},
	    {"fine from the next step on", 0.5, {{90, false}, {80, true}}, 0.5 + 0.05 + 0.008},
	    {"outside the face", 0.5, {{-5000, false}}, 1.0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE (c.what);
		std::vector<Move> moves = c.moves;
		// An empty list stands for 200 moves, y 99 down to -100, from the press at y 100. Their
		// sum must agree with the single 200-pixel move.
		if (moves.empty ()) // the one-pixel steps
			for (int y = 99; y >= -100; --y)
				moves.push_back ({y, false});
		setValue (kWidth, c.start);
		core.mouseDown (416, 100, false, false);
		for (const Move& m : moves)
			core.mouseMove (0, m.y, m.fine);
		core.mouseUp ();
		EXPECT_DOUBLE_EQ (value (kWidth), c.expected);
		EXPECT_GE (core.dragValue, 0.0);
		EXPECT_LE (core.dragValue, 1.0);
	}
}

// The ends are compared exactly, unlike the sums of steps above. The way back is 2200 fine pixels,
// worth 1.76, which is enough to clamp at 0 from the top.
TEST_F (EditorGestures, ReachingAnEndGivesItExactly)
{
	setValue (kGlide, 0.0);
	core.mouseDown (502, 96, false, false);
	core.mouseMove (502, 96 - 200, false);
	EXPECT_EQ (value (kGlide), 1.0);
	core.mouseMove (502, 96 + 2000, true);
	EXPECT_EQ (value (kGlide), 0.0);
	core.mouseUp ();
}

// The drag keeps its own running value from the press and doesn't reread the parameter. Ten pixels
// up give 0.3 + 0.05 = 0.35, not 0.95, so the host's write in between is replaced.
TEST_F (EditorGestures, DragStartsFromTheValueAtThePress)
{
	setValue (kDuckThreshold, 0.3);
	core.mouseDown (416, 228, false, false);
	setValue (kDuckThreshold, 0.9); // the host moves it meanwhile
	core.mouseMove (416, 218, false);
	core.mouseUp ();
	EXPECT_DOUBLE_EQ (value (kDuckThreshold), 0.35);
}

TEST_F (EditorGestures, PressMissingEverythingIsIgnored)
{
	EXPECT_FALSE (core.mouseDown (250, 20, false, false));
	EXPECT_FALSE (core.mouseDown (250, 20, true, false));
	EXPECT_FALSE (core.mouseMove (250, 0, false));
	EXPECT_FALSE (core.mouseUp ());
	EXPECT_TRUE (calls ().empty ()) << trace ();
}

// --- double-click reset -----------------------------------------------------------------

TEST_F (EditorGestures, DoubleClickResetsAKnobAfterTheFirstClickDrag)
{
	// The first click of a double-click is an ordinary press and release, which leaves an empty
	// bracket. The second press then sends the default in a complete bracket and leaves no drag
	// open for its release to close.
	setValue (kGain, 0.2);
	EXPECT_FALSE (core.mouseDown (104, 160, false, false));
	EXPECT_TRUE (core.mouseUp ());
	EXPECT_TRUE (core.mouseDown (104, 160, true, false));
	EXPECT_EQ (core.dragParam, -1) << "the reset starts no drag";
	EXPECT_FALSE (core.mouseUp ());
	EXPECT_EQ (value (kGain), 5.0 / 6.0);
	const std::vector<Call> expected {{'b', kGain, 0}, {'e', kGain, 0}, {'b', kGain, 0},
	                                  {'p', kGain, 0.8333333333333334}, {'e', kGain, 0}};
	EXPECT_EQ (calls (), expected) << trace ();

	setValue (kPan, 0.9);
	core.mouseDown (330, 96, true, false);
	EXPECT_EQ (value (kPan), 0.5);
}

// --- wheel ----------------------------------------------------------------------------

TEST_F (EditorGestures, WheelStepsTheKnobUnderThePointer)
{
	struct Case
	{
		double start, notches;
		bool fine;
		double expected;
	};
	// One notch is worth 0.02, or 0.004 when fine, and fractions of a notch count: -0.5 gives
	// 0.49. Ten notches from 0.9 would reach 1.1 and are clamped to 1.
	const Case cases[] = {
	    {0.5, 1, false, 0.52},   {0.5, 1, true, 0.504}, {0.5, -0.5, false, 0.49},
	    {0.5, -3, true, 0.488},  {0.9, 10, false, 1.0}, {0.1, -10, false, 0.0},
	};
	for (const Case& c : cases)
	{
		setValue (kPan, c.start);
		// The handler collects calls across the cases, so the list is emptied to let each one
		// check exactly three entries.
		handler.calls.clear ();
		EXPECT_TRUE (core.wheel (335, 100, c.notches, c.fine));
		EXPECT_DOUBLE_EQ (value (kPan), c.expected) << c.start << " + " << c.notches << " notches";
		ASSERT_EQ (calls ().size (), 3u) << trace ();
		EXPECT_EQ (calls ()[0], (Call {'b', kPan, 0}));
		EXPECT_EQ (calls ()[1].kind, 'p');
		EXPECT_EQ (calls ()[1].value, value (kPan));
		EXPECT_EQ (calls ()[2], (Call {'e', kPan, 0}));
	}
}

TEST_F (EditorGestures, WheelAtAnEndStillSendsAWholeEdit)
{
	setValue (kPan, 1.0);
	EXPECT_TRUE (core.wheel (330, 96, 1, false));
	EXPECT_EQ (trace (), "b2 p2=1 e2");
}

// An open drag blocks the wheel on the dragged knob and on the others alike. Otherwise a second
// bracket would open inside the first.
TEST_F (EditorGestures, WheelIsNotUsedOffKnobsOrDuringADrag)
{
	EXPECT_FALSE (core.wheel (30, 310, 1, false)) << "buttons ignore the wheel";
	EXPECT_FALSE (core.wheel (250, 20, 1, false));

	setValue (kWidth, 0.5);
	core.mouseDown (416, 96, false, false);
	EXPECT_FALSE (core.wheel (416, 96, 3, false));
	EXPECT_FALSE (core.wheel (330, 96, 3, false));
	core.mouseUp ();
	EXPECT_EQ (trace (), "b3 e3");
	EXPECT_EQ (value (kWidth), 0.5);
	EXPECT_EQ (value (kPan), 0.5);
}

// --- set ----------------------------------------------------------------------------

TEST_F (EditorGestures, SetClampsAndStoresBeforeAnnouncing)
{
	// set sends only the performEdit; the begin and end calls belong to the gestures that use it.
	// Infinity is clamped like other large values.
	const std::vector<std::pair<double, double>> cases {{-0.5, 0.0}, {1.5, 1.0}, {0.25, 0.25},
	                                                    {std::numeric_limits<double>::infinity (), 1.0}};
	for (const auto& [in, out] : cases)
	{
		handler.storedAtPerform.clear ();
		handler.controllerAtPerform.clear ();
		core.set (kDuckRelease, in);
		EXPECT_EQ (value (kDuckRelease), out);
		EXPECT_EQ (core.get (kDuckRelease), out);
		ASSERT_EQ (handler.storedAtPerform.size (), 1u);
		EXPECT_EQ (handler.storedAtPerform[0], out) << "stored before performEdit";
		EXPECT_EQ (handler.controllerAtPerform[0], out) << "the edit controller has it before the host";
		EXPECT_EQ (calls ().back (), (Call {'p', kDuckRelease, out}));
	}
}

// NaN fails every ordered comparison, so it needs handling apart from the clamp. The wheel must
// reject it before opening a bracket, or an empty edit would be recorded.
TEST_F (EditorGestures, SetIgnoresNaN)
{
	setValue (kGain, 0.4);
	core.set (kGain, std::numeric_limits<double>::quiet_NaN ());
	EXPECT_EQ (value (kGain), 0.4);
	EXPECT_TRUE (calls ().empty ()) << trace ();
	EXPECT_FALSE (core.wheel (104, 160, std::numeric_limits<double>::quiet_NaN (), false));
	EXPECT_TRUE (calls ().empty ()) << trace ();
}

} // namespace
