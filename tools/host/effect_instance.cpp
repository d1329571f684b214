// SPDX-License-Identifier: GPL-3.0-or-later
#include "effect_instance.h"

#include <mutex>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Hosts create and destroy effect objects on one thread; the workers take turns here.
std::mutex lifecycleMutex;

// Any count but 1 gives stereo, also the 0 that stands for no sidechain; start() then describes a
// second bus as stereo but leaves it inactive.
SpeakerArrangement arrangementOf (int channels)
{
	return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
}

} // namespace

// Undoes only what was reached: the flags and null pointers tell how far create() and start()
// came. Processing stops before deactivation, and terminate() comes after the other two interfaces
// are released but before the component's last release here.
EffectInstance::~EffectInstance ()
{
	std::lock_guard<std::mutex> lock (lifecycleMutex);
	if (processing)
		processor->setProcessing (false);
	if (active)
		component->setActive (false);
	if (controller)
		controller->release ();
	if (processor)
		processor->release ();
	if (component)
	{
		component->terminate ();
		component->release ();
	}
}

// Fills the three interface pointers, each holding a reference that the destructor releases. The
// lock is not recursive, so nothing called under it may create, start or destroy another
// EffectInstance on this thread.
bool EffectInstance::create (IPluginFactory* factory, const TUID cid, std::string& error)
{
	std::lock_guard<std::mutex> lock (lifecycleMutex);
	if (factory->createInstance (cid, IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk ||
	    !component)
	{
		component = nullptr;
		error = "the module's factory did not create the effect";
		return false;
	}
	if (component->initialize (nullptr) != kResultOk)
	{
		// An object that failed to initialize is released without terminate(); the null pointer
		// keeps the destructor from calling either.
		component->release ();
		component = nullptr;
		error = "the effect failed to initialize";
		return false;
	}
	if (component->queryInterface (IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk)
		processor = nullptr;
	if (component->queryInterface (IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk)
		controller = nullptr;
	if (!processor || !controller)
	{
		error = processor ? "the effect has a separate edit controller, which this host does not load"
		                  : "the effect is no audio processor";
		// The component stays set here, as it was initialized: the destructor still has to
		// terminate it.
		return false;
	}
	return true;
}

// Needs a successful create(), as the pointers are used unchecked. Busses, sample size and set-up
// are settled while the effect is inactive, as VST 3 asks; activation comes last.
bool EffectInstance::start (double sampleRate, int maxBlock, bool doublePrecision, int mainChannels,
                            int sideChannels, std::string& error)
{
	std::lock_guard<std::mutex> lock (lifecycleMutex);
	SpeakerArrangement inputs[2] = {arrangementOf (mainChannels), arrangementOf (sideChannels)};
	SpeakerArrangement outputs[1] = {arrangementOf (mainChannels)};
	// An effect with a single input bus gets one arrangement, so it can still run when no
	// sidechain is wanted.
	const int32 numIns = component->getBusCount (kAudio, kInput) >= 2 ? 2 : 1;
	if (processor->setBusArrangements (inputs, numIns, outputs, 1) != kResultTrue)
	{
		error = std::string ("the effect does not take ") + (mainChannels == 1 ? "mono" : "stereo") + " audio" +
		        (sideChannels == 1 ? " with a mono sidechain" : sideChannels == 2 ? " with a stereo sidechain" : "");
		return false;
	}
	if (sideChannels > 0)
	{
		if (numIns < 2 || component->activateBus (kAudio, kInput, 1, true) != kResultTrue)
		{
			error = "the effect has no sidechain input";
			return false;
		}
	}
	const int32 sampleSize = doublePrecision ? kSample64 : kSample32;
	if (processor->canProcessSampleSize (sampleSize) != kResultTrue)
	{
		error = std::string ("the effect does not process ") + (doublePrecision ? "64" : "32") + "-bit samples";
		return false;
	}
	ProcessSetup setup {kOffline, sampleSize, maxBlock, sampleRate};
	if (processor->setupProcessing (setup) != kResultTrue)
	{
		error = "the effect does not run at " + std::to_string (static_cast<long> (sampleRate)) + " Hz";
		return false;
	}
	if (component->setActive (true) != kResultTrue)
	{
		error = "the effect failed to activate";
		return false;
	}
	// Set only after success, so that the destructor does not deactivate an effect that never
	// became active.
	active = true;
	processor->setProcessing (true); // many effects answer kNotImplemented; not an error
	processing = true;
	return true;
}

} // namespace Ombrel
