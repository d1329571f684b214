// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_file.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Ombrel {

namespace {

// Turns canvases into PNG files through libpng's simplified write interface. Both public functions
// check that the pixel array covers width times height, unpack the 0xRRGGBB pixels into bytes and
// hand them to writeImage with the matching format. writePngWithAlpha first works out each pixel's
// alpha and colour from the two renderings. writeImage does not check the size of bytes: it must
// hold width * height pixels in the given format.
bool writeImage (const std::string& path, int width, int height, png_uint_32 format, const std::vector<png_byte>& bytes,
                 std::string& error)
{
	// The simplified interface reports errors in the image record, without longjmp.
	png_image image;
	// libpng needs the record zeroed and its version set before a write.
	std::memset (&image, 0, sizeof (image));
	image.version = PNG_IMAGE_VERSION;
	image.width = static_cast<png_uint_32> (width);
	image.height = static_cast<png_uint_32> (height);
	image.format = format;
	// Row stride 0 means rows without padding, which is how both callers fill bytes.
	if (!png_image_write_to_file (&image, path.c_str (), 0, bytes.data (), 0, nullptr))
	{
		error = "cannot write '" + path + "': " + image.message;
		png_image_free (&image);
		return false;
	}
	return true;
}

} // namespace

bool writePngWithAlpha (const std::string& path, const Canvas& onBlack, const Canvas& onWhite, std::string& error)
{
	// Negative sizes count as 0, since the cast to size_t would turn them into huge values.
	const size_t count = static_cast<size_t> (onBlack.width > 0 ? onBlack.width : 0) *
	                     static_cast<size_t> (onBlack.height > 0 ? onBlack.height : 0);
	if (count == 0 || onBlack.pixels.size () < count || onWhite.width != onBlack.width ||
	    onWhite.height != onBlack.height || onWhite.pixels.size () < count)
	{
		error = "the canvases hold no picture of one size";
		return false;
	}
	std::vector<png_byte> rgba (count * 4);
	for (size_t i = 0; i < count; ++i)
	{
		// On black a pixel is c a, on white c a + 255 (1 - a): their difference is the
		// transparency, the same in every channel but for rounding (the largest is taken).
		int clear = 0;
		for (int shift : {16, 8, 0})
			clear = std::max (clear, static_cast<int> ((onWhite.pixels[i] >> shift) & 0xFF) -
			                             static_cast<int> ((onBlack.pixels[i] >> shift) & 0xFF));
		// Example: 100 on black and 227 on white give clear = 127 and alpha = 128.
		const int alpha = 255 - std::min (std::max (clear, 0), 255);
		for (int c = 0; c < 3; ++c)
		{
			const int shift = 16 - 8 * c;
			const int premultiplied = static_cast<int> ((onBlack.pixels[i] >> shift) & 0xFF);
			// PNG stores colour not multiplied by alpha, so alpha is divided out, rounded to
			// nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199. A value above alpha would
			// pass 255, hence the cap; alpha 0 would divide by zero.
			rgba[i * 4 + static_cast<size_t> (c)] =
			    static_cast<png_byte> (alpha == 0 ? 0 : std::min (255, (premultiplied * 255 + alpha / 2) / alpha));
		}
		rgba[i * 4 + 3] = static_cast<png_byte> (alpha);
	}
	return writeImage (path, onBlack.width, onBlack.height, PNG_FORMAT_RGBA, rgba, error);
}

bool writePng (const std::string& path, const Canvas& canvas, std::string& error)
{
	const size_t count = static_cast<size_t> (canvas.width > 0 ? canvas.width : 0) *
	                     static_cast<size_t> (canvas.height > 0 ? canvas.height : 0);
	if (count == 0 || canvas.pixels.size () < count)
	{
		error = "the canvas holds no picture";
		return false;
	}

	std::vector<png_byte> rgb (count * 3);
	for (size_t i = 0; i < count; ++i)
	{
		const uint32_t p = canvas.pixels[i];
		// The casts keep the low 8 bits: 0x123456 gives 0x12, 0x34, 0x56.
		rgb[i * 3] = static_cast<png_byte> (p >> 16);
		rgb[i * 3 + 1] = static_cast<png_byte> (p >> 8);
		rgb[i * 3 + 2] = static_cast<png_byte> (p);
	}

	return writeImage (path, canvas.width, canvas.height, PNG_FORMAT_RGB, rgb, error);
}

} // namespace Ombrel
