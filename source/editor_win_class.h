// The lifetime of the editor's window class on Windows. The class is registered at the
// first attach of a view; it must not outlive the module's use by the host, or a host that
// unloads the DLL and later loads another build at the same address would find the old
// class pointing at code that is gone.
#pragma once

namespace Ombrel {

/** For the module's last exit: unregisters the editor's window class at once when no
    window of it remains, else as soon as the last one is destroyed. The next attach
    registers it again. */
void releaseEditorWindowClass ();

} // namespace Ombrel
