// SPDX-License-Identifier: GPL-3.0-or-later
// Entry points that Linux hosts call right after dlopen and before dlclose.
#include "moduleentry.h"

#include "pluginterfaces/base/fplatform.h"

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry (void* /*sharedLibraryHandle*/)
{
	return Steinberg::enterModule ();
}

SMTG_EXPORT_SYMBOL bool ModuleExit ()
{
	return Steinberg::exitModule ();
}

} // extern "C"
