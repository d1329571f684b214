// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's plug-in view on Windows: a child window of the host's frame that forwards
// the mouse to EditorCore and, about 30 times a second, draws again the parts of the face
// that changed into its bitmap and invalidates just those; a paint copies the update
// region from the bitmap.
#pragma once

#include "editor_view.h"

#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace Ombrel {

class Plugin;

class WinEditor : public EditorView
{
public:
	static constexpr UINT_PTR kTimerId = 1;
	/** Character heights of the font cache, in device pixels: the face's 31 at 4x. */
	static constexpr int kMaxFontSize = FaceScale::kLargestTextSize;

	explicit WinEditor (Plugin* plugin);
	/** Detaches first when the host releases a view that is still attached. */
	~WinEditor () override;

	void attachedToParent () override;
	void removedFromParent () override;
	Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override;

	static LRESULT CALLBACK proc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
	/** Draws the parts of the face that changed into the bitmap and invalidates them; with
	    no bitmap of the frame's size yet, invalidates the whole window instead. */
	void refresh ();
	/** Copies the update region from the bitmap, which it first makes and fills if need be. */
	void paint (HDC hdc, const RECT& update);
	/** The regions' pixels into the bitmap, then their texts, each clipped to its region. */
	void drawRegions (const std::vector<FaceRegion>& regions);
	void drawText (const TextCmd& text, std::wstring& wide);
	bool hasFrameBitmap () const;
	/** The memory DC and the bitmap at the frame's size; false when they could not be made. */
	bool setUpBitmap (HDC hdc);
	void freeBitmap ();
	void freeGdi ();
	void requestRepaint () override;
	void fitWindow () override;

	HWND hwnd = nullptr;
	HDC memDC = nullptr;
	HBITMAP dib = nullptr;
	HGDIOBJ oldBitmap = nullptr;
	void* dibBits = nullptr;
	int dibWidth = 0; // the bitmap's size, the frame's at the factor it was made for
	int dibHeight = 0;
	// Row 0 normal, row 1 bold; column = pixel size 1..124, column 0 unused. Made at first
	// use: a face at one factor uses a dozen.
	HFONT fonts[2][kMaxFontSize + 1] = {};
};

} // namespace Ombrel
