// SPDX-License-Identifier: GPL-3.0-or-later
// Reference-counted module entry shared by the platform entry points
// (ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on Windows).
#pragma once

namespace Steinberg {

/** Counts one entry; the first one runs the module's initialisation. */
bool enterModule ();
/** Counts one exit; the last one runs the module's clean-up. False without a matching entry. */
bool exitModule ();
/** True between an entry and its matching last exit. */
bool moduleEntered ();

/** A function to run at every last exit, while the module is still loaded: what the
    module's code set up in the host process (a window class, say) goes there. Adding a
    function that is already there changes nothing; false when the table is full. */
bool onLastModuleExit (void (*hook) ());

/** The module's own start-up and clean-up; this module has none to run. */
bool InitModule ();
bool DeinitModule ();

} // namespace Steinberg
