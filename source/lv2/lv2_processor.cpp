// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2_processor.h"

#include "plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Ombrel::Lv2 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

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

// The longest block handed to process at once: the effect counts samples in 32 bits.
constexpr uint32_t kLongestBlock = 1u << 24;

} // namespace

void BlockChanges::add (int param, double value)
{
	if (count >= kNumParams)
		return;
	points[count].id = static_cast<ParamID> (param);
	points[count].value = value;
	++count;
}

IParamValueQueue* PLUGIN_API BlockChanges::getParameterData (int32 index)
{
	return index >= 0 && index < count ? &points[index] : nullptr;
}

IParamValueQueue* PLUGIN_API BlockChanges::addParameterData (const ParamID&, int32& index)
{
	index = 0;
	return nullptr; // the effect only reads
}

tresult PLUGIN_API BlockChanges::queryInterface (const TUID iid, void** obj)
{
	return answer<IParameterChanges> (this, iid, obj);
}

tresult PLUGIN_API BlockChanges::Point::getPoint (int32 index, int32& offset, ParamValue& v)
{
	if (index != 0)
		return kResultFalse;
	offset = 0;
	v = value;
	return kResultOk;
}

tresult PLUGIN_API BlockChanges::Point::queryInterface (const TUID iid, void** obj)
{
	return answer<IParamValueQueue> (this, iid, obj);
}

Processor* Processor::create (double sampleRate, int maxBlock)
{
	auto* self = new Processor ();
	// As a host does: the class's create function, then its interfaces.
	FUnknown* object = Plugin::create (nullptr);
	if (object->queryInterface (IComponent::iid, reinterpret_cast<void**> (&self->component)) != kResultOk)
		self->component = nullptr;
	if (object->queryInterface (IAudioProcessor::iid, reinterpret_cast<void**> (&self->processor)) != kResultOk)
		self->processor = nullptr;
	object->release ();
	if (!self->component || !self->processor || self->component->initialize (nullptr) != kResultOk)
	{
		delete self;
		return nullptr;
	}
	self->effect = static_cast<Plugin*> (self->processor);

	// Stereo in and out, and a stereo sidechain that is always active: an unconnected one
	// comes as a block without sidechain channels, as a host passes an inactive bus.
	SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
	SpeakerArrangement outs[1] = {SpeakerArr::kStereo};
	ProcessSetup setup {kRealtime, kSample32, maxBlock > 0 ? maxBlock : 4096, sampleRate};
	if (self->processor->setBusArrangements (ins, 2, outs, 1) != kResultTrue ||
	    self->component->activateBus (kAudio, kInput, 1, true) != kResultTrue ||
	    self->processor->canProcessSampleSize (kSample32) != kResultTrue ||
	    self->processor->setupProcessing (setup) != kResultOk)
	{
		delete self;
		return nullptr;
	}

	for (int i = 0; i < kNumParams; ++i)
		self->sent[i] = kDefaultValues[i];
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
	self->data.inputParameterChanges = &self->changes;
	return self;
}

Processor::~Processor ()
{
	if (active)
		deactivate ();
	if (processor)
		processor->release ();
	if (component)
	{
		if (effect)
			component->terminate ();
		component->release ();
	}
}

void Processor::connect (uint32_t port, void* location)
{
	if (port < kNumPorts)
		ports[port] = static_cast<float*> (location);
}

void Processor::activate ()
{
	component->setActive (true);
	processor->setProcessing (true); // answered kNotImplemented by many effects; not needed
	active = true;
	seated = false;
}

void Processor::deactivate ()
{
	processor->setProcessing (false);
	component->setActive (false);
	active = false;
}

void Processor::gatherChanges ()
{
	// Most runs find every port as it was: one pass without branches tells.
	bool moved = !seated;
	for (int id = 0; id < kNumParams; ++id)
	{
		uint32_t bits = portBits[id];
		if (const float* port = ports[portOfParam (id)])
			std::memcpy (&bits, port, sizeof bits);
		moved |= bits != portBits[id];
	}
	if (!moved)
		return;
	for (int id = 0; id < kNumParams; ++id)
	{
		const float* port = ports[portOfParam (id)];
		if (!port)
			continue; // unconnected: the last value stands
		uint32_t bits;
		std::memcpy (&bits, port, sizeof bits);
		if (bits == portBits[id] && seated)
			continue;
		portBits[id] = bits;
		const double x = toNormalized (portOfParam (id), *port);
		if (std::isnan (x))
			continue; // non-finite: the last good value stands
		if (x != sent[id] || !seated)
		{
			changes.add (id, x);
			sent[id] = x;
		}
	}
}

void Processor::publishReadouts (uint32_t numSamples)
{
	// Readouts are for the eye: new logarithms at most every kReadoutFrames frames, and only
	// for readings that moved. Short runs (lv2apply's single frames) share the last ones.
	readoutAge += numSamples;
	if (readoutAge >= kReadoutFrames || std::isnan (readouts[0]))
	{
		readoutAge = 0;
		const float meters[3] = {effect->meterL.load (), effect->meterR.load (), effect->duckMeter.load ()};
		for (int i = 0; i < 3; ++i)
		{
			if (meters[i] != lastMeters[i] || std::isnan (readouts[i]))
			{
				lastMeters[i] = meters[i];
				readouts[i] = i < 2 ? levelDb (meters[i]) : duckingDb (meters[i]);
			}
		}
	}
	for (int i = 0; i < 3; ++i)
		if (float* port = ports[kLevelL + static_cast<uint32_t> (i)])
			*port = readouts[i];
}

void Processor::run (uint32_t numSamples)
{
	if (!active)
		return;
	changes.clear ();
	gatherChanges ();
	if (!seated)
	{
		// The first block after activation starts from the ports' values, as a host sets a
		// project's values before it activates: the values in a block without audio, then
		// the smoothers put on them by a new activation.
		data.numSamples = 0;
		processor->process (data);
		component->setActive (false);
		component->setActive (true);
		changes.clear ();
		seated = true;
	}

	const bool audio = ports[kInL] && ports[kInR] && ports[kOutL] && ports[kOutR];
	// One connected sidechain channel is both: the detector follows the louder channel.
	float* sideL = ports[kSideL] ? ports[kSideL] : ports[kSideR];
	float* sideR = ports[kSideR] ? ports[kSideR] : ports[kSideL];
	inputs[1].numChannels = sideL ? 2 : 0;

	uint32_t done = 0;
	do
	{
		const uint32_t n = audio ? std::min (numSamples - done, kLongestBlock) : 0;
		if (audio)
		{
			mainIn[0] = ports[kInL] + done;
			mainIn[1] = ports[kInR] + done;
			mainOut[0] = ports[kOutL] + done;
			mainOut[1] = ports[kOutR] + done;
			side[0] = sideL ? sideL + done : nullptr;
			side[1] = sideR ? sideR + done : nullptr;
		}
		data.numSamples = static_cast<int32> (n);
		processor->process (data);
		changes.clear (); // they count from the first piece on
		done += n;
	} while (audio && done < numSamples);
	if (audio && numSamples > 0)
		publishReadouts (numSamples);
}

} // namespace Ombrel::Lv2
