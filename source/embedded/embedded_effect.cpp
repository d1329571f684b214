// SPDX-License-Identifier: GPL-3.0-or-later
#include "embedded_effect.h"

#include "plugin.h"

#include <algorithm>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The longest block handed to process at once: the effect counts samples in 32 bits.
constexpr uint32_t kLongestBlock = 1u << 24;

} // namespace

EmbeddedEffect* EmbeddedEffect::create (double sampleRate, int maxBlock)
{
	auto* self = new EmbeddedEffect ();
	// As a host does: the class's create function, then its interfaces.
	FUnknown* object = Plugin::create (nullptr);
	if (object->queryInterface (IComponent::iid, reinterpret_cast<void**> (&self->componentIf)) != kResultOk)
		self->componentIf = nullptr;
	if (object->queryInterface (IAudioProcessor::iid, reinterpret_cast<void**> (&self->processor)) != kResultOk)
		self->processor = nullptr;
	object->release ();
	if (!self->componentIf || !self->processor || self->componentIf->initialize (nullptr) != kResultOk)
	{
		delete self;
		return nullptr;
	}
	self->effect = static_cast<Plugin*> (self->processor);

	// Stereo in and out, and a stereo sidechain that is always active: a missing one comes
	// as a block without sidechain channels, as a host passes an inactive bus.
	SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
	SpeakerArrangement outs[1] = {SpeakerArr::kStereo};
	ProcessSetup setup {kRealtime, kSample32, maxBlock > 0 ? maxBlock : 4096, sampleRate};
	if (self->processor->setBusArrangements (ins, 2, outs, 1) != kResultTrue ||
	    self->componentIf->activateBus (kAudio, kInput, 1, true) != kResultTrue ||
	    self->processor->canProcessSampleSize (kSample32) != kResultTrue ||
	    self->processor->setupProcessing (setup) != kResultOk)
	{
		delete self;
		return nullptr;
	}

	self->inputs[0].numChannels = 2;
	self->inputs[0].channelBuffers32 = self->mainIn;
	self->inputs[1].channelBuffers32 = self->side;
	self->output.numChannels = 2;
	self->output.channelBuffers32 = self->mainOut;
	self->data.processMode = kRealtime;
	self->data.symbolicSampleSize = kSample32;
	self->data.numInputs = 2;
	self->data.numOutputs = 1;
	self->data.inputs = self->inputs;
	self->data.outputs = &self->output;
	self->data.inputParameterChanges = &self->pending;
	return self;
}

EmbeddedEffect::~EmbeddedEffect ()
{
	if (active)
		deactivate ();
	if (processor)
		processor->release ();
	if (componentIf)
	{
		if (effect)
			componentIf->terminate ();
		componentIf->release ();
	}
}

void EmbeddedEffect::activate ()
{
	componentIf->setActive (true);
	processor->setProcessing (true); // answered kNotImplemented by many effects; not needed
	active = true;
}

void EmbeddedEffect::deactivate ()
{
	processor->setProcessing (false);
	componentIf->setActive (false);
	active = false;
}

void EmbeddedEffect::seat ()
{
	data.numSamples = 0;
	processor->process (data);
	componentIf->setActive (false);
	componentIf->setActive (true);
	pending.clear ();
}

void EmbeddedEffect::process (float* const in[2], float* const out[2], float* const sideIn[2], uint32_t numSamples)
{
	const bool audio = in && out;
	inputs[1].numChannels = sideIn ? 2 : 0;
	uint32_t done = 0;
	do
	{
		const uint32_t n = audio ? std::min (numSamples - done, kLongestBlock) : 0;
		if (audio)
		{
			for (int c = 0; c < 2; ++c)
			{
				mainIn[c] = in[c] + done;
				mainOut[c] = out[c] + done;
				side[c] = sideIn ? sideIn[c] + done : nullptr;
			}
		}
		data.numSamples = static_cast<int32> (n);
		processor->process (data);
		pending.clear (); // they count from the first piece on
		done += n;
	} while (audio && done < numSamples);
}

EmbeddedEffect::Meters EmbeddedEffect::meters () const
{
	return {effect->meterL.load (), effect->meterR.load (), effect->duckMeter.load ()};
}

} // namespace Ombrel
