// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window.h"

#include "editor.h"
#include "plugin.h"

#include <cstdio>

namespace OmbrelTest {

// These programs host the views without the module's entry, which installs their factory
// in the plug-in: install it here, so that createView ("editor") answers as in the module.
static const bool viewsInstalled = (Ombrel::Plugin::setViewFactory (Ombrel::createEditor), true);

namespace {
const wchar_t kParentClass[] = L"OmbrelTestParent";
} // namespace

// WS_POPUP has neither border nor caption, so the outer size given to CreateWindowExW is also the
// client size that the header promises.
ParentWindow::ParentWindow (int width, int height)
{
	const HINSTANCE instance = GetModuleHandleW (nullptr);
	WNDCLASSEXW windowClass {};
	windowClass.cbSize = sizeof (windowClass);
	// A window class is registered once per process. A second ParentWindow finds it here and skips
	// the registration, which would fail for a name already taken.
	if (!GetClassInfoExW (instance, kParentClass, &windowClass))
	{
		windowClass = {};
		windowClass.cbSize = sizeof (windowClass);
		windowClass.lpfnWndProc = &ParentWindow::proc;
		windowClass.hInstance = instance;
		windowClass.hCursor = LoadCursorW (nullptr, IDC_ARROW);
		windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (BLACK_BRUSH));
		windowClass.lpszClassName = kParentClass;
		RegisterClassExW (&windowClass);
	}
	// A popup without caption: Wine leaves it unmanaged and so never waits for a window
	// manager that the test display does not have.
	hwnd = CreateWindowExW (0, kParentClass, L"Host", WS_POPUP | WS_CLIPCHILDREN, 20, 20, width,
	                        height, nullptr, nullptr, instance, this);
	// Showing without activation leaves the focus where it was. Pumping here handles the messages
	// that creation and showing left in the queue, so that a test starts with none of them
	// waiting.
	if (hwnd)
	{
		ShowWindow (hwnd, SW_SHOWNOACTIVATE);
		UpdateWindow (hwnd);
		pumpMessages ();
	}
}

ParentWindow::~ParentWindow ()
{
	// DestroyWindow takes the child windows down too, so an editor still attached loses its window
	// here. The pump then clears what was posted meanwhile.
	if (hwnd)
		DestroyWindow (hwnd);
	pumpMessages ();
}

HWND ParentWindow::child () const
{
	return FindWindowExW (hwnd, nullptr, L"HarvoyOmbrelEditor_v2", nullptr);
}

LRESULT CALLBACK ParentWindow::proc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	// The constructor's this arrives as the creation parameter and is kept in the window's user
	// data. Messages sent before WM_NCCREATE find null there and fall through to DefWindowProcW.
	if (message == WM_NCCREATE)
		SetWindowLongPtrW (window, GWLP_USERDATA,
		                   reinterpret_cast<LONG_PTR> (
		                       reinterpret_cast<const CREATESTRUCTW*> (lParam)->lpCreateParams));
	auto* self = reinterpret_cast<ParentWindow*> (GetWindowLongPtrW (window, GWLP_USERDATA));
	// DefWindowProcW hands a child's unhandled wheel message to its parent, so this counts the
	// notches that the editor declined.
	if (self && message == WM_MOUSEWHEEL)
	{
		++self->wheelMessages;
		return 0;
	}
	return DefWindowProcW (window, message, wParam, lParam);
}

void pumpMessages ()
{
	MSG msg;
	// PeekMessageW does not wait, and messages posted by a handler are taken in the same loop. It
	// ends once the queue is empty.
	while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
	{
		TranslateMessage (&msg);
		DispatchMessageW (&msg);
	}
}

void setShift (bool down)
{
	BYTE keys[256] {};
	// The current table is read first so that the other 254 keys keep their state. The high bit,
	// 0x80, is what GetKeyState reports as held down.
	GetKeyboardState (keys);
	keys[VK_SHIFT] = down ? 0x80 : 0;
	keys[VK_LSHIFT] = down ? 0x80 : 0;
	SetKeyboardState (keys);
}

LPARAM mousePoint (int x, int y)
{
	// The casts keep the low 16 bits of each coordinate, which the receiver sign-extends again:
	// (-5, 10) packs as 0x000AFFFB.
	return MAKELPARAM (static_cast<WORD> (static_cast<int16_t> (x)),
	                   static_cast<WORD> (static_cast<int16_t> (y)));
}

std::vector<uint32_t> readPixels (HWND window, int width, int height)
{
	std::vector<uint32_t> pixels (static_cast<size_t> (width) * height, 0u);
	BITMAPINFO info {};
	info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
	info.bmiHeader.biWidth = width;
	// A negative height makes the bitmap top-down. With 32 bits per pixel its rows have no
	// padding, so pixel i of the result is simply src[i].
	info.bmiHeader.biHeight = -height;
	info.bmiHeader.biPlanes = 1;
	info.bmiHeader.biBitCount = 32;
	info.bmiHeader.biCompression = BI_RGB;

	const HDC windowDC = GetDC (window);
	const HDC memDC = CreateCompatibleDC (windowDC);
	void* bits = nullptr;
	const HBITMAP bitmap = CreateDIBSection (windowDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
	if (memDC && bitmap && bits)
	{
		const HGDIOBJ old = SelectObject (memDC, bitmap);
		BitBlt (memDC, 0, 0, width, height, windowDC, 0, 0, SRCCOPY);
		// GDI may batch the blit; it must be finished before the bits are read directly through
		// the pointer.
		GdiFlush ();
		const auto* src = static_cast<const uint32_t*> (bits);
		for (size_t i = 0; i < pixels.size (); ++i)
			pixels[i] = src[i] & 0xFFFFFFu;
		SelectObject (memDC, old);
	}
	if (bitmap)
		DeleteObject (bitmap);
	if (memDC)
		DeleteDC (memDC);
	ReleaseDC (window, windowDC);
	return pixels;
}

bool writeBmp (const std::string& path, const std::vector<uint32_t>& pixels, int width, int height)
{
	// BMP rows are padded to a multiple of 4 bytes: a width of 3 gives (9 + 3) & ~3 = 12.
	const int rowBytes = (width * 3 + 3) & ~3;
	const uint32_t imageBytes = static_cast<uint32_t> (rowBytes) * static_cast<uint32_t> (height);
	BITMAPFILEHEADER file {};
	file.bfType = 0x4D42; // "BM"
	file.bfOffBits = sizeof (BITMAPFILEHEADER) + sizeof (BITMAPINFOHEADER);
	file.bfSize = file.bfOffBits + imageBytes;
	BITMAPINFOHEADER header {};
	header.biSize = sizeof (header);
	header.biWidth = width;
	header.biHeight = -height;
	header.biPlanes = 1;
	header.biBitCount = 24;
	header.biCompression = BI_RGB;
	header.biSizeImage = imageBytes;

	FILE* out = std::fopen (path.c_str (), "wb");
	if (!out)
		return false;
	bool ok = std::fwrite (&file, sizeof (file), 1, out) == 1 &&
	          std::fwrite (&header, sizeof (header), 1, out) == 1;
	// The loop below writes width * 3 bytes per row, so the padding keeps the zeros set here.
	std::vector<unsigned char> row (static_cast<size_t> (rowBytes), 0);
	for (int y = 0; ok && y < height; ++y)
	{
		for (int x = 0; x < width; ++x)
		{
			const uint32_t p = pixels[static_cast<size_t> (y) * width + x];
			row[static_cast<size_t> (x) * 3 + 0] = static_cast<unsigned char> (p & 0xFF);
			row[static_cast<size_t> (x) * 3 + 1] = static_cast<unsigned char> ((p >> 8) & 0xFF);
			row[static_cast<size_t> (x) * 3 + 2] = static_cast<unsigned char> ((p >> 16) & 0xFF);
		}
		ok = std::fwrite (row.data (), row.size (), 1, out) == 1;
	}
	// fclose comes first in the expression so that the file is closed even after a failed write; a
	// failure while flushing counts as well.
	return std::fclose (out) == 0 && ok;
}

} // namespace OmbrelTest
