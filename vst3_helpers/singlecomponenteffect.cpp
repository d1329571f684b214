// SPDX-License-Identifier: GPL-3.0-or-later
#include "singlecomponenteffect.h"

namespace Steinberg {
namespace Vst {

// Joins component, audio processor and edit controller in one object, with base behaviour for a
// concrete effect to build on. Buses live in four lists, one per media type and direction; the add
// methods fill them, and the host's bus calls find the right list through getBusList or use the
// audio lists directly. The host's setup is kept in processSetup, which holds 44100 Hz, blocks of
// 1024 samples and 32-bit realtime until setupProcessing replaces it. Audio processing and state
// are left to the derived effect.
SingleComponentEffect::SingleComponentEffect ()
: audioInputs (kAudio, kInput)
, audioOutputs (kAudio, kOutput)
, eventInputs (kEvent, kInput)
, eventOutputs (kEvent, kOutput)
{
	processSetup.processMode = kRealtime;
	processSetup.symbolicSampleSize = kSample32;
	processSetup.maxSamplesPerBlock = 1024;
	processSetup.sampleRate = 44100.0;
}

SingleComponentEffect::~SingleComponentEffect () = default;

tresult PLUGIN_API SingleComponentEffect::initialize (FUnknown* context)
{
	return EditControllerEx1::initialize (context);
}

// Parameters and buses go before the base class shuts down. An object that is initialised again
// starts with neither, so the effect has to add them on each initialisation.
tresult PLUGIN_API SingleComponentEffect::terminate ()
{
	parameters.removeAll ();
	removeAllBusses ();
	return EditControllerEx1::terminate ();
}

tresult PLUGIN_API SingleComponentEffect::queryInterface (const TUID iid, void** obj)
{
	// Each of these returns at once on a match, with a reference taken. They come first because
	// the base class knows only the controller side.
	DEF_INTERFACE (IComponent)
	DEF_INTERFACE (IAudioProcessor)
	DEF_INTERFACE (IProcessContextRequirements)
	// Controller and processor are one object: there is no peer to connect to.
	if (FUnknownPrivate::iidEqual (iid, IConnectionPoint::iid))
	{
		*obj = nullptr;
		return kNoInterface;
	}
	return EditControllerEx1::queryInterface (iid, obj);
}

// A media type or direction outside the known values gives null, which callers turn into a count
// of 0 or kInvalidArgument.
BusList* SingleComponentEffect::getBusList (MediaType type, BusDirection dir)
{
	if (type == kAudio)
		return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
	if (type == kEvent)
		return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
	return nullptr;
}

namespace {

// Layout is the one argument that differs between the kinds: a speaker arrangement for audio, a
// channel count for events. The returned pointer is borrowed and carries no reference of its own.
template <typename BusClass, typename Layout>
BusClass* addBus (BusList& list, const TChar* name, BusType busType, int32 flags, Layout layout)
{
	auto* bus = new BusClass (name, busType, flags, layout);
	// A new bus starts with a count of 1. Passing false adopts that reference; adding another
	// would leave the bus alive after the list is cleared.
	list.push_back (IPtr<Bus> (bus, false)); // the list takes the one reference
	return bus;
}

} // namespace

AudioBus* SingleComponentEffect::addAudioInput (const TChar* name, SpeakerArrangement arr,
                                                BusType busType, int32 flags)
{
	return addBus<AudioBus> (audioInputs, name, busType, flags, arr);
}

AudioBus* SingleComponentEffect::addAudioOutput (const TChar* name, SpeakerArrangement arr,
                                                 BusType busType, int32 flags)
{
	return addBus<AudioBus> (audioOutputs, name, busType, flags, arr);
}

EventBus* SingleComponentEffect::addEventInput (const TChar* name, int32 channels,
                                                BusType busType, int32 flags)
{
	return addBus<EventBus> (eventInputs, name, busType, flags, channels);
}

EventBus* SingleComponentEffect::addEventOutput (const TChar* name, int32 channels,
                                                 BusType busType, int32 flags)
{
	return addBus<EventBus> (eventOutputs, name, busType, flags, channels);
}

tresult SingleComponentEffect::removeAudioBusses ()
{
	// Clearing releases the lists' references, so pointers kept from the add methods must not be
	// used afterwards unless they hold a reference themselves.
	audioInputs.clear ();
	audioOutputs.clear ();
	return kResultOk;
}

tresult SingleComponentEffect::removeEventBusses ()
{
	eventInputs.clear ();
	eventOutputs.clear ();
	return kResultOk;
}

tresult SingleComponentEffect::removeAllBusses ()
{
	removeAudioBusses ();
	removeEventBusses ();
	return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::getControllerClassId (TUID /*classId*/)
{
	// There is no separate controller class to name; the controller interface is reached by
	// querying this same object.
	return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode (IoMode /*mode*/)
{
	return kNotImplemented;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount (MediaType type, BusDirection dir)
{
	BusList* list = getBusList (type, dir);
	// An unknown type or direction counts as having no buses, since an int32 result leaves no room
	// for an error code.
	return list ? static_cast<int32> (list->size ()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo (MediaType type, BusDirection dir,
                                                      int32 index, BusInfo& info)
{
	BusList* list = getBusList (type, dir);
	if (!list || index < 0 || index >= static_cast<int32> (list->size ()))
		return kInvalidArgument;
	Bus* bus = list->at (static_cast<size_t> (index));
	// Type and direction come from the request that chose the list; the bus then adds its own
	// details.
	info.mediaType = type;
	info.direction = dir;
	return bus->getInfo (info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo (RoutingInfo& /*inInfo*/,
                                                          RoutingInfo& /*outInfo*/)
{
	return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus (MediaType type, BusDirection dir,
                                                       int32 index, TBool state)
{
	BusList* list = getBusList (type, dir);
	if (!list || index < 0 || index >= static_cast<int32> (list->size ()))
		return kInvalidArgument;
	// Only the flag on the bus changes; no processing resources are set up or freed here.
	list->at (static_cast<size_t> (index))->setActive (state);
	return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setActive (TBool /*state*/)
{
	return kResultOk;
}

// One override answers for both component and controller, so a derived effect restores its
// processor and parameter state in one place.
tresult PLUGIN_API SingleComponentEffect::setState (IBStream* /*state*/)
{
	return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::getState (IBStream* /*state*/)
{
	return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements (SpeakerArrangement* inputs,
                                                              int32 numIns,
                                                              SpeakerArrangement* outputs,
                                                              int32 numOuts)
{
	if (numIns < 0 || numOuts < 0)
		return kInvalidArgument;
	// Both counts are checked before any bus is touched, so a refusal leaves the arrangements as
	// they were. Fewer arrangements than buses are accepted: with two inputs and numIns 1, the
	// first is changed and the second keeps its layout.
	if (numIns > static_cast<int32> (audioInputs.size ()) ||
	    numOuts > static_cast<int32> (audioOutputs.size ()))
		return kResultFalse;

	for (int32 i = 0; i < numIns; ++i)
	{
		auto* bus = FCast<AudioBus> (audioInputs.at (static_cast<size_t> (i)).get ());
		// The arrangement is taken as given, without a check on its channels. An effect that
		// supports only certain layouts has to override this method.
		if (bus)
			bus->setArrangement (inputs[i]);
	}
	for (int32 i = 0; i < numOuts; ++i)
	{
		auto* bus = FCast<AudioBus> (audioOutputs.at (static_cast<size_t> (i)).get ());
		if (bus)
			bus->setArrangement (outputs[i]);
	}
	return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement (BusDirection dir, int32 index,
                                                             SpeakerArrangement& arr)
{
	BusList* list = getBusList (kAudio, dir);
	if (!list || index < 0 || index >= static_cast<int32> (list->size ()))
		return kInvalidArgument;
	auto* bus = FCast<AudioBus> (list->at (static_cast<size_t> (index)).get ());
	if (!bus)
		return kResultFalse;
	arr = bus->getArrangement ();
	return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize (int32 symbolicSampleSize)
{
	// Only 32-bit samples are accepted; an effect that can process 64-bit samples overrides this,
	// and setupProcessing follows the override.
	return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API SingleComponentEffect::getLatencySamples ()
{
	return 0;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing (ProcessSetup& setup)
{
	// A refused sample size returns before the assignment, so the previous setup stays in force.
	if (canProcessSampleSize (setup.symbolicSampleSize) != kResultTrue)
		return kResultFalse;
	processSetup = setup;
	return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing (TBool /*state*/)
{
	return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::process (ProcessData& /*data*/)
{
	// The output buffers are left unwritten; producing audio is the derived effect's job.
	return kNotImplemented;
}

uint32 PLUGIN_API SingleComponentEffect::getTailSamples ()
{
	// Tells the host that output ends with the input, so an effect that rings on has to report its
	// own tail.
	return kNoTail;
}

uint32 PLUGIN_API SingleComponentEffect::getProcessContextRequirements ()
{
	// No optional context fields are requested. An effect that reads tempo or transport position
	// overrides this with the matching flags.
	return 0;
}

} // namespace Vst
} // namespace Steinberg
