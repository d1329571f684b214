// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2_processor.h"

#include "plugin.h"

#include <cmath>
#include <cstring>

namespace Ombrel::Lv2 {

Processor* Processor::create (double sampleRate, int maxBlock)
{
	EmbeddedEffect* host = EmbeddedEffect::create (sampleRate, maxBlock);
	if (!host)
		return nullptr;
	auto* self = new Processor ();
	self->host = host;
	for (int i = 0; i < kNumParams; ++i)
		self->sent[i] = kDefaultValues[i];
	return self;
}

Processor::~Processor ()
{
	delete host;
}

void Processor::connect (uint32_t port, void* location)
{
	if (port < kNumPorts)
		ports[port] = static_cast<float*> (location);
}

void Processor::activate ()
{
	host->activate ();
	seated = false;
}

void Processor::deactivate ()
{
	host->deactivate ();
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
	BlockChanges& changes = host->changes ();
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
		const EmbeddedEffect::Meters m = host->meters ();
		const float meters[3] = {m.peakL, m.peakR, m.duckGain};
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
	if (!host->isActive ())
		return;
	host->changes ().clear ();
	gatherChanges ();
	if (!seated)
	{
		// The first block after activation starts from the ports' values, as a host sets a
		// project's values before it activates.
		host->seat ();
		seated = true;
	}

	const bool audio = ports[kInL] && ports[kInR] && ports[kOutL] && ports[kOutR];
	// One connected sidechain channel is both: the detector follows the louder channel.
	float* sideL = ports[kSideL] ? ports[kSideL] : ports[kSideR];
	float* sideR = ports[kSideR] ? ports[kSideR] : ports[kSideL];
	float* const in[2] = {ports[kInL], ports[kInR]};
	float* const out[2] = {ports[kOutL], ports[kOutR]};
	float* const side[2] = {sideL, sideR};
	host->process (audio ? in : nullptr, audio ? out : nullptr, sideL ? side : nullptr, audio ? numSamples : 0);
	if (audio && numSamples > 0)
		publishReadouts (numSamples);
}

} // namespace Ombrel::Lv2
