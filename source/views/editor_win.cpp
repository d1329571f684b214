// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor_win.h"

#include "editor.h"
#include "moduleentry.h"
#include "plugin.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace Ombrel {

namespace {

const wchar_t kClassName[] = L"HarvoyOmbrelEditor_v2";

/** The plug-in module's own instance handle, not the host program's. */
HINSTANCE moduleHandle ()
{
	HMODULE module = nullptr;
	if (!GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
	                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
	                         reinterpret_cast<LPCWSTR> (&moduleHandle), &module))
		return nullptr;
	return module;
}

/** Signed 16-bit halves: positions left of or above the window arrive negative during a capture. */
int lowSigned (LPARAM value)
{
	return static_cast<int16_t> (static_cast<uint16_t> (value & 0xFFFF));
}

int highSigned (LPARAM value)
{
	return static_cast<int16_t> (static_cast<uint16_t> ((value >> 16) & 0xFFFF));
}

COLORREF colorRef (uint32_t rgb)
{
	return RGB ((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

UINT drawFormat (int align)
{
	const UINT base = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
	if (align < 0)
		return base | DT_LEFT;
	if (align == 0)
		return base | DT_CENTER;
	return base | DT_RIGHT;
}

// The window class's users: windows of it that exist, and whether the module has been left
// and the class is to go once they are gone. UI thread only, as every view call.
int classWindows = 0;
bool classReleasePending = false;

void unregisterClassIfUnused ()
{
	if (classReleasePending && classWindows == 0)
	{
		UnregisterClassW (kClassName, moduleHandle ());
		classReleasePending = false;
	}
}

// The window class must not outlive the module's use by the host, or a host that unloads
// the DLL and later loads another build at the same address would find the old class
// pointing at code that is gone. At the module's last exit it is unregistered at once when
// no window of it remains, else as soon as the last one is destroyed; the next attach
// registers it again.
void releaseEditorWindowClass ()
{
	classReleasePending = true;
	unregisterClassIfUnused ();
}

} // namespace

Steinberg::IPlugView* createEditor (Plugin* plugin)
{
	return new WinEditor (plugin);
}

WinEditor::WinEditor (Plugin* plugin_) : EditorView (plugin_)
{
}

WinEditor::~WinEditor ()
{
	// No message may reach a freed view.
	detachBeforeDestruction ();
}

void WinEditor::attachedToParent ()
{
	classReleasePending = false; // the module is in use again
	Steinberg::onLastModuleExit (releaseEditorWindowClass);
	const HINSTANCE instance = moduleHandle ();
	WNDCLASSEXW windowClass {};
	windowClass.cbSize = sizeof (windowClass);
	if (!GetClassInfoExW (instance, kClassName, &windowClass))
	{
		windowClass = {};
		windowClass.cbSize = sizeof (windowClass);
		windowClass.style = CS_DBLCLKS;
		windowClass.lpfnWndProc = &WinEditor::proc;
		windowClass.hInstance = instance;
		windowClass.hCursor = LoadCursorW (nullptr, IDC_ARROW);
		windowClass.lpszClassName = kClassName;
		RegisterClassExW (&windowClass);
	}

	// At the factor the host set before attaching.
	hwnd = CreateWindowExW (0, kClassName, L"Ombrel", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
	                        0, frameWidth (), frameHeight (), static_cast<HWND> (systemWindow),
	                        nullptr, instance, this);
	if (hwnd)
	{
		++classWindows;
		SetTimer (hwnd, kTimerId, static_cast<UINT> (kFrameMs), nullptr);
	}
}

void WinEditor::removedFromParent ()
{
	if (hwnd)
	{
		// Close a drag in progress, so that the host sees its endEdit.
		pointerUp ();
		KillTimer (hwnd, kTimerId);
		// Cut off first: nothing sent during the destruction may reach the view.
		SetWindowLongPtrW (hwnd, GWLP_USERDATA, 0);
		DestroyWindow (hwnd);
		hwnd = nullptr;
		--classWindows;
		unregisterClassIfUnused ();
	}
	freeGdi ();
}

Steinberg::tresult PLUGIN_API WinEditor::isPlatformTypeSupported (Steinberg::FIDString type)
{
	if (type && std::strcmp (type, Steinberg::kPlatformTypeHWND) == 0)
		return Steinberg::kResultTrue;
	return Steinberg::kResultFalse;
}

void WinEditor::requestRepaint ()
{
	refresh ();
}

bool WinEditor::hasFrameBitmap () const
{
	return memDC && dibWidth == frameWidth () && dibHeight == frameHeight ();
}

void WinEditor::refresh ()
{
	if (!hwnd)
		return;
	if (!hasFrameBitmap ())
	{
		// The paint makes the bitmap (it needs the window's device context) and fills it.
		InvalidateRect (hwnd, nullptr, FALSE);
		return;
	}
	const std::vector<FaceRegion>& regions = updateFace ();
	if (regions.empty ())
		return;
	drawRegions (regions);
	for (const FaceRegion& region : regions)
	{
		const RECT rect {region.rect.left, region.rect.top, region.rect.right, region.rect.bottom};
		InvalidateRect (hwnd, &rect, FALSE);
	}
}

void WinEditor::fitWindow ()
{
	if (!hwnd)
		return;
	RECT client {};
	GetClientRect (hwnd, &client);
	if (client.right == frameWidth () && client.bottom == frameHeight ())
		return;
	SetWindowPos (hwnd, nullptr, 0, 0, frameWidth (), frameHeight (),
	              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
	requestRepaint ();
}

LRESULT CALLBACK WinEditor::proc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	if (message == WM_NCCREATE)
	{
		const auto* create = reinterpret_cast<const CREATESTRUCTW*> (lParam);
		SetWindowLongPtrW (window, GWLP_USERDATA,
		                   reinterpret_cast<LONG_PTR> (create->lpCreateParams));
	}
	auto* self = reinterpret_cast<WinEditor*> (GetWindowLongPtrW (window, GWLP_USERDATA));
	if (!self)
		return DefWindowProcW (window, message, wParam, lParam);

	const bool fine = GetKeyState (VK_SHIFT) < 0;
	switch (message)
	{
		case WM_PAINT:
		{
			// Changes not drawn yet join the update region first, so that this paint shows them.
			self->refresh ();
			PAINTSTRUCT ps {};
			const HDC hdc = BeginPaint (window, &ps);
			self->paint (hdc, ps.rcPaint);
			EndPaint (window, &ps);
			return 0;
		}
		case WM_ERASEBKGND:
			return 1;
		case WM_TIMER:
			self->refresh ();
			return 0;
		case WM_MOUSEMOVE:
			self->pointerMove (lowSigned (lParam), highSigned (lParam), fine);
			return 0;
		case WM_LBUTTONDOWN:
		case WM_LBUTTONDBLCLK:
			SetFocus (window);
			SetCapture (window);
			self->pointerDown (lowSigned (lParam), highSigned (lParam), message == WM_LBUTTONDBLCLK,
			                   fine);
			return 0;
		case WM_LBUTTONUP:
			// Releasing sends WM_CAPTURECHANGED, which closes the drag; this mouseUp then finds none.
			if (GetCapture () == window)
				ReleaseCapture ();
			self->pointerUp ();
			return 0;
		case WM_CAPTURECHANGED:
			self->pointerUp ();
			return 0;
		case WM_MOUSEWHEEL:
		{
			POINT point {lowSigned (lParam), highSigned (lParam)};
			ScreenToClient (window, &point);
			const double notches = static_cast<int16_t> (HIWORD (wParam)) / 120.0;
			if (self->wheelTurned (point.x, point.y, notches, fine))
				return 0;
			// Unused: DefWindowProcW passes it on to the host's window.
			return DefWindowProcW (window, message, wParam, lParam);
		}
		default:
			return DefWindowProcW (window, message, wParam, lParam);
	}
}

bool WinEditor::setUpBitmap (HDC hdc)
{
	// A new factor needs a bitmap of the new size; the fonts stay, one per pixel size.
	if (memDC && (dibWidth != frameWidth () || dibHeight != frameHeight ()))
		freeBitmap ();
	if (memDC)
		return true;
	BITMAPINFO info {};
	info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
	info.bmiHeader.biWidth = frameWidth ();
	info.bmiHeader.biHeight = -frameHeight (); // top-down, as the canvas
	info.bmiHeader.biPlanes = 1;
	info.bmiHeader.biBitCount = 32;
	info.bmiHeader.biCompression = BI_RGB;
	memDC = CreateCompatibleDC (hdc);
	dib = CreateDIBSection (hdc, &info, DIB_RGB_COLORS, &dibBits, nullptr, 0);
	if (!memDC || !dib || !dibBits)
	{
		freeGdi ();
		return false;
	}
	oldBitmap = SelectObject (memDC, dib);
	dibWidth = frameWidth ();
	dibHeight = frameHeight ();
	return true;
}

void WinEditor::paint (HDC hdc, const RECT& update)
{
	const bool fresh = !hasFrameBitmap ();
	if (!setUpBitmap (hdc))
		return;
	if (fresh)
	{
		// A new bitmap holds nothing yet: the whole frame.
		invalidateFace ();
		drawRegions (updateFace ());
	}
	// The paint device context clips the copy to the update region.
	BitBlt (hdc, update.left, update.top, update.right - update.left, update.bottom - update.top, memDC,
	        update.left, update.top, SRCCOPY);
}

void WinEditor::drawRegions (const std::vector<FaceRegion>& regions)
{
	// GDI may still be drawing earlier texts into the bitmap.
	GdiFlush ();
	// The canvas is at the frame's size, as the bitmap, and rows of 32-bit pixels have no gaps.
	auto* bits = static_cast<uint32_t*> (dibBits);
	const size_t stride = static_cast<size_t> (dibWidth);
	for (const FaceRegion& region : regions)
	{
		const PixelRect& r = region.rect;
		for (int32_t y = r.top; y < r.bottom; ++y)
		{
			const size_t at = static_cast<size_t> (y) * stride + static_cast<size_t> (r.left);
			std::memcpy (bits + at, canvas.pixels.data () + at, static_cast<size_t> (r.width ()) * 4);
		}
	}

	SetBkMode (memDC, TRANSPARENT);
	std::wstring wide;
	for (const FaceRegion& region : regions)
	{
		// A text that crosses the region's edge is drawn only inside it: outside, the
		// bitmap already holds it.
		IntersectClipRect (memDC, region.rect.left, region.rect.top, region.rect.right, region.rect.bottom);
		for (const TextCmd& t : region.texts)
			drawText (t, wide);
		SelectClipRgn (memDC, nullptr);
	}
}

void WinEditor::drawText (const TextCmd& t, std::wstring& wide)
{
	const FaceScale& scale = faceScale ();
	// Sizes and boxes come in device pixels; the clamp is the face's at this factor.
	const int size = scale.clampTextSize (t.size);
	const int row = t.bold ? 1 : 0;
	HFONT& font = fonts[row][size];
	if (!font)
		font = CreateFontW (-size, 0, 0, 0, t.bold ? FW_SEMIBOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
		                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
		                    L"Segoe UI");
	SelectObject (memDC, font);
	SetTextColor (memDC, colorRef (t.color));

	const PixelRect area = scale.textArea (t);
	RECT box {area.left, area.top, area.right, area.bottom};
	const int textBytes = static_cast<int> (t.text.size ());
	const int length = textBytes > 0 ? MultiByteToWideChar (CP_UTF8, 0, t.text.data (), textBytes, nullptr, 0) : 0;
	wide.assign (static_cast<size_t> (length), L'\0');
	if (length > 0)
		MultiByteToWideChar (CP_UTF8, 0, t.text.data (), textBytes, wide.data (), length);
	DrawTextW (memDC, wide.c_str (), length, &box, drawFormat (t.align) | (t.elide ? DT_END_ELLIPSIS : 0u));
}

void WinEditor::freeBitmap ()
{
	// The device context goes first, so that nothing is still selected when it is deleted.
	if (memDC)
	{
		SelectObject (memDC, oldBitmap);
		DeleteDC (memDC);
		memDC = nullptr;
	}
	if (dib)
	{
		DeleteObject (dib);
		dib = nullptr;
	}
	dibWidth = dibHeight = 0;
}

void WinEditor::freeGdi ()
{
	freeBitmap ();
	for (auto& row : fonts)
		for (HFONT& font : row)
			if (font)
			{
				DeleteObject (font);
				font = nullptr;
			}
}

} // namespace Ombrel
