// SPDX-License-Identifier: GPL-3.0-or-later
// A rectangle of whole device pixels, edges half-open: the pixels (x, y) with
// left <= x < right and top <= y < bottom.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Ombrel {

struct PixelRect
{
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;

	bool empty () const { return left >= right || top >= bottom; }
	int32_t width () const { return right - left; }
	int32_t height () const { return bottom - top; }
	int64_t area () const { return empty () ? 0 : int64_t (right - left) * (bottom - top); }

	bool overlaps (const PixelRect& o) const
	{
		return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
	}
	bool contains (const PixelRect& o) const
	{
		return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
	}

	PixelRect intersection (const PixelRect& o) const
	{
		return {std::max (left, o.left), std::max (top, o.top), std::min (right, o.right),
		        std::min (bottom, o.bottom)};
	}
	/** The bounding box of both; an empty rectangle adds nothing. */
	PixelRect unite (const PixelRect& o) const
	{
		if (o.empty ())
			return *this;
		if (empty ())
			return o;
		return {std::min (left, o.left), std::min (top, o.top), std::max (right, o.right),
		        std::max (bottom, o.bottom)};
	}

	bool operator== (const PixelRect& o) const
	{
		return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
	}
	bool operator!= (const PixelRect& o) const { return !(*this == o); }
};

} // namespace Ombrel
