// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_file.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace Ombrel {

namespace {

bool writeImage (const std::string& path, int width, int height, png_uint_32 format, const std::vector<png_byte>& bytes,
                 std::string& error)
{
	// The simplified interface reports errors in the image record, without longjmp.
	png_image image;
	std::memset (&image, 0, sizeof (image));
	image.version = PNG_IMAGE_VERSION;
	image.width = static_cast<png_uint_32> (width);
	image.height = static_cast<png_uint_32> (height);
	image.format = format;
	if (!png_image_write_to_file (&image, path.c_str (), 0, bytes.data (), 0, nullptr))
	{
		error = "cannot write '" + path + "': " + image.message;
		png_image_free (&image);
		return false;
	}
	return true;
}

} // namespace

bool writePngRgba (const std::string& path, int width, int height, const std::vector<uint32_t>& argb,
                   std::string& error)
{
	const size_t count = static_cast<size_t> (width > 0 ? width : 0) * static_cast<size_t> (height > 0 ? height : 0);
	if (count == 0 || argb.size () < count)
	{
		error = "no picture to write";
		return false;
	}
	std::vector<png_byte> rgba (count * 4);
	for (size_t i = 0; i < count; ++i)
	{
		rgba[i * 4] = static_cast<png_byte> (argb[i] >> 16);
		rgba[i * 4 + 1] = static_cast<png_byte> (argb[i] >> 8);
		rgba[i * 4 + 2] = static_cast<png_byte> (argb[i]);
		rgba[i * 4 + 3] = static_cast<png_byte> (argb[i] >> 24);
	}
	return writeImage (path, width, height, PNG_FORMAT_RGBA, rgba, error);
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
		rgb[i * 3] = static_cast<png_byte> (p >> 16);
		rgb[i * 3 + 1] = static_cast<png_byte> (p >> 8);
		rgb[i * 3 + 2] = static_cast<png_byte> (p);
	}

	return writeImage (path, canvas.width, canvas.height, PNG_FORMAT_RGB, rgb, error);
}

} // namespace Ombrel
