// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2_ui.h"

#include "editor_x11.h"
#include "plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <poll.h>

#include <cmath>
#include <cstring>
#include <ctime>

namespace Ombrel::Lv2 {

using namespace Steinberg;

namespace {

// Runs the X11 view inside an LV2 host by giving it the VST 3 interfaces it expects. Ui::create
// reads the host's features, makes the model and the view, and joins them to Frame, for size
// requests and the run loop, and to Edits, which turns parameter edits into port writes. In the
// other direction, portEvent puts the host's values into the model, and idle() drives the view's
// descriptors and timers through IdleRunLoop. Ui owns all of these, and the adapters do not count
// references.
uint64_t nowMs ()
{
	timespec t {};
	// The monotonic clock does not move when the system's time is set, which would otherwise stall
	// the timers or fire them early.
	clock_gettime (CLOCK_MONOTONIC, &t);
	return static_cast<uint64_t> (t.tv_sec) * 1000u + static_cast<uint64_t> (t.tv_nsec) / 1000000u;
}

// The common queryInterface: self for its own interface or FUnknown, null for others. It adds no
// reference, since the objects that use it live as long as the Ui and their addRef does nothing.
template <typename Interface>
tresult answer (Interface* self, const TUID iid, void** obj)
{
	if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
	{
		*obj = self;
		return kResultOk;
	}
	*obj = nullptr;
	return kNoInterface;
}

// The list ends at a null entry and may itself be null. A feature can come with null data, so
// present tells that case from an absent feature; it is only ever set to true, so the caller must
// start it at false.
const void* featureData (const LV2_Feature* const* features, const char* uri, bool* present = nullptr)
{
	for (int i = 0; features && features[i]; ++i)
	{
		if (std::strcmp (features[i]->URI, uri) == 0)
		{
			if (present)
				*present = true;
			return features[i]->data;
		}
	}
	return nullptr;
}

} // namespace

// --- the run loop --------------------------------------------------------------------------

tresult PLUGIN_API IdleRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
	if (!handler || fd < 0)
		return kInvalidArgument;
	handlers.push_back ({handler, fd});
	return kResultOk;
}

tresult PLUGIN_API IdleRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
	for (auto it = handlers.begin (); it != handlers.end (); ++it)
		if (it->handler == handler)
		{
			// erase invalidates the iterator, so the search has to end here.
			handlers.erase (it);
			return kResultOk;
		}
	return kInvalidArgument;
}

tresult PLUGIN_API IdleRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms)
{
	// An interval of 0 would be due at every idle(), so it is refused.
	if (!handler || ms == 0)
		return kInvalidArgument;
	timers.push_back ({handler, ms, nowMs () + ms});
	return kResultOk;
}

tresult PLUGIN_API IdleRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
	for (auto it = timers.begin (); it != timers.end (); ++it)
		if (it->handler == handler)
		{
			timers.erase (it);
			return kResultOk;
		}
	return kInvalidArgument;
}

tresult PLUGIN_API IdleRunLoop::queryInterface (const TUID iid, void** obj)
{
	return answer<Linux::IRunLoop> (this, iid, obj);
}

void IdleRunLoop::idle (bool tickNow)
{
	// Copies: a callback may register or unregister; the references keep the handlers alive.
	const std::vector<Handler> readable = handlers;
	for (const Handler& h : readable)
	{
		// A timeout of 0 makes poll return at once, so the host's UI thread never waits here.
		// Errors and hang-ups also count as a result, since poll reports them unasked.
		pollfd p {h.fd, POLLIN, 0};
		if (poll (&p, 1, 0) > 0)
			h.handler->onFDIsSet (h.fd);
	}
	const uint64_t now = nowMs ();
	// Due timers are collected first and fired after the loop, because onTimer may add or remove
	// timers while the loop still walks the vector.
	std::vector<IPtr<Linux::ITimerHandler>> due;
	for (Timer& t : timers)
	{
		// Hosts call idle() at about the tick's own rate (jalv: 30 Hz against 33 ms): a tick
		// due within a quarter interval fires now rather than one idle() late.
		if (tickNow || now + t.intervalMs / 4 >= t.dueMs)
		{
			// With 33 ms registered at 1000, the tick is due at 1033. An idle() at 1025 fires it,
			// since 1025 + 33 / 4 is 1033, and the next is due at 1058, counted from now.
			t.dueMs = now + t.intervalMs; // missed ticks are not made up
			due.push_back (t.handler);
		}
	}
	for (auto& handler : due)
		handler->onTimer ();
}

// --- the host's frame and the edits ----------------------------------------------------------

tresult PLUGIN_API Ui::Frame::resizeView (IPlugView* view, ViewRect* newSize)
{
	if (!view || !newSize)
		return kInvalidArgument;
	// Without ui:resize the host is not told, but the view still takes its new size below.
	if (ui.resize)
		ui.resize->ui_resize (ui.resize->handle, newSize->getWidth (), newSize->getHeight ());
	view->onSize (newSize);
	return kResultTrue;
}

tresult PLUGIN_API Ui::Frame::queryInterface (const TUID iid, void** obj)
{
	// The run loop in every case: many hosts look up the idle interface and call it without
	// passing ui:idleInterface. Until the first idle() it stays idle, and the view paints on
	// its own occasions (attachment, and the host's port events).
	if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
	{
		*obj = static_cast<Linux::IRunLoop*> (&ui.loop);
		return kResultOk;
	}
	return answer<IPlugFrame> (this, iid, obj);
}

tresult PLUGIN_API Ui::Edits::beginEdit (Vst::ParamID id)
{
	// The range is checked before the id is narrowed to int and used to find a port. Without
	// ui:touch the edit goes out with no bracket around it.
	if (id < kNumParams && ui.touch)
		ui.touch->touch (ui.touch->handle, portOfParam (static_cast<int> (id)), true);
	return kResultOk;
}

tresult PLUGIN_API Ui::Edits::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
	if (id >= kNumParams)
		return kInvalidArgument;
	const uint32_t port = portOfParam (static_cast<int> (id));
	// The view edits normalized values, while an LV2 control port carries display units. Format 0
	// in the write below marks a plain float.
	const float v = fromNormalized (port, value);
	ui.write (ui.controller, port, sizeof (float), 0, &v);
	return kResultOk;
}

tresult PLUGIN_API Ui::Edits::endEdit (Vst::ParamID id)
{
	if (id < kNumParams && ui.touch)
		ui.touch->touch (ui.touch->handle, portOfParam (static_cast<int> (id)), false);
	return kResultOk;
}

tresult PLUGIN_API Ui::Edits::queryInterface (const TUID iid, void** obj)
{
	return answer<Vst::IComponentHandler> (this, iid, obj);
}

// --- the UI ----------------------------------------------------------------------------------

Ui* Ui::create (const LV2_Feature* const* features, LV2UI_Write_Function write, LV2UI_Controller controller,
                LV2UI_Widget* widget)
{
	bool hasParent = false;
	// The window's id is the data pointer's own value, not something it points to.
	const auto parent = reinterpret_cast<uintptr_t> (featureData (features, LV2_UI__parent, &hasParent));
	if (!hasParent || parent == 0 || !write)
		return nullptr;

	auto* self = new Ui ();
	self->write = write;
	self->controller = controller;
	self->resize = static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize));
	self->touch = static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch));
	// Only the feature's presence matters here, so its data is ignored.
	featureData (features, LV2_UI__idleInterface, &self->idleOffered);
	// Without urid:map both keys stay 0; scaleFactorIn then finds nothing and getOptions answers
	// unknown.
	if (const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)))
	{
		self->scaleFactorKey = map->map (map->handle, LV2_UI__scaleFactor);
		self->floatType = map->map (map->handle, LV2_ATOM__Float);
	}

	self->face = new Plugin ();
	self->face->initialize (nullptr);
	self->face->setComponentHandler (&self->edits);
	self->editor = new X11Editor (self->face);
	// The frame has to be set before attached(), because a VST 3 view on Linux gets its run loop
	// through it.
	self->editor->setFrame (&self->frame);
	const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
	if (const float factor = self->scaleFactorIn (options); factor > 0)
	{
		// The factor is kept only if the view took it, so getOptions reports the one in use, or 1
		// when it was refused.
		if (self->editor->setContentScaleFactor (factor) == kResultTrue)
			self->scaleFactor = factor;
	}
	self->editor->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID);
	// An id of 0 means that no window was opened. The destructor then releases both the view and
	// the model.
	if (self->editor->windowId () == 0)
	{
		delete self;
		return nullptr;
	}
	self->reportSize ();
	if (widget)
		*widget = reinterpret_cast<LV2UI_Widget> (static_cast<uintptr_t> (self->editor->windowId ()));
	return self;
}

Ui::~Ui ()
{
	// The view goes before the model it was built on. The loop, frame and edits are members,
	// destroyed only after this body, so they are still there while the view detaches.
	if (editor)
	{
		editor->removed ();
		editor->release ();
	}
	if (face)
	{
		face->terminate ();
		face->release ();
	}
}

void Ui::reportSize ()
{
	if (resize)
		resize->ui_resize (resize->handle, editor->frameWidth (), editor->frameHeight ());
}

float Ui::scaleFactorIn (const LV2_Options_Option* options) const
{
	if (!options || !scaleFactorKey)
		return 0.0f;
	// The array ends at an entry with both key and value zero.
	for (const LV2_Options_Option* o = options; o->key || o->value; ++o)
	{
		// Type and size are checked before the value is read as a float.
		if (o->key == scaleFactorKey && o->type == floatType && o->size == sizeof (float) && o->value)
			return *static_cast<const float*> (o->value);
	}
	return 0.0f;
}

void Ui::portEvent (uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
	// Format 0 is the plain float protocol; events in other formats are ignored.
	if (format != 0 || bufferSize != sizeof (float) || !buffer || port >= kNumPorts)
		return;
	float value;
	std::memcpy (&value, buffer, sizeof value);
	const Port& p = kPorts[port];
	if (p.kind == PortKind::controlIn)
	{
		// A value that cannot be normalized gives NaN, and the model keeps its last one.
		const double x = toNormalized (port, value);
		if (!std::isnan (x))
			face->setParamNormalized (static_cast<Vst::ParamID> (p.param), x);
		valuesArrived = true;
	}
	else if (port == kLevelL)
		face->meterL.store (peakOfLevelDb (value));
	else if (port == kLevelR)
		face->meterR.store (peakOfLevelDb (value));
	else if (port == kDucking)
		face->duckMeter.store (gainOfDuckingDb (value));
	if (!idleOffered && !idleCalled)
		editor->onTick (); // no idle calls yet: the host's calls are the only chance to paint
}

int Ui::idle ()
{
	// The first call starts the view: its pending events (the exposures of a window the host
	// showed since attachment) and a tick now rather than an interval later. A control value
	// that arrived since the last call is shown now too; readouts wait for the tick.
	const bool tickNow = !idleCalled || valuesArrived;
	// Both flags change before the loop runs, so a control value that arrives during a callback is
	// still marked for the next call.
	idleCalled = true;
	valuesArrived = false;
	loop.idle (tickNow);
	// Zero tells the host that the UI is still open and should go on being called.
	return 0;
}

uint32_t Ui::getOptions (LV2_Options_Option* options)
{
	uint32_t status = LV2_OPTIONS_SUCCESS;
	// Options are answered one by one: an unknown one adds its bit to the status, and the rest are
	// still filled in.
	for (LV2_Options_Option* o = options; o && (o->key || o->value); ++o)
	{
		if (scaleFactorKey && o->key == scaleFactorKey)
		{
			o->size = sizeof (float);
			o->type = floatType;
			// The host gets a pointer into this object, valid only as long as the Ui exists.
			o->value = &scaleFactor;
		}
		else
			status |= LV2_OPTIONS_ERR_UNKNOWN;
	}
	return status;
}

uint32_t Ui::setOptions (const LV2_Options_Option* options)
{
	const float factor = scaleFactorIn (options);
	// Covers both a list without a scale factor, for which scaleFactorIn gives 0, and a factor
	// that is not positive.
	if (factor <= 0)
		return LV2_OPTIONS_ERR_UNKNOWN;
	if (editor->setContentScaleFactor (factor) != kResultTrue)
		return LV2_OPTIONS_ERR_BAD_VALUE;
	scaleFactor = factor;
	return LV2_OPTIONS_SUCCESS;
}

} // namespace Ombrel::Lv2
