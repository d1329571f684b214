// SPDX-License-Identifier: GPL-3.0-or-later
// Entry points that Windows hosts call after LoadLibrary and before FreeLibrary.
#include "moduleentry.h"

#include "pluginterfaces/base/fplatform.h"

#include <windows.h>

namespace {
// The module's instance handle, recorded when the process attaches.
HINSTANCE moduleInstance = nullptr;
} // namespace

extern "C" {

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
	if (reason == DLL_PROCESS_ATTACH)
		moduleInstance = instance;
	return TRUE;
}

SMTG_EXPORT_SYMBOL bool InitDll ()
{
	return Steinberg::enterModule ();
}

SMTG_EXPORT_SYMBOL bool ExitDll ()
{
	// The last exit runs what the module's code registered for it (the editor's window
	// class goes, as the module may be unloaded next).
	return Steinberg::exitModule ();
}

} // extern "C"
