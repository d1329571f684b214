// What the platform views of the editor share: the fixed view size and its answers to the
// host, the EditorCore with its canvas and text list, the gestures that lead to a repaint,
// and the rule that a view released while attached detaches first.
#pragma once

#include "canvas.h"
#include "editor_core.h"
#include "text_cmd.h"

#include "public.sdk/source/common/pluginview.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Ombrel {

class Plugin;

class EditorView : public Steinberg::CPluginView
{
public:
	static constexpr int kFaceWidth = 560;
	static constexpr int kFaceHeight = 346;
	static constexpr int kFrameMs = 33; // the repaint tick, about 30 frames a second

	/** Holds one reference on plugin for as long as the view exists. */
	explicit EditorView (Plugin* plugin);
	~EditorView () override;

	/** Fixed size: no resizing, and every rectangle is answered with the face's size. */
	Steinberg::tresult PLUGIN_API canResize () override;
	Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override;

	/** Size of the frame the view shows, in window pixels. */
	int frameWidth () const { return kFaceWidth; }
	int frameHeight () const { return kFaceHeight; }

protected:
	/** For the derived destructor: a host may release a view without removing it first,
	    and nothing of the window may outlive the view. */
	void detachBeforeDestruction ();

	/** Asks the platform for a repaint soon; requests may merge into one. */
	virtual void requestRepaint () = 0;

	// Gestures at window pixels. Each one that changes the face requests a repaint.
	void pointerDown (int x, int y, bool doubleClick, bool fine);
	void pointerMove (int x, int y, bool fine);
	/** Release of the primary button, or the pointer taken away: ends a drag. */
	void pointerUp ();
	/** False when the face does not use the wheel there; the platform passes it on. */
	bool wheelTurned (int x, int y, double notches, bool fine);

	/** Renders the face into canvas and texts, and remembers what it was drawn from. */
	void renderFace ();
	/** True when a render now would draw something else than the last renderFace. */
	bool faceChanged () const;

	EditorCore core;
	Plugin* plugin;
	Canvas canvas;
	std::vector<TextCmd> texts;

private:
	// Everything a frame is drawn from: the parameter values and the meter readings.
	using FaceInputs = std::array<uint64_t, kNumParams + 3>;
	FaceInputs currentInputs () const;

	FaceInputs renderedInputs {};
	bool rendered = false;
};

} // namespace Ombrel
