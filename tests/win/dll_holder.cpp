// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for a host that has the installed plug-in open while the installer or the
// uninstaller runs (tools/test-installer.sh):
//
//   dll_holder load PATH READY RELEASE
//     loads the DLL at PATH as a host does (LoadLibraryW, InitDll, GetPluginFactory, the
//     factory's classes), writes READY, and holds it until the file RELEASE appears. Then
//     it asks the factory again (the image it loaded must still work, whatever happened to
//     the file meanwhile), releases it, calls ExitDll and FreeLibrary, and checks that the
//     module is gone from the process.
//   dll_holder lock PATH READY RELEASE
//     opens PATH for reading without FILE_SHARE_WRITE or FILE_SHARE_DELETE, so that it can
//     be neither written, deleted nor renamed, until RELEASE appears.
//
// It exits 0 only when everything went as said; otherwise 1 with the reason on stderr.
// It gives up after two minutes without RELEASE, so that a failed test never hangs.
#include "pluginterfaces/base/ipluginbase.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

using namespace Steinberg;

namespace {

int fail (const char* what)
{
	std::fprintf (stderr, "dll_holder: %s (error %lu)\n", what, GetLastError ());
	return 1;
}

bool exists (const wchar_t* path)
{
	return GetFileAttributesW (path) != INVALID_FILE_ATTRIBUTES;
}

bool writeReady (const wchar_t* path, int classes)
{
	FILE* file = _wfopen (path, L"w");
	if (!file)
		return false;
	std::fprintf (file, "%d\n", classes);
	return std::fclose (file) == 0;
}

bool waitForRelease (const wchar_t* path)
{
	for (int i = 0; i < 2400; ++i) {
		if (exists (path))
			return true;
		Sleep (50);
	}
	return false;
}

template <typename Fn>
Fn entry (HMODULE module, const char* name)
{
	// GetProcAddress hands out a generic function pointer; the exports' types are known.
	return reinterpret_cast<Fn> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

/** How many classes the factory offers, and that the first has a name: calls into the
    module's code and data. */
int askFactory (IPluginFactory& factory)
{
	const int32 classes = factory.countClasses ();
	PClassInfo info {};
	if (classes < 1 || factory.getClassInfo (0, &info) != kResultOk || info.name[0] == 0)
		return -1;
	return classes;
}

int hold (const wchar_t* path, const wchar_t* ready, const wchar_t* release)
{
	using BoolFn = bool (*) ();
	using FactoryFn = IPluginFactory* (PLUGIN_API*) ();

	HMODULE module = LoadLibraryW (path);
	if (!module)
		return fail ("LoadLibraryW failed");
	const auto initDll = entry<BoolFn> (module, "InitDll");
	const auto exitDll = entry<BoolFn> (module, "ExitDll");
	const auto getFactory = entry<FactoryFn> (module, "GetPluginFactory");
	if (!initDll || !exitDll || !getFactory)
		return fail ("an export is missing");
	if (!initDll ())
		return fail ("InitDll failed");
	IPluginFactory* factory = getFactory ();
	if (!factory)
		return fail ("GetPluginFactory gave no factory");
	const int classes = askFactory (*factory);
	if (classes < 0)
		return fail ("the factory offers no named class");
	if (!writeReady (ready, classes))
		return fail ("cannot write the ready file");

	if (!waitForRelease (release))
		return fail ("no release within two minutes");
	if (askFactory (*factory) != classes)
		return fail ("the factory answers differently after the wait");
	factory->release ();
	if (!exitDll ())
		return fail ("ExitDll failed");
	if (!FreeLibrary (module))
		return fail ("FreeLibrary failed");
	if (GetModuleHandleW (path))
		return fail ("the module is still loaded after FreeLibrary");
	return 0;
}

int lock (const wchar_t* path, const wchar_t* ready, const wchar_t* release)
{
	HANDLE file = CreateFileW (path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
	                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return fail ("CreateFileW failed");
	if (!writeReady (ready, 0))
		return fail ("cannot write the ready file");
	if (!waitForRelease (release))
		return fail ("no release within two minutes");
	if (!CloseHandle (file))
		return fail ("CloseHandle failed");
	return 0;
}

} // namespace

int wmain (int argc, wchar_t** argv)
{
	if (argc == 5 && std::wcscmp (argv[1], L"load") == 0)
		return hold (argv[2], argv[3], argv[4]);
	if (argc == 5 && std::wcscmp (argv[1], L"lock") == 0)
		return lock (argv[2], argv[3], argv[4]);
	std::fprintf (stderr, "usage: dll_holder load|lock PATH READY RELEASE\n");
	return 2;
}
