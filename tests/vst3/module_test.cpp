// SPDX-License-Identifier: GPL-3.0-or-later
// The built bundle through its real module boundary, as a Linux host loads it.
#include "host/test_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

using namespace OmbrelTest;

namespace {

using GetFactoryProc = IPluginFactory* (PLUGIN_API*) ();
using EntryProc = bool (*) (void*);
using ExitProc = bool (*) ();

// Opens the shared library, finds its three entry points by name and drives the effect through
// them and its interfaces. The long test keeps a host's order: entry, factory, instance,
// initialize, busses, setup, activation, processing and state, then the way back down. The short
// test checks only the counting. Each entry is matched by an exit before the fixture closes the
// library.
class Module : public testing::Test
{
protected:
	void SetUp () override
	{
		// RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
		handle = dlopen (OMBREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE (handle, nullptr) << dlerror ();
		entry = reinterpret_cast<EntryProc> (dlsym (handle, "ModuleEntry"));
		exit = reinterpret_cast<ExitProc> (dlsym (handle, "ModuleExit"));
		getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
		// The tests call these pointers unchecked; a fatal failure in SetUp keeps the test body
		// from running.
		ASSERT_TRUE (entry && exit && getFactory);
	}
	void TearDown () override
	{
		// TearDown runs even when SetUp has failed, so handle can still be null.
		if (handle)
			dlclose (handle);
	}

	void* handle = nullptr;
	EntryProc entry = nullptr;
	ExitProc exit = nullptr;
	GetFactoryProc getFactory = nullptr;
};

} // namespace

TEST_F (Module, LoadCreateProcessSaveRestoreUnload)
{
	ASSERT_TRUE (entry (handle));
	IPluginFactory* factory = getFactory ();
	ASSERT_NE (factory, nullptr);
	ASSERT_EQ (factory->countClasses (), 1);
	PClassInfo info {};
	ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);
	EXPECT_STREQ (info.name, "Ombrel");

	IComponent* component = nullptr;
	ASSERT_EQ (factory->createInstance (info.cid, IComponent::iid, reinterpret_cast<void**> (&component)), kResultOk);
	ASSERT_EQ (component->initialize (nullptr), kResultOk);
	IAudioProcessor* processor = nullptr;
	ASSERT_EQ (component->queryInterface (IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);
	IEditController* controller = nullptr;
	ASSERT_EQ (component->queryInterface (IEditController::iid, reinterpret_cast<void**> (&controller)), kResultOk);

	SpeakerArrangement ins[] = {SpeakerArr::kStereo, SpeakerArr::kMono}, outs[] = {SpeakerArr::kStereo};
	EXPECT_EQ (processor->setBusArrangements (ins, 2, outs, 1), kResultTrue);
	EXPECT_EQ (component->activateBus (kAudio, kInput, 1, true), kResultTrue);
	ProcessSetup setup {kRealtime, kSample64, 512, 48000.0};
	// The setup has to be given while the component is inactive, so it comes before setActive.
	ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
	ASSERT_EQ (component->setActive (true), kResultOk);
	processor->setProcessing (true);

	Block block (512, 2, true, 1);
	block.fillIn (0.5);
	block.changes.set (0, {0.75}); // Gain -6 dB
	block.changes.set (9, {1.0});  // Duck Amount -40 dB, with a silent sidechain
	EXPECT_EQ (processor->process (block.data), kResultOk);
	// At -6 dB, 0.5 settles at 0.5 * 0.501 = 0.2506, just above the lower bound. Ducking by 40 dB
	// would give about 0.005, so these limits also show that the silent sidechain causes none.
	EXPECT_LT (block.out (0, 511), 0.5);
	EXPECT_GT (block.out (0, 511), 0.25);
	EXPECT_EQ (controller->getParamNormalized (0), 5.0 / 6.0); // the queue does not move the controller

	auto saved = owned (new MemoryStream ());
	ASSERT_EQ (component->getState (saved), kResultOk);
	EXPECT_EQ (bytesOf (*saved).size (), 108u);
	// Saving leaves the position at the end of the data; without the seek, setState would have
	// nothing to read.
	saved->seek (0, IBStream::kIBSeekSet, nullptr);
	// A value that differs from the saved one, so the 0.75 below can only come from the restored
	// state. It also shows that the state holds the gain received through the queue, not the
	// controller's 5/6.
	controller->setParamNormalized (0, 0.1);
	ASSERT_EQ (component->setState (saved), kResultOk);
	EXPECT_EQ (controller->getParamNormalized (0), 0.75);
	EXPECT_EQ (controller->getParamNormalized (9), 1.0);

	processor->setProcessing (false);
	component->setActive (false);
	EXPECT_EQ (component->terminate (), kResultOk);
	controller->release ();
	processor->release ();
	// The two queried interfaces were released first, so this is the last reference to the shared
	// object.
	EXPECT_EQ (component->release (), 0u);
	EXPECT_EQ (factory->release (), 0u);
	EXPECT_TRUE (exit ());
	EXPECT_FALSE (exit ()); // more exits than entries
}

TEST_F (Module, EntryCountingAcrossHosts)
{
	EXPECT_TRUE (entry (handle));
	EXPECT_TRUE (entry (handle));
	EXPECT_TRUE (exit ());
	EXPECT_TRUE (exit ());
	EXPECT_FALSE (exit ());
}
