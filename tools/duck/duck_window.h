// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck's window: a top-level X11 window, "Ombrel Ducker" (WM_CLASS ombrel-duck),
// holding the effect's own editor, the same view as in hosts, on a model Plugin that never
// processes. A 33 ms tick brings the link's values, readouts and sidechain into the model;
// the model's edits go out to the link. The view runs in the caller's PipeWire loop, at the
// desktop's scale factor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pw_loop;

namespace Ombrel {

class DuckFaceLink;
class Plugin;
class X11Editor;

/** The desktop's scale factor: GDK_SCALE when it is set to a whole number from 1 to 4,
    else Xft.dpi of the X resource string over 96 (1 without it), kept within 1 to 4.
    Either argument may be null. */
float desktopScale (const char* xResources, const char* gdkScale);

class DuckWindow
{
public:
	/** Opens the window on the display named (null: $DISPLAY) and runs it in loop. Returns
	    null, with a one-line reason in error (for instance "cannot open the X display ...:
	    --window needs a desktop"), when there is no display or no window can be made; the
	    exit status is the caller's. onClose is called from the loop when the window manager
	    asks to close the window (WM_DELETE_WINDOW); the caller then ends its loop and
	    destroys the window. link and loop outlive the window. scale > 0 overrides the
	    desktop's scale factor (tests). */
	static std::unique_ptr<DuckWindow> open (DuckFaceLink& link, pw_loop* loop, std::function<void ()> onClose,
	                                         std::string& error, const char* display = nullptr, float scale = 0.0f);
	~DuckWindow ();
	DuckWindow (const DuckWindow&) = delete;
	DuckWindow& operator= (const DuckWindow&) = delete;

	/** The top-level window's id. */
	uint32_t windowId () const;
	/** The scale factor the face is drawn at. */
	float scaleFactor () const;

	// For tests and benchmarks.
	Plugin& model () const;
	X11Editor& view () const;
	/** Brings the link's state into the model now, as the tick does. */
	void pull ();

private:
	struct Impl;
	explicit DuckWindow (std::unique_ptr<Impl> impl);
	std::unique_ptr<Impl> impl;
};

} // namespace Ombrel
