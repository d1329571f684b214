// SPDX-License-Identifier: GPL-3.0-or-later
// One effect object created from a loaded module's factory and driven as a host drives it:
// initialize, state, bus arrangements, processing set-up, activation, blocks, and the
// reverse on destruction.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>

namespace Ombrel {

class EffectInstance
{
public:
	EffectInstance () = default;
	~EffectInstance ();
	EffectInstance (const EffectInstance&) = delete;
	EffectInstance& operator= (const EffectInstance&) = delete;

	/** Creates and initializes an object of class cid. The effect must be its own edit
	    controller (a single-component effect). False with a one-line reason in error. */
	bool create (Steinberg::IPluginFactory* factory, const Steinberg::TUID cid, std::string& error);

	/** Sets up the busses (mainChannels 1 or 2 in and out; sideChannels 0 for no sidechain,
	    else 1 or 2 on the activated second input bus), the sample rate, block size and
	    sample size, and activates the effect. */
	bool start (double sampleRate, int maxBlock, bool doublePrecision, int mainChannels, int sideChannels,
	            std::string& error);

	/** Processes one block; start() must have succeeded. */
	void process (Steinberg::Vst::ProcessData& data) { processor->process (data); }

	Steinberg::Vst::IComponent* component = nullptr;
	Steinberg::Vst::IAudioProcessor* processor = nullptr;
	Steinberg::Vst::IEditController* controller = nullptr;

private:
	bool active = false;
	bool processing = false;
};

} // namespace Ombrel
