// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin.h"

#include "duck_hint.h"
#include "param.h"
#include "switch_param.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Display mappings of Pan and Width; the signal chain uses panValue and widthValue.
double panPct (double x) { return ((x + x) - 1) * 100; }
double pct (double x) { return (x + x) * 100; }

// Shared by all instances. While it is null, createView answers null.
std::atomic<Plugin::ViewFactory> viewFactory {nullptr};

bool isMainArrangement (SpeakerArrangement arr)
{
	return arr == SpeakerArr::kMono || arr == SpeakerArr::kStereo;
}

} // namespace

Plugin::Plugin () : duckHint (duckHintForHost (""))
{
	for (int i = 0; i < kNumParams; ++i)
		paramValues[i].store (kDefaultValues[i]);
}

Plugin::~Plugin () = default;

FUnknown* Plugin::create (void* /*context*/)
{
	// Plugin inherits FUnknown along several paths, so the cast names one of them to make the
	// conversion unambiguous. The caller takes over the new object's first reference.
	return static_cast<IAudioProcessor*> (new Plugin ());
}

double Plugin::defaultValue (unsigned int id) const
{
	return id < kNumParams ? kDefaultValues[id] : 0.0;
}

tresult PLUGIN_API Plugin::initialize (FUnknown* context)
{
	const tresult result = SingleComponentEffect::initialize (context);
	if (result != kResultOk)
		return result;

	// The host's name, for the face's hint on where to set the sidechain input.
	String128 hostName {};
	FUnknownPtr<IHostApplication> host (context);
	if (host && host->getName (hostName) == kResultOk)
	{
		hostName[127] = 0;
		duckHint = duckHintForHost (utf8OfUtf16 (reinterpret_cast<const char16_t*> (hostName), 128));
	}

	// The order sets the bus indices: setBusArrangements relies on input 0 being the main one and
	// input 1 the sidechain. The sidechain starts inactive until the host turns it on.
	addAudioInput (STR16 ("Input"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
	addAudioInput (STR16 ("Sidechain"), SpeakerArr::kStereo, kAux, 0);
	addAudioOutput (STR16 ("Output"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);

	const auto addSwitch = [this] (const TChar* title, ParamID id, int32 flags) {
		parameters.addParameter (new SwitchParam (title, id, flags));
	};
	const auto addParam = [this] (const TChar* title, ParamID id, const TChar* units,
	                              Param::Mapping mapping, const char* format) {
		// The default comes from the table that also fills paramValues, so the parameter and its
		// slot start out equal. The container takes ownership of the new object.
		parameters.addParameter (new Param (title, id, units, kDefaultValues[id], mapping, format));
	};
	addParam (STR16 ("Gain"), kGain, STR16 ("dB"), gainDb, "%.1f");
	addSwitch (STR16 ("Bypass"), kBypass, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
	addParam (STR16 ("Pan"), kPan, STR16 (""), panPct, "%.0f");
	addParam (STR16 ("Width"), kWidth, STR16 ("%"), pct, "%.0f");
	addSwitch (STR16 ("Mono"), kMono, ParameterInfo::kCanAutomate);
	addSwitch (STR16 ("Swap L/R"), kSwap, ParameterInfo::kCanAutomate);
	addSwitch (STR16 ("Invert L"), kInvertL, ParameterInfo::kCanAutomate);
	addSwitch (STR16 ("Invert R"), kInvertR, ParameterInfo::kCanAutomate);
	addParam (STR16 ("Glide"), kGlide, STR16 ("ms"), glideMs, "%.0f");
	addParam (STR16 ("Duck Amount"), kDuckAmount, STR16 ("dB"), duckAmountDb, "%.1f");
	addParam (STR16 ("Duck Threshold"), kDuckThreshold, STR16 ("dB"), duckThreshDb, "%.1f");
	addParam (STR16 ("Duck Release"), kDuckRelease, STR16 ("ms"), duckReleaseMs, "%.0f");
	return result;
}

// Clamps to [0, 1]. NaN is refused first because it fails both comparisons and would be stored as
// it is. The id is not checked here; callers must pass one below kNumParams.
void Plugin::storeParam (int id, double value)
{
	if (std::isnan (value))
		return;
	paramValues[id].store (value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value);
}

tresult PLUGIN_API Plugin::setParamNormalized (ParamID tag, ParamValue value)
{
	if (std::isnan (value))
		return kResultFalse; // nothing stored: the slot and the parameter keep their value
	// The value is kept twice: in the slot that setActive and the editor read, and in the
	// controller's parameter object. Tags without a slot go to the base class alone.
	if (tag < kNumParams)
		storeParam (static_cast<int> (tag), value);
	return SingleComponentEffect::setParamNormalized (tag, value);
}

IPlugView* PLUGIN_API Plugin::createView (FIDString name)
{
	const ViewFactory factory = viewFactory.load ();
	if (factory && name && std::strcmp (name, "editor") == 0)
		return factory (this);
	return nullptr;
}

void Plugin::setViewFactory (ViewFactory factory)
{
	viewFactory.store (factory);
}

// On activation the smoothed values jump straight to what the parameters ask for, so the first
// block does not glide from stale ones. Deactivation leaves them alone.
tresult PLUGIN_API Plugin::setActive (TBool state)
{
	if (!state)
		return kResultOk;

	const double p0 = paramValues[kGain].load ();
	// The bottom of the range is true silence, not the -60 dB (factor 0.001) that gainDb gives
	// there. The default 5/6 maps to 0 dB, a factor of 1.
	smoothGain = p0 <= 0 ? 0.0 : std::pow (10.0, gainDb (p0) / 20);
	const double x = panValue (paramValues[kPan].load ());
	// Pan only lowers the side it moves away from: a stored 0.75 gives x = 0.5, so left becomes
	// 0.5 and right stays 1.
	smoothPanL = x > 0 ? 1 - x : 1.0;
	smoothPanR = x < 0 ? 1 + x : 1.0;
	smoothWidth = normalOrZero (widthValue (paramValues[kWidth].load ()));
	smoothMono = paramValues[kMono].load () > 0.5 ? 1.0 : 0.0;
	smoothPolL = paramValues[kInvertL].load () > 0.5 ? -1.0 : 1.0;
	smoothPolR = paramValues[kInvertR].load () > 0.5 ? -1.0 : 1.0;
	// Ducking starts from an empty detector and no reduction.
	duckEnv = 0.0;
	smoothDuckGain = 1.0;
	return kResultOk;
}

tresult PLUGIN_API Plugin::setBusArrangements (SpeakerArrangement* inputs, int32 numIns,
                                               SpeakerArrangement* outputs, int32 numOuts)
{
	if (numIns < 1 || numIns > 2 || numOuts != 1 || !inputs || !outputs)
		return kResultFalse;
	// Main input and output must match, both mono or both stereo; the sidechain may be either,
	// whatever the main pair is. The counts and pointers are checked above, before this first read
	// of the arrays.
	if (inputs[0] != outputs[0] || !isMainArrangement (inputs[0]))
		return kResultFalse;
	if (numIns == 2 && !isMainArrangement (inputs[1]))
		return kResultFalse;
	return SingleComponentEffect::setBusArrangements (inputs, numIns, outputs, 1);
}

tresult PLUGIN_API Plugin::canProcessSampleSize (int32 symbolicSampleSize)
{
	return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue
	                                                                          : kResultFalse;
}

tresult PLUGIN_API Plugin::setupProcessing (ProcessSetup& setup)
{
	// Zero, negative, NaN and infinite rates alike: an infinite one would freeze every smoother.
	const double rate = setup.sampleRate;
	// The base class still receives the setup as the host sent it, so only this member holds the
	// 48000 fallback.
	sampleRate = rate > 0 && rate <= std::numeric_limits<double>::max () ? rate : 48000.0;
	return SingleComponentEffect::setupProcessing (setup);
}

} // namespace Ombrel
