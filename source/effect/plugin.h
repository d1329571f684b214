// SPDX-License-Identifier: GPL-3.0-or-later
// The effect object: component, audio processor and edit controller in one.
#pragma once

#include "coefficient_memo.h"
#include "ombrel.h"

#include "singlecomponenteffect.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>

namespace Ombrel {

/** A smoother's target or state kept out of the subnormal range, which is slow on many
    processors: Width at 1e-310, say, would otherwise settle its smoother there. */
inline double normalOrZero (double x)
{
	return std::fabs (x) < std::numeric_limits<double>::min () ? 0.0 : x;
}

class Plugin : public Steinberg::Vst::SingleComponentEffect
{
public:
	Plugin ();
	~Plugin () override;

	/** Create function registered with the class factory. */
	static Steinberg::FUnknown* create (void* context);

	/** Makes the platform's editor view for a plugin; the caller owns its one reference. */
	using ViewFactory = Steinberg::IPlugView* (*) (Plugin* plugin);
	/** The views live in a layer above the effect: that layer installs its factory here
	    (the module's entry does it once, before any instance exists). Without one,
	    createView answers null. */
	static void setViewFactory (ViewFactory factory);

	Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID tag,
	                                                  Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
	Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs,
	                                                  Steinberg::int32 numIns,
	                                                  Steinberg::Vst::SpeakerArrangement* outputs,
	                                                  Steinberg::int32 numOuts) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
	Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;

	/** Runs the signal chain on one block of numSamples samples of data. */
	template <typename Sample>
	void apply (Steinberg::Vst::ProcessData& data, Sample** in, Sample** out, int numChannels,
	            Sample** side, int sideChannels);

	/** Default normalized value of a parameter; 0 for IDs above 11. */
	double defaultValue (unsigned int id) const;

	/** The face's ducking hint after "DUCKING  ·  " (duck_hint.h): from the name that the
	    host's IHostApplication reports at initialize, else "your host"; a program that
	    feeds the sidechain itself sets where it comes from. Editor thread only. */
	std::string duckHint;

	// Shared with the UI thread: every access is atomic.
	std::atomic<double> paramValues[kNumParams];
	std::atomic<float> meterL {0.0f};
	std::atomic<float> meterR {0.0f};
	std::atomic<float> duckMeter {1.0f};

	// Audio thread only (and setupProcessing/setActive while no block runs).
	double sampleRate {48000.0};
	double smoothGain {1.0};
	double smoothPanL {1.0};
	double smoothPanR {1.0};
	double smoothWidth {1.0};
	double smoothMono {0.0};
	double smoothPolL {1.0};
	double smoothPolR {1.0};
	double duckEnv {0.0};
	double smoothDuckGain {1.0};
	float meterHoldL {0.0f};
	float meterHoldR {0.0f};

private:
	ChainMemos memos; // audio thread only

	/** Stores value into slot id of paramValues: clamped to [0, 1], a NaN ignored. */
	void storeParam (int id, double value);
};

} // namespace Ombrel
