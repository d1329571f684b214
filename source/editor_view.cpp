/*
 * Bridges a plug-in window and the EditorCore that interprets gestures and draws the face.
 * Gestures go to core, whose answer decides whether a repaint is requested. On the other path,
 * faceChanged notices parameters or meters that moved without a gesture, by comparing them with
 * the snapshot that renderFace took before it last drew.
 */
#include "editor_view.h"

#include "plugin.h"

#include <cstring>

namespace Ombrel {

namespace {

// Bit patterns are compared instead of numbers: a NaN equals itself this way, so a reading stuck
// at NaN does not make every check report a change.
uint64_t bitsOf (double value)
{
	uint64_t bits = 0;
	std::memcpy (&bits, &value, sizeof (bits));
	return bits;
}

uint64_t bitsOf (float value)
{
	uint32_t bits = 0;
	std::memcpy (&bits, &value, sizeof (bits));
	return bits;
}

} // namespace

EditorView::EditorView (Plugin* plugin_) : core (plugin_), plugin (plugin_)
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

// Has to run in the derived destructor, while the virtual removedFromParent still reaches the
// derived override; by the time ~EditorView runs it no longer would.
void EditorView::detachBeforeDestruction ()
{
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
		r->right = r->left + frameWidth ();
		r->bottom = r->top + frameHeight ();
	}
	return Steinberg::kResultOk;
}

void EditorView::pointerDown (int x, int y, bool doubleClick, bool fine)
{
	if (core.mouseDown (x, y, doubleClick, fine))
		requestRepaint ();
}

void EditorView::pointerMove (int x, int y, bool fine)
{
	if (core.mouseMove (x, y, fine))
		requestRepaint ();
}

void EditorView::pointerUp ()
{
	if (core.mouseUp ())
		requestRepaint ();
}

bool EditorView::wheelTurned (int x, int y, double notches, bool fine)
{
	if (!core.wheel (x, y, notches, fine))
		return false;
	requestRepaint ();
	return true;
}

EditorView::FaceInputs EditorView::currentInputs () const
{
	FaceInputs inputs {};
	for (int id = 0; id < kNumParams; ++id)
		inputs[static_cast<size_t> (id)] = bitsOf (plugin->paramValues[id].load ());
	inputs[kNumParams] = bitsOf (plugin->meterL.load ());
	inputs[kNumParams + 1] = bitsOf (plugin->meterR.load ());
	inputs[kNumParams + 2] = bitsOf (plugin->duckMeter.load ());
	return inputs;
}

void EditorView::renderFace ()
{
	// Read before rendering: a value that changes meanwhile makes the next check differ.
	renderedInputs = currentInputs ();
	rendered = true;
	core.render (canvas, texts);
}

bool EditorView::faceChanged () const
{
	return !rendered || currentInputs () != renderedInputs;
}

} // namespace Ombrel
