// SPDX-License-Identifier: GPL-3.0-or-later
#include "gdi_counter.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cstring>
#include <set>

namespace OmbrelTest {

namespace {

struct State
{
	// Fonts, bitmaps and device contexts from the hooked calls share this one set, whatever their
	// handle type.
	std::set<void*> live;
	int fonts = 0;
	std::vector<std::pair<int, int>> fontRequests;
	std::pair<int, int> bitmapSize {0, 0};
	int stray = 0;
	int patched = 0;
};
State state;

decltype (&CreateFontW) realCreateFont = nullptr;
decltype (&CreateCompatibleDC) realCreateCompatibleDC = nullptr;
decltype (&CreateDIBSection) realCreateDIBSection = nullptr;
decltype (&DeleteObject) realDeleteObject = nullptr;
decltype (&DeleteDC) realDeleteDC = nullptr;

void created (void* handle)
{
	// A failed creation returns null and must not count as a live object.
	if (handle)
		state.live.insert (handle);
}

void deleted (void* handle)
{
	// erase returns how many entries it removed. Deleting one tracked handle twice gives 1 and
	// then 0, so only the second call raises stray.
	if (state.live.erase (handle) == 0)
		++state.stray;
}

HFONT WINAPI countCreateFont (int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, LPCWSTR face)
{
	// Counted before the real call, so a failed request still counts here while live stays
	// unchanged.
	++state.fonts;
	state.fontRequests.emplace_back (height, weight);
	const HFONT font = realCreateFont (height, width, escapement, orientation, weight, italic,
	                                   underline, strikeOut, charSet, outPrecision, clipPrecision,
	                                   quality, pitchAndFamily, face);
	created (font);
	return font;
}

HDC WINAPI countCreateCompatibleDC (HDC dc)
{
	const HDC result = realCreateCompatibleDC (dc);
	created (result);
	return result;
}

HBITMAP WINAPI countCreateDIBSection (HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                      HANDLE section, DWORD offset)
{
	const HBITMAP result = realCreateDIBSection (dc, info, usage, bits, section, offset);
	// The size is taken from the request, even if the creation fails. A top-down bitmap has a
	// negative biHeight, so 200 by 100 is then recorded as {200, -100}.
	if (info)
		state.bitmapSize = {info->bmiHeader.biWidth, info->bmiHeader.biHeight};
	created (result);
	return result;
}

BOOL WINAPI countDeleteObject (HGDIOBJ object)
{
	deleted (object);
	return realDeleteObject (object);
}

BOOL WINAPI countDeleteDC (HDC dc)
{
	deleted (dc);
	return realDeleteDC (dc);
}

struct Hook
{
	const char* name;
	void* replacement;
	void** original;
};

// Turns function pointers of different signatures into one type, so that they fit in a single Hook
// table.
template <typename Fn>
void* asAddress (Fn fn)
{
	return reinterpret_cast<void*> (fn);
}

/** Swaps the import slots of this program named in hooks; with restore, puts the originals back. */
void patchImports (bool restore)
{
	const Hook hooks[] = {
	    {"CreateFontW", asAddress (&countCreateFont), reinterpret_cast<void**> (&realCreateFont)},
	    {"CreateCompatibleDC", asAddress (&countCreateCompatibleDC),
	     reinterpret_cast<void**> (&realCreateCompatibleDC)},
	    {"CreateDIBSection", asAddress (&countCreateDIBSection),
	     reinterpret_cast<void**> (&realCreateDIBSection)},
	    {"DeleteObject", asAddress (&countDeleteObject), reinterpret_cast<void**> (&realDeleteObject)},
	    {"DeleteDC", asAddress (&countDeleteDC), reinterpret_cast<void**> (&realDeleteDC)},
	};

	// A null name yields the base of the running executable. Only calls through its own import
	// table are diverted; a loaded DLL has a table of its own.
	auto* base = reinterpret_cast<BYTE*> (GetModuleHandleW (nullptr));
	const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
	const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
	const IMAGE_DATA_DIRECTORY& dir =
	    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
	for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + dir.VirtualAddress);
	     imp->Name; ++imp)
	{
		if (_stricmp (reinterpret_cast<const char*> (base + imp->Name), "gdi32.dll") != 0)
			continue;
		// Two parallel tables: this one keeps the imported names, while the loader has overwritten
		// the other with function addresses. They must advance together.
		auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*> (base + imp->OriginalFirstThunk);
		auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*> (base + imp->FirstThunk);
		for (; names->u1.AddressOfData; ++names, ++slots)
		{
			// An import by ordinal carries no name, so its value must not be followed as an offset
			// to one.
			if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
				continue;
			const auto* byName =
			    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);
			for (const Hook& hook : hooks)
			{
				if (std::strcmp (reinterpret_cast<const char*> (byName->Name), hook.name) != 0)
					continue;
				// Import slots may lie in read-only memory, so the page is opened for the write
				// and its former protection put back after it.
				DWORD oldProtect = 0;
				VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), PAGE_READWRITE,
				                &oldProtect);
				if (restore)
				{
					if (*hook.original)
						slots->u1.Function = reinterpret_cast<ULONG_PTR> (*hook.original);
				}
				else
				{
					*hook.original = reinterpret_cast<void*> (slots->u1.Function);
					slots->u1.Function = reinterpret_cast<ULONG_PTR> (hook.replacement);
					++state.patched;
				}
				VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), oldProtect,
				                &oldProtect);
			}
		}
	}
}

// Must equal the number of rows in hooks. If one import is not found, patched ends at 4 and
// installed() is false.
constexpr int kHookCount = 5;

} // namespace

GdiCounter::GdiCounter ()
{
	// The reset comes before patching because patchImports adds to patched: 5 left from an earlier
	// counter would become 10.
	state = State {};
	patchImports (false);
}

GdiCounter::~GdiCounter ()
{
	patchImports (true);
}

bool GdiCounter::installed () const
{
	return state.patched == kHookCount;
}

size_t GdiCounter::live () const
{
	return state.live.size ();
}

int GdiCounter::fontsCreated () const
{
	return state.fonts;
}

int GdiCounter::strayDeletes () const
{
	return state.stray;
}

const std::vector<std::pair<int, int>>& GdiCounter::fontRequests () const
{
	// Refers to the shared state, so later font calls add to it and the next counter empties it.
	return state.fontRequests;
}

std::pair<int, int> GdiCounter::lastBitmapSize () const
{
	return state.bitmapSize;
}

} // namespace OmbrelTest
