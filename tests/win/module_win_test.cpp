// SPDX-License-Identifier: GPL-3.0-or-later
// The built module as a Windows host sees it: loaded with LoadLibraryW, entered through
// its three exports, and driven through the factory and the VST 3 interfaces only.
#include "host/test_host.h"
#include "ombrel.h"
#include "plugin.h"
#include "test_window.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace OmbrelTest;

namespace {

using InitFn = bool (*) ();
using FactoryFn = IPluginFactory* (PLUGIN_API*) ();

/** The module's path: fixed relative to this program inside the build tree, unless
    OMBREL_MODULE names another (the DLL of a release zip, say). */
std::wstring modulePath ()
{
	// The call returns the length without the terminator, 0 when the variable is unset, or the
	// needed size when the buffer is too small. An overlong value therefore falls through to the
	// default path.
	wchar_t other[MAX_PATH] {};
	const DWORD length = GetEnvironmentVariableW (L"OMBREL_MODULE", other, MAX_PATH);
	if (length > 0 && length < MAX_PATH)
		return std::wstring (other, length);
	wchar_t self[MAX_PATH] {};
	const DWORD n = GetModuleFileNameW (nullptr, self, MAX_PATH);
	std::wstring path (self, n);
	// Drops the program's file name but keeps the separator: C:\b\tests\t.exe becomes C:\b\tests\,
	// ready for the relative path.
	path.erase (path.find_last_of (L"\\/") + 1);
	// LoadLibraryW wants backslashes in a path. Each char is widened on its own, so the relative
	// path has to be plain ASCII.
	for (const char* c = OMBREL_MODULE_RELPATH; *c; ++c)
		path += *c == '/' ? L'\\' : static_cast<wchar_t> (*c);
	return path;
}

template <typename Fn>
Fn entry (HMODULE module, const char* name)
{
	// GetProcAddress hands out a generic function pointer; the exports' types are known.
	return reinterpret_cast<Fn> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

// Loads the module for each test and looks up its exports, but does not enter it: every test calls
// initDll itself and balances it with exitDll. Interface pointers local to a test body are
// released before TearDown lets go of the module.
class ModuleWin : public ::testing::Test
{
protected:
	void SetUp () override
	{
		module = LoadLibraryW (modulePath ().c_str ());
		// GetLastError is read only when the assertion fails, straight after the load.
		ASSERT_NE (module, nullptr) << "LoadLibraryW failed with error " << GetLastError ();
		initDll = entry<InitFn> (module, "InitDll");
		exitDll = entry<InitFn> (module, "ExitDll");
		getFactory = entry<FactoryFn> (module, "GetPluginFactory");
		ASSERT_NE (initDll, nullptr);
		ASSERT_NE (exitDll, nullptr);
		ASSERT_NE (getFactory, nullptr);
	}

	void TearDown () override
	{
		// GoogleTest runs TearDown even after a fatal failure in SetUp, so the module may be null
		// here.
		if (module)
			FreeLibrary (module);
	}

	/** A new effect object of the module, initialized, set up for 48 kHz and active. */
	IAudioProcessor* createActive (IPluginFactory& factory)
	{
		IAudioProcessor* processor = nullptr;
		const TUID cid = INLINE_UID_FROM_FUID (Ombrel::kOmbrelUID);
		// The checks here are EXPECT because the ASSERT macros return without a value, which a
		// function returning a pointer cannot do. The new object comes with one reference, which
		// shutDown later releases.
		EXPECT_EQ (factory.createInstance (cid, IAudioProcessor::iid,
		                                   reinterpret_cast<void**> (&processor)),
		           kResultOk);
		if (!processor)
			return nullptr;
		FUnknownPtr<IComponent> component (processor);
		EXPECT_EQ (component->initialize (nullptr), kResultOk);
		// 4096 is the largest block that may follow; the tests send 256 samples. VST 3 wants this
		// setup made before the component is activated.
		ProcessSetup setup {kRealtime, kSample32, 4096, 48000.0};
		EXPECT_EQ (processor->setupProcessing (setup), kResultOk);
		EXPECT_EQ (component->setActive (true), kResultOk);
		return processor;
	}

	// Undoes createActive in reverse order. The local component pointer holds a reference of its
	// own, so the object outlives the release call and can go only when this function returns.
	// Callers drop their other pointers first.
	static void shutDown (IAudioProcessor* processor)
	{
		FUnknownPtr<IComponent> component (processor);
		component->setActive (false);
		component->terminate ();
		processor->release ();
	}

	HMODULE module = nullptr;
	InitFn initDll = nullptr;
	InitFn exitDll = nullptr;
	FactoryFn getFactory = nullptr;
};

// The refused first exit must not lower the count. If it went to -1, the two entries would bring
// it only to 1 and the second exit after them would fail.
TEST_F (ModuleWin, EntryAndExitAreCounted)
{
	EXPECT_FALSE (exitDll ()) << "an exit without an entry";
	EXPECT_TRUE (initDll ());
	EXPECT_TRUE (initDll ());
	EXPECT_TRUE (exitDll ());
	EXPECT_TRUE (exitDll ());
	EXPECT_FALSE (exitDll ());
	EXPECT_TRUE (initDll ()) << "the module can be entered again";
	EXPECT_TRUE (exitDll ());
}

TEST_F (ModuleWin, FactoryDescribesTheOneClass)
{
	ASSERT_TRUE (initDll ());
	IPluginFactory* factory = getFactory ();
	ASSERT_NE (factory, nullptr);

	PFactoryInfo info {};
	ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
	EXPECT_STREQ (info.vendor, "Harvoy");
	EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
	ASSERT_EQ (factory->countClasses (), 1);

	FUnknownPtr<IPluginFactory2> factory2 (factory);
	ASSERT_TRUE (factory2);
	PClassInfo2 cls {};
	ASSERT_EQ (factory2->getClassInfo2 (0, &cls), kResultOk);
	const TUID cid = INLINE_UID_FROM_FUID (Ombrel::kOmbrelUID);
	EXPECT_EQ (std::memcmp (cls.cid, cid, sizeof (TUID)), 0);
	EXPECT_STREQ (cls.category, kVstAudioEffectClass);
	EXPECT_STREQ (cls.name, "Ombrel");
	EXPECT_STREQ (cls.subCategories, "Fx");
	EXPECT_STREQ (cls.version, "1.0.0");
	EXPECT_STREQ (cls.vendor, "");

	// A repeated call gives the same object with a further reference, which is released separately
	// and leaves the first one usable.
	IPluginFactory* again = getFactory ();
	EXPECT_EQ (again, factory);
	EXPECT_EQ (again->countClasses (), 1);
	again->release ();

	void* obj = nullptr;
	TUID other {};
	std::memcpy (other, cid, sizeof (TUID));
	// Flipping one bit of the last byte gives an id that differs from the real one as little as
	// possible, so a comparison of only part of the id would be caught.
	other[15] ^= 1;
	EXPECT_NE (factory->createInstance (other, IComponent::iid, &obj), kResultOk);
	EXPECT_EQ (obj, nullptr);

	// The count is not checked for 0 here, because factory2 still holds a reference until the test
	// body ends.
	factory->release ();
	EXPECT_TRUE (exitDll ());
}

TEST_F (ModuleWin, InstancesProcessAndCarryTheirState)
{
	ASSERT_TRUE (initDll ());
	IPluginFactory* factory = getFactory ();
	ASSERT_NE (factory, nullptr);

	IAudioProcessor* processor = createActive (*factory);
	ASSERT_NE (processor, nullptr);
	FUnknownPtr<IEditController> controller (processor);
	ASSERT_TRUE (controller);

	// The module's block must come out as the same code linked into this program makes it.
	PluginHolder local;
	// Feeds equal input and the same parameter change to the module's instance and the local one,
	// then compares the output exactly, without tolerance. The channels carry different signals,
	// so swapped channels would show. Both instances keep their state between calls, so they must
	// receive the same calls in the same order.
	auto processBoth = [&] (ParamID id, ParamValue value) {
		Block theirs (256, 2, false);
		Block ours (256, 2, false);
		for (Block* b : {&theirs, &ours})
		{
			for (int i = 0; i < b->numSamples; ++i)
			{
				b->setIn (0, i, 0.5 * std::sin (0.05 * i));
				b->setIn (1, i, 0.25 * std::cos (0.03 * i));
			}
			b->changes.set (id, {value});
		}
		EXPECT_EQ (processor->process (theirs.data), kResultOk);
		EXPECT_EQ (local->process (ours.data), kResultOk);
		// ASSERT_EQ leaves only this lambda at the first differing sample; the test itself goes
		// on.
		for (int c = 0; c < 2; ++c)
			for (int i = 0; i < 256; ++i)
				ASSERT_EQ (theirs.out (c, i), ours.out (c, i)) << "channel " << c << " sample " << i;
	};
	processBoth (Ombrel::kGain, 0.7);
	processBoth (Ombrel::kWidth, 0.9);

	// State: saved from one instance, restored into a second.
	EXPECT_EQ (controller->setParamNormalized (Ombrel::kPan, 0.25), kResultOk);
	FUnknownPtr<IComponent> component (processor);
	IPtr<MemoryStream> saved = owned (new MemoryStream ());
	ASSERT_EQ (component->getState (saved), kResultOk);
	// Pins the size of the saved state, so a change to its layout has to be matched here.
	EXPECT_EQ (bytesOf (*saved).size (), 108u);

	IAudioProcessor* second = createActive (*factory);
	ASSERT_NE (second, nullptr);
	EXPECT_NE (second, processor) << "every instance is a fresh object";
	FUnknownPtr<IComponent> secondComponent (second);
	FUnknownPtr<IEditController> secondController (second);
	// Checks the starting value first, so that the 0.25 read after setState can only have come
	// from the saved state.
	EXPECT_EQ (secondController->getParamNormalized (Ombrel::kPan), 0.5);
	IPtr<MemoryStream> restore = streamOf (bytesOf (*saved));
	ASSERT_EQ (secondComponent->setState (restore), kResultOk);
	EXPECT_EQ (secondController->getParamNormalized (Ombrel::kPan), 0.25);
	EXPECT_EQ (secondController->getParamNormalized (Ombrel::kGain), 0.7);
	EXPECT_EQ (secondController->getParamNormalized (Ombrel::kWidth), 0.9);

	// Each of these pointers holds a reference to an instance. Left to the end of the scope, they
	// would keep the instances alive past shutDown and exitDll.
	controller = nullptr;
	component = nullptr;
	secondComponent = nullptr;
	secondController = nullptr;
	shutDown (second);
	shutDown (processor);
	EXPECT_EQ (factory->release (), 0u);
	EXPECT_TRUE (exitDll ());
}

// Once the last reference is gone, a new request must give a working factory. The two addresses
// are not compared, since an allocator may hand out the same one again.
TEST_F (ModuleWin, FactoryComesBackAfterItsLastRelease)
{
	ASSERT_TRUE (initDll ());
	IPluginFactory* first = getFactory ();
	ASSERT_NE (first, nullptr);
	EXPECT_EQ (first->release (), 0u);

	IPluginFactory* second = getFactory ();
	ASSERT_NE (second, nullptr);
	EXPECT_EQ (second->countClasses (), 1);
	PClassInfo cls {};
	ASSERT_EQ (second->getClassInfo (0, &cls), kResultOk);
	EXPECT_STREQ (cls.name, "Ombrel");
	EXPECT_EQ (second->release (), 0u);
	EXPECT_TRUE (exitDll ());
}

TEST_F (ModuleWin, EditorWindowBelongsToTheModule)
{
	ASSERT_TRUE (initDll ());
	IPluginFactory* factory = getFactory ();
	ASSERT_NE (factory, nullptr);
	IAudioProcessor* processor = createActive (*factory);
	ASSERT_NE (processor, nullptr);
	IPlugView* view = nullptr;
	{
		// The inner scope drops the controller reference as soon as the view exists, so it cannot
		// delay the processor's end in shutDown.
		FUnknownPtr<IEditController> controller (processor);
		view = controller->createView (ViewType::kEditor);
	}
	ASSERT_NE (view, nullptr);

	ParentWindow parent;
	ASSERT_EQ (view->attached (parent.handle (), kPlatformTypeHWND), kResultOk);
	const HWND child = parent.child ();
	ASSERT_NE (child, nullptr);
	// The window class is the module's, not the host program's.
	EXPECT_EQ (reinterpret_cast<HMODULE> (GetWindowLongPtrW (child, GWLP_HINSTANCE)), module);
	WNDCLASSEXW windowClass {};
	// GetClassInfoExW requires the structure size to be filled in beforehand.
	windowClass.cbSize = sizeof (windowClass);
	EXPECT_TRUE (GetClassInfoExW (module, L"HarvoyOmbrelEditor_v2", &windowClass));
	EXPECT_FALSE (
	    GetClassInfoExW (GetModuleHandleW (nullptr), L"HarvoyOmbrelEditor_v2", &windowClass));
	// Marks the whole window for repainting; UpdateWindow then sends WM_PAINT directly to the
	// window procedure, so no message loop is needed here.
	InvalidateRect (child, nullptr, FALSE);
	UpdateWindow (child);

	// Detaching must destroy the child window by itself, before the view is released.
	EXPECT_EQ (view->removed (), kResultOk);
	EXPECT_FALSE (IsWindow (child));
	EXPECT_EQ (view->release (), 0u);
	shutDown (processor);
	EXPECT_EQ (factory->release (), 0u);
	EXPECT_TRUE (exitDll ());
}

namespace {

// Windows looks up a class by name and owning module together, so this tells whether the class is
// registered for the given module.
bool classRegistered (HMODULE module)
{
	WNDCLASSEXW windowClass {};
	windowClass.cbSize = sizeof (windowClass);
	return GetClassInfoExW (module, L"HarvoyOmbrelEditor_v2", &windowClass) != FALSE;
}

} // namespace

// Follows the window class through two rounds of entering the module. In the first the view closes
// before the last exit, in the second after it. The parent window is shared by both rounds and
// outlives the views.
TEST_F (ModuleWin, WindowClassGoesWithTheLastExitAndComesBackWithTheNextAttach)
{
	ParentWindow parent;
	IPluginFactory* factory = nullptr;
	IAudioProcessor* processor = nullptr;
	// A failed ASSERT in here ends only the lambda, not the test.
	auto enter = [&] {
		ASSERT_TRUE (initDll ());
		factory = getFactory ();
		ASSERT_NE (factory, nullptr);
		processor = createActive (*factory);
		ASSERT_NE (processor, nullptr);
	};
	auto openView = [&] () -> IPlugView* {
		FUnknownPtr<IEditController> controller (processor);
		IPlugView* view = controller->createView (ViewType::kEditor);
		EXPECT_NE (view, nullptr);
		if (view)
			EXPECT_EQ (view->attached (parent.handle (), kPlatformTypeHWND), kResultOk);
		return view;
	};
	auto closeView = [] (IPlugView* view) {
		EXPECT_EQ (view->removed (), kResultOk);
		EXPECT_EQ (view->release (), 0u);
	};
	// Gives up the processor and the factory before leaving the module, but does not touch a view
	// that is still open.
	auto leave = [&] {
		shutDown (processor);
		EXPECT_EQ (factory->release (), 0u);
		EXPECT_TRUE (exitDll ());
	};

	// Attach, close, last exit: the class is gone.
	enter ();
	IPlugView* view = openView ();
	ASSERT_NE (view, nullptr);
	EXPECT_TRUE (classRegistered (module));
	closeView (view);
	EXPECT_TRUE (classRegistered (module)) << "closing a view keeps the class while the module is in use";
	leave ();
	EXPECT_FALSE (classRegistered (module));

	// Entered again: the next attach registers it again and makes a working window.
	enter ();
	// Entering the module does not register the class; that waits for a view to be attached.
	EXPECT_FALSE (classRegistered (module));
	view = openView ();
	ASSERT_NE (view, nullptr);
	EXPECT_TRUE (classRegistered (module));
	EXPECT_TRUE (IsWindow (parent.child ()));

	// An exit that is not the last leaves it; the last one with a window still open leaves
	// it until that window is gone.
	ASSERT_TRUE (initDll ());
	// The extra entry raises the count from 1 to 2 and this exit takes it back to 1, so the module
	// is still in use.
	EXPECT_TRUE (exitDll ());
	EXPECT_TRUE (classRegistered (module));
	// Takes the count to 0 with the view still attached. The view must therefore remain usable
	// after the exit, as closeView calls it next.
	leave ();
	EXPECT_TRUE (classRegistered (module)) << "a window of the class still exists";
	closeView (view);
	// With no entry left, closing the last window is what removes the class.
	EXPECT_FALSE (classRegistered (module));
}

} // namespace
