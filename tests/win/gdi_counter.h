// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the GDI objects this program creates and deletes by routing its own imports of the
// GDI calls through counting stand-ins. GetGuiResources would do on Windows, but Wine
// answers 0 there.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace OmbrelTest {

class GdiCounter
{
public:
	/** Starts counting; one counter at a time. */
	GdiCounter ();
	/** Puts the program's imports back. */
	~GdiCounter ();
	GdiCounter (const GdiCounter&) = delete;
	GdiCounter& operator= (const GdiCounter&) = delete;

	/** Whether every GDI call to count was found among the program's imports. */
	bool installed () const;
	/** Objects created since counting started and not deleted yet. */
	size_t live () const;
	/** CreateFontW calls since counting started. */
	int fontsCreated () const;
	/** Deletions of handles that were not live (double deletes, foreign objects). */
	int strayDeletes () const;
	/** Height and weight asked of each CreateFontW call, in order. */
	const std::vector<std::pair<int, int>>& fontRequests () const;
	/** Width and height in the header of the last CreateDIBSection call (0, 0 before any). */
	std::pair<int, int> lastBitmapSize () const;
};

} // namespace OmbrelTest
