// SPDX-License-Identifier: GPL-3.0-or-later
// The module's factory and class description, as a host reads them.
#include "host/test_host.h"

#include "ombrel.h"
#include "plugin.h"

#include "pluginfactory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace OmbrelTest;

// Calls GetPluginFactory directly and checks the vendor data, the one class and the objects made
// from it. The factory is a single shared object with a reference count: every call hands out a
// reference, and the last release destroys it and clears gPluginFactory. Each test must therefore
// give back all it took, or the next one would find a factory still alive and its counts would be
// off.
extern "C" IPluginFactory* PLUGIN_API GetPluginFactory ();

namespace {

/** The class identifier's 16 bytes in the platform's TUID layout. */
void expectOmbrelCid (const TUID cid)
{
	const TUID expected = INLINE_UID_FROM_FUID (Ombrel::kOmbrelUID);
	// cid is a pointer here, since array parameters decay, so the size has to come from the type.
	EXPECT_EQ (std::memcmp (cid, expected, sizeof (TUID)), 0);
}

} // namespace

TEST (Factory, DescribesTheVendorAndTheOneClass)
{
	IPluginFactory* factory = GetPluginFactory ();
	ASSERT_NE (factory, nullptr);
	PFactoryInfo info {};
	ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
	EXPECT_STREQ (info.vendor, "Harvoy");
	EXPECT_EQ (std::strncmp (info.email, "mailto:", 7), 0);
	EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
	ASSERT_EQ (factory->countClasses (), 1);

	IPluginFactory2* factory2 = nullptr;
	// A successful query adds a reference, which is why factory2 and factory3 are released
	// separately from factory.
	ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), kResultOk);
	PClassInfo2 cls {};
	ASSERT_EQ (factory2->getClassInfo2 (0, &cls), kResultOk);
	expectOmbrelCid (cls.cid);
	EXPECT_EQ (cls.cardinality, PClassInfo::kManyInstances);
	EXPECT_STREQ (cls.category, "Audio Module Class");
	EXPECT_STREQ (cls.name, "Ombrel");
	// The distributable flag is not set: processor and controller are one object, so a host cannot
	// run them apart.
	EXPECT_EQ (cls.classFlags, 0u);
	EXPECT_STREQ (cls.subCategories, "Fx");
	EXPECT_STREQ (cls.vendor, "");
	EXPECT_STREQ (cls.version, "1.0.0");
	EXPECT_STREQ (cls.sdkVersion, kVstVersionString);
	factory2->release ();

	IPluginFactory3* factory3 = nullptr;
	ASSERT_EQ (factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)), kResultOk);
	PClassInfoW wide {};
	ASSERT_EQ (factory3->getClassInfoUnicode (0, &wide), kResultOk);
	EXPECT_EQ (std::u16string (reinterpret_cast<const char16_t*> (wide.name)), u"Ombrel");
	factory3->release ();
	factory->release ();
}

TEST (Factory, SharedWhileAliveAndMadeAfreshAfterwards)
{
	IPluginFactory* first = GetPluginFactory ();
	IPluginFactory* second = GetPluginFactory ();
	EXPECT_EQ (first, second);
	EXPECT_EQ (second->countClasses (), 1);
	EXPECT_EQ (first->addRef (), 3u); // two callers and this probe
	first->release ();
	second->release ();
	// This was the last reference, so neither first nor second may be used after it.
	EXPECT_EQ (first->release (), 0u);
	EXPECT_EQ (gPluginFactory, nullptr);

	// The new factory has to register the class again, and only once, to report a count of 1.
	IPluginFactory* again = GetPluginFactory ();
	EXPECT_EQ (again->countClasses (), 1);
	PClassInfo info {};
	EXPECT_EQ (again->getClassInfo (0, &info), kResultOk);
	EXPECT_STREQ (info.name, "Ombrel");
	again->release ();
}

TEST (Factory, CreatesIndependentEffectsThroughEveryInterface)
{
	IPluginFactory* factory = GetPluginFactory ();
	const TUID cid = INLINE_UID_FROM_FUID (Ombrel::kOmbrelUID);
	FUnknown* made[3] = {};
	const FUID* iids[3] = {&IComponent::iid, &IAudioProcessor::iid, &IEditController::iid};
	// Whichever interface is asked for, the object must also answer to IComponent. The count goes
	// from 1 after creation to 2 with the query, and the release brings it back to 1.
	for (int i = 0; i < 3; ++i)
	{
		void* obj = nullptr;
		ASSERT_EQ (factory->createInstance (cid, *iids[i], &obj), kResultOk);
		made[i] = static_cast<FUnknown*> (obj);
		IComponent* component = nullptr;
		ASSERT_EQ (made[i]->queryInterface (IComponent::iid, reinterpret_cast<void**> (&component)), kResultOk);
		EXPECT_EQ (component->release (), 1u); // the caller holds the only reference
	}
	EXPECT_NE (made[0], made[1]);

	// A non-null start value shows that the factory itself writes null on failure.
	void* obj = reinterpret_cast<void*> (1);
	const TUID other = INLINE_UID (1, 2, 3, 4);
	EXPECT_NE (factory->createInstance (other, IComponent::iid, &obj), kResultOk);
	EXPECT_EQ (obj, nullptr);
	for (FUnknown* m : made)
		EXPECT_EQ (m->release (), 0u);
	factory->release ();
}
