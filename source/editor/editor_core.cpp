// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor_core.h"

#include "plugin.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace Ombrel {

namespace {

// Pointer and wheel rates, in normalized value per pixel or per notch.
constexpr double kDragStep = 0.005;     // full range in 200 pixels
constexpr double kFineDragStep = 0.0008; // full range in 1250 pixels
constexpr double kWheelStep = 0.02;
constexpr double kFineWheelStep = 0.004;
constexpr int kKnobSlack = 8; // pixels around a knob body that still hit it

double clampUnit (double v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; }

} // namespace

EditorCore::EditorCore (Plugin* plugin_)
: knobs (std::begin (kKnobs), std::end (kKnobs))
, buttons (std::begin (kButtons), std::end (kButtons))
, plugin (plugin_)
{
}

double EditorCore::get (int id) const
{
	return plugin->paramValues[id].load ();
}

void EditorCore::set (int id, double value)
{
	if (std::isnan (value))
		return; // no value to write; the Plugin ignores NaN for the same reason
	const double v = clampUnit (value);
	const auto tag = static_cast<Steinberg::Vst::ParamID> (id);
	// The audio thread must see the value before the host hears of it.
	plugin->paramValues[id].store (v);
	plugin->setParamNormalized (tag, v);
	plugin->performEdit (tag, v);
}

void EditorCore::begin (int id)
{
	plugin->beginEdit (static_cast<Steinberg::Vst::ParamID> (id));
}

void EditorCore::end (int id)
{
	plugin->endEdit (static_cast<Steinberg::Vst::ParamID> (id));
}

int EditorCore::hitKnob (int x, int y) const
{
	for (const Knob& k : knobs)
	{
		const double dx = static_cast<double> (static_cast<int64_t> (x) - k.cx);
		const double dy = static_cast<double> (static_cast<int64_t> (y) - k.cy);
		if (std::hypot (dx, dy) <= k.radius + kKnobSlack)
			return k.param;
	}
	return -1;
}

int EditorCore::hitButton (int x, int y) const
{
	for (const Button& b : buttons)
	{
		if (b.x <= x && static_cast<int64_t> (x) < static_cast<int64_t> (b.x) + b.w && b.y <= y &&
		    static_cast<int64_t> (y) < static_cast<int64_t> (b.y) + b.h)
			return b.param;
	}
	return -1;
}

bool EditorCore::mouseDown (int x, int y, bool doubleClick, bool /*fine*/)
{
	// A press with a drag still open (a release the view never saw) closes that edit
	// first, so that the host never sees a bracket opened twice or left open.
	mouseUp ();
	const int b = hitButton (x, y);
	if (b >= 0)
	{
		begin (b);
		set (b, get (b) > 0.5 ? 0.0 : 1.0);
		end (b);
		return true;
	}

	const int k = hitKnob (x, y);
	if (k < 0)
		return false;
	if (doubleClick)
	{
		begin (k);
		set (k, plugin->defaultValue (static_cast<unsigned int> (k)));
		end (k);
		return true;
	}
	dragParam = k;
	dragY = y;
	dragValue = get (k);
	begin (k);
	return false;
}

bool EditorCore::mouseMove (int /*x*/, int y, bool fine)
{
	if (dragParam < 0)
		return false;
	const double step = fine ? kFineDragStep : kDragStep;
	// The reference follows the pointer, so the clamp applies step by step.
	const double pixels = static_cast<double> (static_cast<int64_t> (dragY) - y);
	dragValue = clampUnit (pixels * step + dragValue);
	dragY = y;
	set (dragParam, dragValue);
	return true;
}

bool EditorCore::mouseUp ()
{
	if (dragParam < 0)
		return false;
	end (dragParam);
	dragParam = -1;
	return true;
}

bool EditorCore::wheel (int x, int y, double notches, bool fine)
{
	const int k = hitKnob (x, y);
	if (k < 0 || dragParam >= 0 || std::isnan (notches))
		return false;
	begin (k);
	set (k, clampUnit (notches * (fine ? kFineWheelStep : kWheelStep) + get (k)));
	end (k);
	return true;
}

} // namespace Ombrel
