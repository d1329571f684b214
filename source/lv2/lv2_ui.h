// SPDX-License-Identifier: GPL-3.0-or-later
// The UI side of the LV2 plug-in: the X11 view on a Plugin of its own that never processes
// and serves as the face's model. Port events feed the model; the face's edits go out
// through the host's write function, bracketed by ui:touch where the host offers it. The
// view's run loop is the host's idle calls, whether or not the host announced them with the
// ui:idleInterface feature, and its size goes to the host by ui:resize.
#pragma once

#include "lv2_ports.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <vector>

namespace Ombrel {

class Plugin;
class X11Editor;

namespace Lv2 {

/** A run loop that runs when the host calls idle(): each call handles the descriptors that
    are readable and fires the timers that are due, or every timer when asked to tick now. */
class IdleRunLoop : public Steinberg::Linux::IRunLoop
{
public:
	Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
	                                                    Steinberg::Linux::FileDescriptor fd) override;
	Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
	Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
	                                             Steinberg::Linux::TimerInterval ms) override;
	Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;
	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
	// Owned by the UI, which outlives every registration.
	Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
	Steinberg::uint32 PLUGIN_API release () override { return 1; }

	void idle (bool tickNow = false);
	bool empty () const { return handlers.empty () && timers.empty (); }

private:
	struct Handler
	{
		Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
		Steinberg::Linux::FileDescriptor fd;
	};
	struct Timer
	{
		Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
		uint64_t intervalMs;
		uint64_t dueMs;
	};
	std::vector<Handler> handlers;
	std::vector<Timer> timers;
};

class Ui
{
public:
	/** Null without ui:parent or when the view cannot open its window. */
	static Ui* create (const LV2_Feature* const* features, LV2UI_Write_Function write,
	                   LV2UI_Controller controller, LV2UI_Widget* widget);
	~Ui ();
	Ui (const Ui&) = delete;
	Ui& operator= (const Ui&) = delete;

	void portEvent (uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);
	/** The host's idle call: the view's events and its tick. The first call, and the first
	    after a control value arrived, ticks at once. */
	int idle ();
	uint32_t getOptions (LV2_Options_Option* options);
	uint32_t setOptions (const LV2_Options_Option* options);

	// For tests.
	Plugin& model () const { return *face; }
	X11Editor& view () const { return *editor; }

private:
	/** The host's side of the view: its size requests go to ui:resize. */
	class Frame : public Steinberg::IPlugFrame
	{
	public:
		explicit Frame (Ui& ui) : ui (ui) {}
		Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
		Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
		Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
		Steinberg::uint32 PLUGIN_API release () override { return 1; }

	private:
		Ui& ui;
	};

	/** The model's edits, turned into port writes inside touch brackets. */
	class Edits : public Steinberg::Vst::IComponentHandler
	{
	public:
		explicit Edits (Ui& ui) : ui (ui) {}
		Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
		Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id,
		                                           Steinberg::Vst::ParamValue value) override;
		Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
		Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32) override { return Steinberg::kResultOk; }
		Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
		Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
		Steinberg::uint32 PLUGIN_API release () override { return 1; }

	private:
		Ui& ui;
	};

	Ui () = default;
	void reportSize ();
	/** The scale factor among options, 0 when there is none. */
	float scaleFactorIn (const LV2_Options_Option* options) const;

	Plugin* face = nullptr;
	X11Editor* editor = nullptr;
	IdleRunLoop loop;
	Frame frame {*this};
	Edits edits {*this};
	bool idleOffered = false;  // ui:idleInterface was among the features
	bool idleCalled = false;   // the host has called idle(), announced or not
	bool valuesArrived = false; // a control port event since the last idle()

	LV2UI_Write_Function write = nullptr;
	LV2UI_Controller controller = nullptr;
	const LV2UI_Resize* resize = nullptr;
	const LV2UI_Touch* touch = nullptr;
	uint32_t scaleFactorKey = 0; // mapped URIDs, 0 without urid:map
	uint32_t floatType = 0;
	float scaleFactor = 1.0f;
};

} // namespace Lv2
} // namespace Ombrel
