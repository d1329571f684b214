// SPDX-License-Identifier: GPL-3.0-or-later
// The DSP side of the LV2 plug-in: a small host inside the module that drives a Plugin
// through its VST 3 interfaces (initialize, bus arrangements, setupProcessing, setActive,
// process with parameter changes), fed by the LV2 ports.
#pragma once

#include "lv2_ports.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <cmath>
#include <cstdint>

namespace Ombrel {

class Plugin;

namespace Lv2 {

/** The newest value of each changed parameter, one point at offset 0: the block's
    changes, in fixed storage (nothing is allocated while audio runs). */
class BlockChanges : public Steinberg::Vst::IParameterChanges
{
public:
	void clear () { count = 0; }
	void add (int param, double value);

	Steinberg::int32 PLUGIN_API getParameterCount () override { return count; }
	Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
	Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
	                                                              Steinberg::int32& index) override;

	Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
	Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
	Steinberg::uint32 PLUGIN_API release () override { return 1; }

private:
	class Point : public Steinberg::Vst::IParamValueQueue
	{
	public:
		Steinberg::Vst::ParamID PLUGIN_API getParameterId () override { return id; }
		Steinberg::int32 PLUGIN_API getPointCount () override { return 1; }
		Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
		                                        Steinberg::Vst::ParamValue& v) override;
		Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue,
		                                        Steinberg::int32&) override
		{
			return Steinberg::kResultFalse;
		}
		Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
		Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
		Steinberg::uint32 PLUGIN_API release () override { return 1; }

		Steinberg::Vst::ParamID id = 0;
		Steinberg::Vst::ParamValue value = 0;
	};

	Point points[kNumParams];
	Steinberg::int32 count = 0;
};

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
	Plugin& plugin () const { return *effect; }

private:
	Processor () = default;

	/** The block's changes from the control inputs: each parameter whose port gives a new
	    normalized value. */
	void gatherChanges ();
	void publishReadouts (uint32_t numSamples);
	static constexpr uint32_t kReadoutFrames = 256;

	Plugin* effect = nullptr;
	Steinberg::Vst::IComponent* component = nullptr;
	Steinberg::Vst::IAudioProcessor* processor = nullptr;

	float* ports[kNumPorts] = {};
	double sent[kNumParams] = {}; // the value each parameter last got, normalized
	uint32_t portBits[kNumParams] = {}; // each control input's value as last read
	float lastMeters[3] = {};           // the effect's readings behind the readouts
	float readouts[3] = {NAN, NAN, NAN}; // level L, level R, ducking, once computed
	uint32_t readoutAge = 0;             // frames since they were computed
	bool active = false;
	bool seated = false; // the smoothers start from the ports' values at the first run

	BlockChanges changes;
	float* mainIn[2] = {};
	float* mainOut[2] = {};
	float* side[2] = {};
	Steinberg::Vst::AudioBusBuffers inputs[2] {};
	Steinberg::Vst::AudioBusBuffers output {};
	Steinberg::Vst::ProcessData data {};
};

} // namespace Lv2
} // namespace Ombrel
