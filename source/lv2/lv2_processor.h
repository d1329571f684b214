// SPDX-License-Identifier: GPL-3.0-or-later
// The DSP side of the LV2 plug-in: the embedded effect fed by the LV2 ports, the control
// inputs turned into parameter changes and the meters into readouts.
#pragma once

#include "embedded_effect.h"
#include "lv2_ports.h"

#include <cmath>
#include <cstdint>

namespace Ombrel {

class Plugin;

namespace Lv2 {

class Processor
{
public:
	/** Null when the effect cannot run at this rate. maxBlock 0: not known. */
	static Processor* create (double sampleRate, int maxBlock);
	~Processor ();
	Processor (const Processor&) = delete;
	Processor& operator= (const Processor&) = delete;

	void connect (uint32_t port, void* data);
	void activate ();
	void run (uint32_t numSamples);
	void deactivate ();

	/** The effect itself, for tests and benchmarks. */
	Plugin& plugin () const { return host->plugin (); }

private:
	Processor () = default;

	/** The block's changes from the control inputs: each parameter whose port gives a new
	    normalized value. */
	void gatherChanges ();
	void publishReadouts (uint32_t numSamples);
	static constexpr uint32_t kReadoutFrames = 256;

	EmbeddedEffect* host = nullptr;

	float* ports[kNumPorts] = {};
	double sent[kNumParams] = {}; // the value each parameter last got, normalized
	uint32_t portBits[kNumParams] = {}; // each control input's value as last read
	float lastMeters[3] = {};           // the effect's readings behind the readouts
	float readouts[3] = {NAN, NAN, NAN}; // level L, level R, ducking, once computed
	uint32_t readoutAge = 0;             // frames since they were computed
	bool seated = false; // the smoothers start from the ports' values at the first run
};

} // namespace Lv2
} // namespace Ombrel
