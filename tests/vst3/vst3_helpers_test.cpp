// SPDX-License-Identifier: GPL-3.0-or-later
// The SDK helpers the project supplies: the single-component effect base, the class
// factory and the module entry counter.
#include "host/test_host.h"

#include "moduleentry.h"
#include "pluginfactory.h"
#include "singlecomponenteffect.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace OmbrelTest;

namespace {

// Tries out the effect base, the class factory and the module entry counter without the real
// plug-in. BareEffect overrides only initialize, so the answers seen here are the base's own, and
// BareHolder brings it up and takes it down around a test. The factory tests register Counted,
// whose liveObjects total tells whether instances are freed. The module tests call enterModule and
// exitModule, which share one global count, so each test has to leave that count at zero for the
// next.
class BareEffect : public SingleComponentEffect
{
public:
	// Gives two audio inputs, one audio output, one event input and no event output. The index
	// limits in the bus tests depend on exactly this set.
	tresult PLUGIN_API initialize (FUnknown* context) override
	{
		const tresult result = SingleComponentEffect::initialize (context);
		addAudioInput (STR16 ("In"), SpeakerArr::kStereo);
		// Flags of 0 mean that the bus is not active by default.
		addAudioInput (STR16 ("Aux"), SpeakerArr::kMono, kAux, 0);
		addAudioOutput (STR16 ("Out"), SpeakerArr::kStereo);
		addEventInput (STR16 ("Notes"), 4);
		// A continuous parameter (step count 0) with default 0.5, the automation flag and ID 7.
		parameters.addParameter (STR16 ("P"), nullptr, 0, 0.5, 1, 7);
		return result;
	}
};

// Keeps the order a host must follow: initialize after creation, and terminate before the last
// release.
struct BareHolder
{
	BareHolder () { effect->initialize (nullptr); }
	~BareHolder ()
	{
		effect->terminate ();
		effect->release ();
	}
	// The initializer runs before the constructor's body, so effect is already set when initialize
	// is called. The reference that comes with new is the one the destructor gives back.
	BareEffect* effect = new BareEffect ();
};

} // namespace

TEST (SingleComponentEffect, ProcessSetupStartsAt44100Realtime32Bit)
{
	BareHolder h;
	// setupProcessing has not been called yet, so these values come from construction alone.
	const ProcessSetup& setup = h.effect->getProcessSetup ();
	EXPECT_EQ (setup.sampleRate, 44100.0);
	EXPECT_EQ (setup.maxSamplesPerBlock, 1024);
	EXPECT_EQ (setup.processMode, kRealtime);
	EXPECT_EQ (setup.symbolicSampleSize, kSample32);
}

TEST (SingleComponentEffect, BusQueriesCheckEveryIndex)
{
	BareHolder h;
	EXPECT_EQ (h.effect->getBusCount (kAudio, kInput), 2);
	EXPECT_EQ (h.effect->getBusCount (kEvent, kInput), 1);
	EXPECT_EQ (h.effect->getBusCount (7, kInput), 0);
	struct Case
	{
		MediaType type;
		BusDirection dir;
		int32 index;
		tresult result;
	};
	// Valid indexes run from 0 to the count minus one. A direction of 5 must not pass for an
	// output, and event outputs refuse even index 0 because there are none.
	const Case cases[] = {
	    {kAudio, kInput, 0, kResultTrue},  {kAudio, kInput, 1, kResultTrue},
	    {kAudio, kInput, 2, kInvalidArgument}, {kAudio, kInput, -1, kInvalidArgument},
	    {kAudio, kOutput, 0, kResultTrue}, {kAudio, kOutput, 1, kInvalidArgument},
	    {kEvent, kInput, 0, kResultTrue},  {kEvent, kOutput, 0, kInvalidArgument},
	    {7, kInput, 0, kInvalidArgument},  {kAudio, 5, 0, kInvalidArgument},
	};
	for (const Case& c : cases)
	{
		BusInfo info {};
		EXPECT_EQ (h.effect->getBusInfo (c.type, c.dir, c.index, info), c.result)
		    << c.type << "/" << c.dir << "/" << c.index;
		// info is checked only after success; a refused query promises nothing about it here.
		if (c.result == kResultTrue)
		{
			EXPECT_EQ (info.mediaType, c.type);
			EXPECT_EQ (info.direction, c.dir);
		}
		// activateBus has to accept and refuse the same combinations as getBusInfo.
		EXPECT_EQ (h.effect->activateBus (c.type, c.dir, c.index, true), c.result);
	}
	BusInfo aux {};
	h.effect->getBusInfo (kAudio, kInput, 1, aux);
	// The loop above has just activated this bus, yet the flags stay 0: they describe the default,
	// not the current state.
	EXPECT_EQ (aux.flags, 0u);
	EXPECT_EQ (aux.channelCount, 1);
	// Turning the bus off must not remove it or lose its arrangement, which is still readable
	// below.
	h.effect->activateBus (kAudio, kInput, 1, false);
	SpeakerArrangement arr = 0;
	EXPECT_EQ (h.effect->getBusArrangement (kInput, 1, arr), kResultTrue);
	EXPECT_EQ (arr, SpeakerArr::kMono);
	EXPECT_EQ (h.effect->getBusArrangement (kInput, 2, arr), kInvalidArgument);
	EXPECT_EQ (h.effect->getBusArrangement (kOutput, -1, arr), kInvalidArgument);
}

TEST (SingleComponentEffect, SetBusArrangements)
{
	BareHolder h;
	// ins[1] is stereo while the Aux bus is mono, so an arrangement written beyond numIns would
	// show up in b.
	SpeakerArrangement ins[3] = {SpeakerArr::kMono, SpeakerArr::kStereo, SpeakerArr::kStereo};
	SpeakerArrangement outs[2] = {SpeakerArr::kMono, SpeakerArr::kMono};
	EXPECT_EQ (h.effect->setBusArrangements (ins, -1, outs, 1), kInvalidArgument);
	EXPECT_EQ (h.effect->setBusArrangements (ins, 1, outs, -1), kInvalidArgument);
	// The effect has two inputs and one output. A negative count is an invalid argument, more
	// busses than exist is a plain refusal, and fewer is allowed.
	EXPECT_EQ (h.effect->setBusArrangements (ins, 3, outs, 1), kResultFalse);
	EXPECT_EQ (h.effect->setBusArrangements (ins, 1, outs, 2), kResultFalse);
	EXPECT_EQ (h.effect->setBusArrangements (ins, 1, outs, 1), kResultTrue);
	SpeakerArrangement a = 0, b = 0, o = 0;
	h.effect->getBusArrangement (kInput, 0, a);
	h.effect->getBusArrangement (kInput, 1, b);
	h.effect->getBusArrangement (kOutput, 0, o);
	EXPECT_EQ (a, SpeakerArr::kMono);
	EXPECT_EQ (b, SpeakerArr::kMono); // untouched: only the first numIns take arrangements
	EXPECT_EQ (o, SpeakerArr::kMono);
}

TEST (SingleComponentEffect, DefaultAnswers)
{
	BareHolder h;
	EXPECT_EQ (h.effect->canProcessSampleSize (kSample32), kResultTrue);
	EXPECT_EQ (h.effect->canProcessSampleSize (kSample64), kResultFalse);
	ProcessSetup setup64 {kOffline, kSample64, 256, 96000.0};
	// The base takes 32-bit samples only. A refused setup must not be stored, so the rate is still
	// 44100 afterwards.
	EXPECT_EQ (h.effect->setupProcessing (setup64), kResultFalse);
	EXPECT_EQ (h.effect->getProcessSetup ().sampleRate, 44100.0);
	ProcessSetup setup32 {kOffline, kSample32, 256, 96000.0};
	EXPECT_EQ (h.effect->setupProcessing (setup32), kResultOk);
	EXPECT_EQ (h.effect->getProcessSetup ().sampleRate, 96000.0);
	EXPECT_EQ (h.effect->setActive (true), kResultOk);
	// The calls answering kNotImplemented are those a derived effect has to supply itself. The
	// null pointers do no harm, as the base answers without a stream.
	EXPECT_EQ (h.effect->setState (nullptr), kNotImplemented);
	EXPECT_EQ (h.effect->getState (nullptr), kNotImplemented);
	EXPECT_EQ (h.effect->setProcessing (true), kNotImplemented);
	ProcessData data {};
	EXPECT_EQ (h.effect->process (data), kNotImplemented);
	TUID cid {};
	EXPECT_EQ (h.effect->getControllerClassId (cid), kNotImplemented);
	EXPECT_EQ (h.effect->setIoMode (kSimple), kNotImplemented);
	RoutingInfo in {}, out {};
	EXPECT_EQ (h.effect->getRoutingInfo (in, out), kNotImplemented);
	EXPECT_EQ (h.effect->getLatencySamples (), 0u);
	EXPECT_EQ (h.effect->getTailSamples (), kNoTail);
	EXPECT_EQ (h.effect->getProcessContextRequirements (), 0u);
}

TEST (SingleComponentEffect, TerminateRemovesParametersAndBusses)
{
	// Made by hand and not with BareHolder, whose destructor would call terminate a second time.
	auto* effect = new BareEffect ();
	effect->initialize (nullptr);
	ASSERT_EQ (effect->getParameterCount (), 1);
	EXPECT_EQ (effect->terminate (), kResultOk);
	EXPECT_EQ (effect->getParameterCount (), 0);
	EXPECT_EQ (effect->getBusCount (kAudio, kInput), 0);
	EXPECT_EQ (effect->getBusCount (kEvent, kInput), 0);
	effect->release ();
}

TEST (SingleComponentEffect, RefusesTheConnectionPoint)
{
	BareHolder h;
	void* obj = nullptr;
	// Processor and controller are the same object, so there is no second half to connect to.
	EXPECT_EQ (h.effect->queryInterface (IConnectionPoint::iid.toTUID (), &obj), kNoInterface);
	EXPECT_EQ (obj, nullptr);
	EXPECT_EQ (h.effect->queryInterface (IComponent::iid.toTUID (), &obj), kResultOk);
	// The effect inherits several interfaces, each at its own address, so the expected pointer has
	// to be cast to IComponent first.
	EXPECT_EQ (obj, static_cast<IComponent*> (h.effect));
	// Returns only the reference added by the successful query; the holder still owns its own.
	h.effect->release ();
}

namespace {

// Raised and lowered by Counted's constructor and destructor; it has to be back at 0 whenever a
// test has released its objects.
int liveObjects = 0;

/** A class the factory can make, which counts its instances. */
class Counted : public IPluginBase
{
public:
	Counted () { ++liveObjects; }
	virtual ~Counted () { --liveObjects; }
	tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
	tresult PLUGIN_API terminate () override { return kResultOk; }
	// One pointer serves both interfaces because IPluginBase is the only base. Each success adds a
	// reference for the caller, and a refusal sets the result to null.
	tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
	{
		if (FUnknownPrivate::iidEqual (iid, IPluginBase::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
		{
			addRef ();
			*obj = this;
			return kResultOk;
		}
		*obj = nullptr;
		return kNoInterface;
	}
	uint32 PLUGIN_API addRef () override { return static_cast<uint32> (++refs); }
	uint32 PLUGIN_API release () override
	{
		if (--refs == 0)
		{
			delete this;
			// A literal 0, since refs no longer exists after the delete.
			return 0;
		}
		return static_cast<uint32> (refs);
	}
	// Starts at 1 for the creator and is public so that a test can read it without changing it.
	int refs = 1;
	// The new object carries one reference. The factory adds another when it queries for the
	// wanted interface, so it must drop the first before it returns.
	static FUnknown* create (void*) { return new Counted (); }
};

// kCid8 goes with the class described in 8-bit text, kCid16 with the one described in UTF-16.
const TUID kCid8 = INLINE_UID (1, 2, 3, 4);
const TUID kCid16 = INLINE_UID (5, 6, 7, 8);

} // namespace

TEST (CPluginFactory, RegistersAndDescribesClasses)
{
	PFactoryInfo info ("Maker", "https://example.org", "mailto:x@example.org", PFactoryInfo::kUnicode);
	auto* factory = new CPluginFactory (info);
	PClassInfo2 narrow (kCid8, PClassInfo::kManyInstances, "Cat", "Narrow", 0, "Fx", nullptr, "1.2.3", "SDK");
	PClassInfoW wide (kCid16, 1, "Cat", STR16 ("Wide"), 0, "Fx", STR16 ("V"), STR16 ("2"), STR16 ("S"));
	const TUID plainCid = INLINE_UID (9, 9, 9, 9);
	PClassInfo plain (plainCid, 1, "Plain", "Old");
	// The cast picks one of the registerClass overloads, between which a bare nullptr would be
	// ambiguous. Neither refused call may add an entry, as the count of 3 confirms.
	EXPECT_FALSE (factory->registerClass (static_cast<const PClassInfo2*> (nullptr), Counted::create));
	EXPECT_FALSE (factory->registerClass (&narrow, nullptr));
	EXPECT_TRUE (factory->registerClass (&narrow, Counted::create));
	EXPECT_TRUE (factory->registerClass (&wide, Counted::create));
	EXPECT_TRUE (factory->registerClass (&plain, Counted::create));
	EXPECT_EQ (factory->countClasses (), 3);

	PFactoryInfo got {};
	EXPECT_EQ (factory->getFactoryInfo (&got), kResultOk);
	EXPECT_STREQ (got.vendor, "Maker");
	EXPECT_EQ (got.flags, PFactoryInfo::kUnicode);

	PClassInfo2 info2 {};
	EXPECT_EQ (factory->getClassInfo2 (0, &info2), kResultOk);
	EXPECT_STREQ (info2.name, "Narrow");
	EXPECT_STREQ (info2.version, "1.2.3");
	EXPECT_EQ (factory->getClassInfo2 (1, &info2), kResultFalse); // registered in UTF-16
	// info2 still held "Narrow" from the first query, so an empty name proves that the refusal
	// clears it.
	EXPECT_EQ (info2.name[0], 0);
	// A class registered with the oldest, shortest description can still be read through the newer
	// structure.
	EXPECT_EQ (factory->getClassInfo2 (2, &info2), kResultOk);
	EXPECT_STREQ (info2.category, "Plain");
	// Three classes are registered, so the valid indexes are 0 to 2.
	EXPECT_EQ (factory->getClassInfo2 (3, &info2), kInvalidArgument);
	EXPECT_EQ (factory->getClassInfo2 (-1, &info2), kInvalidArgument);
	EXPECT_EQ (factory->getClassInfo2 (0, nullptr), kInvalidArgument);

	PClassInfo info1 {};
	EXPECT_EQ (factory->getClassInfo (0, &info1), kResultOk);
	EXPECT_STREQ (info1.name, "Narrow");
	EXPECT_EQ (factory->getClassInfo (1, &info1), kResultFalse);
	EXPECT_EQ (info1.cid[0], 0);

	PClassInfoW infoW {};
	EXPECT_EQ (factory->getClassInfoUnicode (0, &infoW), kResultOk);
	EXPECT_EQ (infoW.name[0], u'N');
	// The 8-bit text is widened character by character: index 4 of "1.2.3" is the last digit.
	EXPECT_EQ (infoW.version[4], u'3');
	EXPECT_EQ (factory->getClassInfoUnicode (1, &infoW), kResultOk);
	EXPECT_EQ (infoW.name[0], u'W');
	EXPECT_EQ (factory->getClassInfoUnicode (5, &infoW), kInvalidArgument);
	EXPECT_EQ (factory->setHostContext (nullptr), kNotImplemented);
	factory->release ();
}

TEST (CPluginFactory, CreateInstanceLeavesTheCallerTheOnlyReference)
{
	auto* factory = new CPluginFactory (PFactoryInfo ("M", "", "", 0));
	PClassInfo2 narrow (kCid8, 1, "Cat", "Narrow", 0, "", nullptr, "1", "SDK");
	PClassInfoW wide (kCid16, 1, "Cat", STR16 ("Wide"), 0, "", nullptr, STR16 ("2"), STR16 ("S"));
	factory->registerClass (&narrow, Counted::create);
	factory->registerClass (&wide, Counted::create);

	for (const TUID* cid : {&kCid8, &kCid16})
	{
		void* obj = nullptr;
		ASSERT_EQ (factory->createInstance (*cid, IPluginBase::iid, &obj), kResultOk);
		ASSERT_NE (obj, nullptr);
		EXPECT_EQ (liveObjects, 1);
		// The void pointer holds an IPluginBase pointer, so it goes back through that type before
		// the cast to Counted. A count of 1 shows that the factory kept no reference of its own.
		EXPECT_EQ (static_cast<Counted*> (static_cast<IPluginBase*> (obj))->refs, 1);
		static_cast<IPluginBase*> (obj)->release ();
		EXPECT_EQ (liveObjects, 0);
	}

	// Set to a non-null value before each refused call, so a null afterwards must have been
	// written by the factory.
	void* obj = reinterpret_cast<void*> (1);
	const TUID unknownCid = INLINE_UID (0xDEAD, 0, 0, 0);
	EXPECT_EQ (factory->createInstance (unknownCid, IPluginBase::iid, &obj), kNoInterface);
	EXPECT_EQ (obj, nullptr);
	obj = reinterpret_cast<void*> (1);
	EXPECT_EQ (factory->createInstance (nullptr, IPluginBase::iid, &obj), kNoInterface);
	EXPECT_EQ (obj, nullptr);
	obj = reinterpret_cast<void*> (1);
	// The class is known this time, but its object does not offer the interface. It is created
	// first and refused later, so the factory has to free it.
	EXPECT_EQ (factory->createInstance (kCid8, IPluginFactory::iid, &obj), kNoInterface);
	EXPECT_EQ (obj, nullptr);
	EXPECT_EQ (liveObjects, 0); // the refused instance was released
	factory->release ();
}

TEST (CPluginFactory, InterfacesAndTheGlobalPointer)
{
	auto* factory = new CPluginFactory (PFactoryInfo ("M", "", "", 0));
	// Set by hand, since this factory does not come from GetPluginFactory. Its last release must
	// reset the pointer, or the next caller would get a destroyed object.
	gPluginFactory = factory;
	for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid})
	{
		void* obj = nullptr;
		ASSERT_EQ (factory->queryInterface (iid->toTUID (), &obj), kResultOk);
		// Gives back each query's reference, so that addRef further down returns exactly 2.
		static_cast<FUnknown*> (obj)->release ();
	}
	void* obj = nullptr;
	EXPECT_EQ (factory->queryInterface (IPluginBase::iid.toTUID (), &obj), kNoInterface);
	EXPECT_EQ (factory->addRef (), 2u);
	EXPECT_EQ (factory->release (), 1u);
	EXPECT_EQ (factory->release (), 0u);
	EXPECT_EQ (gPluginFactory, nullptr);
}

TEST (ModuleEntry, CountsEntriesAndExits)
{
	EXPECT_FALSE (Steinberg::exitModule ()); // no entry yet
	EXPECT_TRUE (Steinberg::enterModule ());
	EXPECT_TRUE (Steinberg::enterModule ());
	EXPECT_TRUE (Steinberg::exitModule ());
	EXPECT_TRUE (Steinberg::exitModule ());
	EXPECT_FALSE (Steinberg::exitModule ());
	EXPECT_TRUE (Steinberg::enterModule ()); // a failed exit leaves the count usable
	EXPECT_TRUE (Steinberg::exitModule ());
}

namespace {
// Counts the hook's runs; a plain function is registered, so the total lives outside the test.
int lastExitRuns = 0;
void countLastExit () { ++lastExitRuns; }
} // namespace

TEST (ModuleEntry, RunsItsLastExitHooksAtEachLastExitOnly)
{
	// The hook stays registered after this test, so the total is reset here and not assumed to be
	// 0.
	lastExitRuns = 0;
	EXPECT_TRUE (Steinberg::onLastModuleExit (countLastExit));
	// Registering the same function again succeeds without adding it; kept twice, it would raise
	// the total to 2 at the first last exit.
	EXPECT_TRUE (Steinberg::onLastModuleExit (countLastExit)); // kept once
	EXPECT_TRUE (Steinberg::enterModule ());
	EXPECT_TRUE (Steinberg::enterModule ());
	EXPECT_TRUE (Steinberg::exitModule ());
	EXPECT_EQ (lastExitRuns, 0); // still entered once
	EXPECT_TRUE (Steinberg::exitModule ());
	EXPECT_EQ (lastExitRuns, 1);
	EXPECT_FALSE (Steinberg::exitModule ()); // an unmatched exit runs nothing
	EXPECT_EQ (lastExitRuns, 1);
	EXPECT_TRUE (Steinberg::enterModule ()); // entered again: the hook stays for the next last exit
	EXPECT_TRUE (Steinberg::exitModule ());
	EXPECT_EQ (lastExitRuns, 2);
}
