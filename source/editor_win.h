// The editor's plug-in view on Windows: a child window of the host's frame that forwards
// the mouse to EditorCore and shows the rendered face about 30 times a second.
#pragma once

#include "canvas.h"
#include "editor_core.h"
#include "text_cmd.h"

#include "public.sdk/source/common/pluginview.h"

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

#include <vector>

namespace Ombrel {

class Plugin;

class WinEditor : public Steinberg::CPluginView
{
public:
	static constexpr int kWidth = 560;
	static constexpr int kHeight = 346;
	static constexpr UINT_PTR kTimerId = 1;
	static constexpr UINT kFrameMs = 33;
	static constexpr int kMaxFontSize = 31;

	/** Holds one reference on plugin for as long as the view exists. */
	explicit WinEditor (Plugin* plugin);
	/** Detaches first when the host releases a view that is still attached. */
	~WinEditor () override;

	void attachedToParent () override;
	void removedFromParent () override;
	Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override;
	Steinberg::tresult PLUGIN_API canResize () override;
	Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override;

	static LRESULT CALLBACK proc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
	void paint (HDC hdc);
	void freeGdi ();
	void requestRepaint ();

	EditorCore core;
	Plugin* plugin;
	Canvas canvas;
	std::vector<TextCmd> texts;
	HWND hwnd = nullptr;
	HDC memDC = nullptr;
	HBITMAP dib = nullptr;
	HGDIOBJ oldBitmap = nullptr;
	void* dibBits = nullptr;
	// Row 0 normal, row 1 bold; column = pixel size 1..31, column 0 unused.
	HFONT fonts[2][kMaxFontSize + 1] = {};
};

} // namespace Ombrel
