// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-describe [bundle]: loads a VST 3 bundle as a Linux host does and prints what
// a host sees: the factory, the class, its busses and its parameters with their
// default texts. Default bundle: ~/.vst3/Ombrel.vst3.
#include "ombrel_version.h"
#include "vst3_module.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using Ombrel::Vst3Module;

namespace {

// Keeps ASCII and turns every other UTF-16 unit into '?', so a character stored as a surrogate
// pair gives two. The input must end in a zero.
std::string narrow (const TChar* s)
{
	std::string out;
	for (; *s; ++s)
		out += *s < 0x80 ? static_cast<char> (*s) : '?';
	return out;
}

std::string arrangementName (SpeakerArrangement arr)
{
	if (arr == SpeakerArr::kMono)
		return "mono";
	if (arr == SpeakerArr::kStereo)
		return "stereo";
	// Other layouts are named by their number of speakers, so a 5.1 arrangement reads "6
	// channels".
	return std::to_string (SpeakerArr::getChannelCount (arr)) + " channels";
}

// Returns the exit status, so a caller can report and set its result in one expression.
int fail (const std::string& message)
{
	std::fprintf (stderr, "ombrel-describe: %s\n", message.c_str ());
	return 1;
}

void printBusses (IComponent* component)
{
	for (BusDirection dir : {kInput, kOutput})
	{
		const int32 count = component->getBusCount (kAudio, dir);
		for (int32 i = 0; i < count; ++i)
		{
			// Zeroed for each bus, so nothing carries over from the previous one if the call
			// leaves fields untouched.
			BusInfo info {};
			component->getBusInfo (kAudio, dir, i, info);
			std::printf ("  %-6s %-10s %-9s %d channel%s%s\n", dir == kInput ? "in" : "out",
			             narrow (info.name).c_str (), info.busType == kMain ? "main" : "aux",
			             info.channelCount, info.channelCount == 1 ? "" : "s",
			             info.flags & BusInfo::kDefaultActive ? "" : ", inactive by default");
		}
	}
	std::printf ("  event busses: %d in, %d out\n", component->getBusCount (kEvent, kInput),
	             component->getBusCount (kEvent, kOutput));
}

void printParameters (IEditController* controller)
{
	const int32 count = controller->getParameterCount ();
	std::printf ("Parameters (%d):\n", count);
	std::printf ("  %-3s %-15s %-6s %-10s %s\n", "ID", "Title", "Units", "Default", "Kind");
	for (int32 i = 0; i < count; ++i)
	{
		ParameterInfo info {};
		controller->getParameterInfo (i, info);
		String128 text {};
		// The plug-in formats its own default, so the text is the one a host would show, not the
		// raw 0..1 value.
		controller->getParamStringByValue (info.id, info.defaultNormalizedValue, text);
		// A stepCount of 1 means two states, 0 and 1. The flags below are independent bits, so a
		// parameter can gain both suffixes.
		std::string kind = info.stepCount == 1 ? "on/off" : "continuous";
		if (info.flags & ParameterInfo::kIsBypass)
			kind += ", host bypass";
		if (info.flags & ParameterInfo::kCanAutomate)
			kind += ", automatable";
		std::printf ("  %-3u %-15s %-6s %-10s %s\n", info.id, narrow (info.title).c_str (),
		             narrow (info.units).c_str (), narrow (text).c_str (), kind.c_str ());
	}
}

} // namespace

int main (int argc, char** argv)
{
	std::string bundle;
	// Answered before any loading, so it works without a bundle.
	if (argc > 1 && std::strcmp (argv[1], "--version") == 0)
	{
		std::printf ("ombrel-describe %s\n", OMBREL_VERSION);
		return 0;
	}
	if (argc > 1)
		bundle = argv[1];
	else if (const char* home = std::getenv ("HOME"))
		bundle = std::string (home) + "/.vst3/Ombrel.vst3";
	// Lives until main returns, so the interfaces released below are let go before its destructor
	// runs.
	Vst3Module module;
	std::string error;
	if (!module.load (bundle, error))
		return fail (error);

	IPluginFactory* factory = module.factory ();
	PFactoryInfo factoryInfo {};
	factory->getFactoryInfo (&factoryInfo);
	std::printf ("Module:  %s\n", module.binaryPath ().c_str ());
	std::printf ("Vendor:  %s (%s, %s)\n", factoryInfo.vendor, factoryInfo.url, factoryInfo.email);

	IPluginFactory2* factory2 = nullptr;
	// Class details come from the newer factory interface. If it is not offered, factory2 stays
	// null, the loop is skipped and the status remains 0.
	factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));
	int status = 0;
	for (int32 c = 0; factory2 && c < factory2->countClasses (); ++c)
	{
		PClassInfo2 info {};
		factory2->getClassInfo2 (c, &info);
		std::printf ("Class:   %s, version %s, %s / %s, built with %s\n", info.name, info.version,
		             info.category, info.subCategories, info.sdkVersion);
		// A factory may list classes of other kinds; they are printed but not instantiated. The
		// std::string makes this a comparison of text rather than of addresses.
		if (std::string (info.category) != kVstAudioEffectClass)
			continue;

		IComponent* component = nullptr;
		// The short circuit matters: initialize runs only on an instance that was really created.
		// A failure sets the exit status to 1, yet the remaining classes are still described.
		if (factory->createInstance (info.cid, IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk ||
		    component->initialize (nullptr) != kResultOk)
		{
			status = fail (std::string ("cannot create ") + info.name);
			continue;
		}
		IAudioProcessor* processor = nullptr;
		component->queryInterface (IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
		IEditController* controller = nullptr;
		// The controller is sought on the component itself, as in a plug-in that joins both in one
		// object. Each successful query adds a reference, which is released below.
		component->queryInterface (IEditController::iid, reinterpret_cast<void**> (&controller));

		std::printf ("Busses:\n");
		printBusses (component);
		if (processor)
		{
			std::printf ("Samples: 32-bit %s, 64-bit %s; latency %u, tail %s\n",
			             processor->canProcessSampleSize (kSample32) == kResultTrue ? "yes" : "no",
			             processor->canProcessSampleSize (kSample64) == kResultTrue ? "yes" : "no",
			             processor->getLatencySamples (),
			             processor->getTailSamples () == kNoTail ? "none" : "some");
			// The component is initialized but never activated, the state in which VST 3 lets a
			// host propose arrangements. An accepted one may change the busses, so printBusses has
			// to come earlier to show the defaults.
			for (auto [ins, outs] : {std::pair {SpeakerArr::kStereo, SpeakerArr::kStereo},
			                         std::pair {SpeakerArr::kMono, SpeakerArr::kMono},
			                         std::pair {SpeakerArr::kMono, SpeakerArr::kStereo}})
			{
				SpeakerArrangement in[] = {ins}, out[] = {outs};
				std::printf ("  %s in / %s out: %s\n", arrangementName (ins).c_str (),
				             arrangementName (outs).c_str (),
				             processor->setBusArrangements (in, 1, out, 1) == kResultTrue ? "accepted"
				                                                                         : "refused");
			}
			processor->release ();
		}
		if (controller)
		{
			printParameters (controller);
			// Creating the view is enough to tell whether there is an editor; it is never attached
			// to a window, only released.
			IPlugView* view = controller->createView (ViewType::kEditor);
			std::printf ("Editor:  %s\n", view ? "own view" : "none on this platform (the host's generic editor)");
			if (view)
				view->release ();
			controller->release ();
		}
		// Balances initialize and comes after the processor and controller references are gone;
		// the last release then follows.
		component->terminate ();
		component->release ();
	}
	if (factory2)
		factory2->release ();
	// Is 1 if any audio class could not be created, even when others were described in full.
	return status;
}
