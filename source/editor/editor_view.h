// SPDX-License-Identifier: GPL-3.0-or-later
// What the platform views of the editor share: the view's size at the host's content scale
// factor and its answers to the host, the EditorCore with its canvas and text list, the
// gestures (turned from window pixels into face units) that lead to a repaint, and the rule
// that a view released while attached detaches first.
#pragma once

#include "canvas.h"
#include "editor_core.h"
#include "face_frame.h"
#include "face_scale.h"
#include "text_cmd.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Ombrel {

class Plugin;

class EditorView : public Steinberg::CPluginView, public Steinberg::IPlugViewContentScaleSupport
{
public:
	static constexpr int kFaceWidth = 560;
	static constexpr int kFaceHeight = 346;
	static constexpr int kFrameMs = 33; // the repaint tick, about 30 frames a second

	/** Holds one reference on plugin for as long as the view exists. */
	explicit EditorView (Plugin* plugin);
	~EditorView () override;

	/** The user never drags the size: every rectangle is answered with the face's size at
	    the current factor. */
	Steinberg::tresult PLUGIN_API canResize () override;
	Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override;
	/** Stores the host's rectangle; an attached window takes the face's size at the factor. */
	Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override;

	/** Factors from 1 to 4 are taken, larger ones as 4; a smaller or non-finite one answers
	    kResultFalse and changes nothing. The size getSize reports follows at once. While
	    attached the host is asked to resize (its onSize then sizes the window); a host that
	    cannot be asked or refuses gets the window sized at once. */
	Steinberg::tresult PLUGIN_API setContentScaleFactor (ScaleFactor factor) override;

	/** Size of the frame the view shows, in window pixels. */
	int frameWidth () const { return scale.width (); }
	int frameHeight () const { return scale.height (); }
	const FaceScale& faceScale () const { return scale; }

	OBJ_METHODS (EditorView, CPluginView)
	DEFINE_INTERFACES
		DEF_INTERFACE (IPlugViewContentScaleSupport)
	END_DEFINE_INTERFACES (CPluginView)
	REFCOUNT_METHODS (CPluginView)

protected:
	/** For the derived destructor: a host may release a view without removing it first,
	    and nothing of the window may outlive the view. */
	void detachBeforeDestruction ();

	/** Asks the platform for a repaint soon; requests may merge into one. */
	virtual void requestRepaint () = 0;
	/** Gives the attached window the frame's size (a no-op when it has it or there is none). */
	virtual void fitWindow () = 0;

	// Gestures at window pixels, passed on in face units. Each one that changes the face
	// requests a repaint.
	void pointerDown (int x, int y, bool doubleClick, bool fine);
	void pointerMove (int x, int y, bool fine);
	/** Release of the primary button, or the pointer taken away: ends a drag. */
	void pointerUp ();
	/** False when the face does not use the wheel there; the platform passes it on. */
	bool wheelTurned (int x, int y, double notches, bool fine);

	/** Brings canvas to the current values at the factor, drawing again only what changed
	    (everything the first time and at another factor): the regions drawn, each with the
	    texts the view draws into it, clipped to it. None when nothing changed. */
	const std::vector<FaceRegion>& updateFace ();
	/** The next updateFace draws the whole frame: the pixels it was drawn into were lost. */
	void invalidateFace () { frame.invalidate (); }
	/** Renders the whole face at the factor into canvas (the canvas then has the frame's
	    size) and its texts into texts. */
	void renderFace ();
	/** True when an update now would find other values or readings, or another factor. */
	bool faceChanged () const;

	EditorCore core;
	Plugin* plugin;
	Canvas canvas;
	std::vector<TextCmd> texts; // of the last renderFace

private:
	FaceScale scale;
	FaceFrame frame;
};

} // namespace Ombrel
