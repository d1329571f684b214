// Entry points that Windows hosts call after LoadLibrary and before FreeLibrary.
#include "vst3_helpers/moduleentry.h"

#include "editor_win_class.h"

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
	if (!Steinberg::exitModule ())
		return false;
	// The host is done with the module, which may be unloaded next: its window class goes.
	if (!Steinberg::moduleEntered ())
		Ombrel::releaseEditorWindowClass ();
	return true;
}

} // extern "C"
