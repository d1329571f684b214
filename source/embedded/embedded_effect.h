// SPDX-License-Identifier: GPL-3.0-or-later
// The effect hosted inside another program or plug-in format: a Plugin driven through its
// VST 3 interfaces as a host drives it (initialize, bus arrangements, setupProcessing,
// setActive, process with parameter changes), on plain float channels. The LV2 entry and
// ombrel-duck both sit on it.
#pragma once

#include "block_changes.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <cstdint>

namespace Ombrel {

class Plugin;

class EmbeddedEffect
{
public:
	/** Stereo in and out with a stereo sidechain, 32-bit, real time. Null when the effect
	    cannot run at this rate. maxBlock 0: not known. */
	static EmbeddedEffect* create (double sampleRate, int maxBlock);
	~EmbeddedEffect ();
	EmbeddedEffect (const EmbeddedEffect&) = delete;
	EmbeddedEffect& operator= (const EmbeddedEffect&) = delete;

	void activate ();
	void deactivate ();
	bool isActive () const { return active; }

	/** What the next process call hands to the effect; cleared once handed over. */
	BlockChanges& changes () { return pending; }

	/** Makes the pending changes the values the smoothers start from, as a host sets a
	    project's values before it activates: they go in a block without audio, then a new
	    activation puts the smoothers on them. */
	void seat ();

	/** Runs numSamples frames of audio (any length; split where the effect's sample counts
	    would overflow). in and out are two channels each (in place is fine); side is two
	    channels or null for a block without sidechain. With numSamples 0 it hands over the
	    pending changes alone, and in and out may be null. Nothing is allocated or locked. */
	void process (float* const in[2], float* const out[2], float* const side[2], uint32_t numSamples);

	struct Meters
	{
		float peakL;    // output peaks, linear
		float peakR;
		float duckGain; // the ducker's gain, linear, 1 for none
	};
	/** The effect's own readouts, as its editor shows them. */
	Meters meters () const;

	/** The effect itself: its edit controller for settings, its state. */
	Plugin& plugin () const { return *effect; }
	Steinberg::Vst::IComponent* component () const { return componentIf; }

private:
	EmbeddedEffect () = default;

	Plugin* effect = nullptr;
	Steinberg::Vst::IComponent* componentIf = nullptr;
	Steinberg::Vst::IAudioProcessor* processor = nullptr;
	bool active = false;

	BlockChanges pending;
	float* mainIn[2] = {};
	float* mainOut[2] = {};
	float* side[2] = {};
	Steinberg::Vst::AudioBusBuffers inputs[2] {};
	Steinberg::Vst::AudioBusBuffers output {};
	Steinberg::Vst::ProcessData data {};
};

} // namespace Ombrel
