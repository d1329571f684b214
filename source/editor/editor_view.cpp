// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor_view.h"

#include "plugin.h"


namespace Ombrel {


// Links the host and the platform window to the editor: sizing calls change scale and rect,
// gestures go to core in face units, and a gesture that changes the face requests a repaint. A
// later updateFace lets frame bring canvas up to date, so canvas takes a new factor's size only
// then. The plugin reference taken here is given back in the destructor.
EditorView::EditorView (Plugin* plugin_) : core (plugin_), plugin (plugin_), frame (core)
{
	canvas.width = kFaceWidth;
	canvas.height = kFaceHeight;
	canvas.pixels.assign (static_cast<size_t> (kFaceWidth) * kFaceHeight, 0u);
	rect = Steinberg::ViewRect (0, 0, frameWidth (), frameHeight ());
	plugin->addRef ();
}

EditorView::~EditorView ()
{
	plugin->release ();
}

void EditorView::detachBeforeDestruction ()
{
	// Cleared first, so isAttached already answers false during the teardown. The derived
	// destructor must make this call: from ~EditorView the virtual removedFromParent would no
	// longer reach the derived override.
	systemWindow = nullptr;
	removedFromParent ();
}

Steinberg::tresult PLUGIN_API EditorView::canResize ()
{
	return Steinberg::kResultFalse;
}

Steinberg::tresult PLUGIN_API EditorView::checkSizeConstraint (Steinberg::ViewRect* r)
{
	if (r)
	{
		// Keeps the proposed corner and replaces the far edges: at factor 1.5, a corner at (10,
		// 20) gives right 850 and bottom 539.
		r->right = r->left + frameWidth ();
		r->bottom = r->top + frameHeight ();
	}
	return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API EditorView::onSize (Steinberg::ViewRect* newSize)
{
	const Steinberg::tresult result = CPluginView::onSize (newSize);
	if (isAttached ())
		fitWindow ();
	return result;
}

Steinberg::tresult PLUGIN_API EditorView::setContentScaleFactor (ScaleFactor factor)
{
	if (!FaceScale::takes (factor))
		return Steinberg::kResultFalse;
	const FaceScale next (factor);
	// Compared after clamping, so a 5 arriving while the factor is 4 asks for no resize.
	if (next.factor () == scale.factor ())
		return Steinberg::kResultTrue;
	scale = next;
	rect.right = rect.left + frameWidth ();
	rect.bottom = rect.top + frameHeight ();
	if (!isAttached ())
		return Steinberg::kResultTrue; // the window is made at this size

	// Hosts answer by calling onSize, which sizes the window. Without a frame, or with a
	// host that refuses, the window follows at once, so that it shows the whole face.
	Steinberg::ViewRect wanted = rect;
	// The host gets a copy, so whatever it writes there leaves rect alone.
	if (!plugFrame || plugFrame->resizeView (this, &wanted) != Steinberg::kResultTrue)
		fitWindow ();
	return Steinberg::kResultTrue;
}

void EditorView::pointerDown (int x, int y, bool doubleClick, bool fine)
{
	if (core.mouseDown (scale.toFace (x), scale.toFace (y), doubleClick, fine))
		requestRepaint ();
}

void EditorView::pointerMove (int x, int y, bool fine)
{
	if (core.mouseMove (scale.toFace (x), scale.toFace (y), fine))
		requestRepaint ();
}

void EditorView::pointerUp ()
{
	if (core.mouseUp ())
		requestRepaint ();
}

bool EditorView::wheelTurned (int x, int y, double notches, bool fine)
{
	if (!core.wheel (scale.toFace (x), scale.toFace (y), notches, fine))
		return false;
	requestRepaint ();
	return true;
}

const std::vector<FaceRegion>& EditorView::updateFace ()
{
	return frame.update (canvas, scale.factor ());
}

void EditorView::renderFace ()
{
	// Forces a single region covering the whole frame, so the front region holds all the texts.
	frame.invalidate ();
	const std::vector<FaceRegion>& regions = updateFace ();
	texts.clear ();
	if (!regions.empty ())
		texts = regions.front ().texts;
}

bool EditorView::faceChanged () const
{
	return frame.changed (scale.factor ());
}

} // namespace Ombrel
