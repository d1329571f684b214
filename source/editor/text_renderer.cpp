// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

namespace Ombrel {

namespace {

// Asked for in this order: the face the Windows view draws with, then humanist sans faces
// of similar build, then whatever the system calls its sans.
const char* const kFamilies[] = {"Segoe UI", "Open Sans", "Noto Sans"};
const char* const kLastResort = "sans-serif";

struct FontChoice
{
	std::string file;
	std::string family;
	int index = 0;
	int weight = FC_WEIGHT_REGULAR;
};

bool hasFamily (FcPattern* font, const char* family)
{
	FcChar8* name = nullptr;
	for (int i = 0; FcPatternGetString (font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
	{
		if (FcStrCmpIgnoreCase (name, reinterpret_cast<const FcChar8*> (family)) == 0)
			return true;
	}
	return false;
}

/** The best outline font of family at weight; with anyFamily, whatever fontconfig offers
    in its place, else only a font of that family. False when there is none. */
bool matchFont (FcConfig* config, const char* family, int weight, bool anyFamily,
                FontChoice& choice)
{
	FcPattern* pattern = FcPatternCreate ();
	if (!pattern)
		return false;
	FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family));
	FcPatternAddInteger (pattern, FC_WEIGHT, weight);
	FcPatternAddInteger (pattern, FC_SLANT, FC_SLANT_ROMAN);
	FcPatternAddInteger (pattern, FC_WIDTH, FC_WIDTH_NORMAL);
	FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
	// A fixed language, so that the process locale cannot change the choice.
	FcPatternAddString (pattern, FC_LANG, reinterpret_cast<const FcChar8*> ("en"));
	FcConfigSubstitute (config, pattern, FcMatchPattern);
	FcDefaultSubstitute (pattern);

	FcResult result = FcResultNoMatch;
	FcPattern* font = FcFontMatch (config, pattern, &result);
	FcPatternDestroy (pattern);
	if (!font)
		return false;

	bool found = false;
	FcChar8* file = nullptr;
	FcChar8* name = nullptr;
	FcBool outline = FcFalse;
	if (FcPatternGetString (font, FC_FILE, 0, &file) == FcResultMatch &&
	    FcPatternGetBool (font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline &&
	    (anyFamily || hasFamily (font, family)))
	{
		choice.file = reinterpret_cast<const char*> (file);
		choice.family = family;
		if (anyFamily && FcPatternGetString (font, FC_FAMILY, 0, &name) == FcResultMatch)
			choice.family = reinterpret_cast<const char*> (name);
		if (FcPatternGetInteger (font, FC_INDEX, 0, &choice.index) != FcResultMatch)
			choice.index = 0;
		// A variable font may answer with a range; take it as the weight asked for.
		if (FcPatternGetInteger (font, FC_WEIGHT, 0, &choice.weight) != FcResultMatch)
			choice.weight = weight;
		found = true;
	}
	FcPatternDestroy (font);
	return found;
}

/** Picks the regular font and, from the same family, the semibold one. heavier is left
    empty when the family has no face between semibold and bold: the caller thickens the
    regular face instead. */
void findFonts (FontChoice& regular, FontChoice& heavier)
{
	// A configuration of our own, freed here: nothing of fontconfig outlives the search.
	FcConfig* config = FcInitLoadConfigAndFonts ();
	if (!config)
		return;

	bool found = false;
	for (const char* family : kFamilies)
	{
		if ((found = matchFont (config, family, FC_WEIGHT_REGULAR, false, regular)))
			break;
	}
	if (!found)
		found = matchFont (config, kLastResort, FC_WEIGHT_REGULAR, true, regular);

	if (found && matchFont (config, regular.family.c_str (), FC_WEIGHT_SEMIBOLD, false, heavier))
	{
		// Lighter than semibold is the regular face again; heavier than bold is too heavy.
		if (heavier.weight < FC_WEIGHT_SEMIBOLD || heavier.weight > FC_WEIGHT_BOLD)
			heavier = FontChoice ();
	}
	FcConfigDestroy (config);
}

/** Decodes UTF-8; every malformed byte becomes U+FFFD. */
void decodeUtf8 (const std::string& text, std::u32string& codes)
{
	codes.clear ();
	const auto* s = reinterpret_cast<const unsigned char*> (text.data ());
	const size_t n = text.size ();
	size_t i = 0;
	while (i < n)
	{
		const unsigned char c = s[i];
		char32_t code = 0xFFFD;
		size_t length = 1;
		size_t extra = 0;
		char32_t minimum = 0;
		if (c < 0x80)
		{
			code = c;
		}
		else if (c >= 0xC2 && c < 0xE0)
		{
			extra = 1;
			code = c & 0x1Fu;
			minimum = 0x80;
		}
		else if (c >= 0xE0 && c < 0xF0)
		{
			extra = 2;
			code = c & 0x0Fu;
			minimum = 0x800;
		}
		else if (c >= 0xF0 && c < 0xF5)
		{
			extra = 3;
			code = c & 0x07u;
			minimum = 0x10000;
		}
		if (extra > 0)
		{
			bool valid = i + extra < n;
			for (size_t k = 1; valid && k <= extra; ++k)
			{
				if ((s[i + k] & 0xC0u) != 0x80u)
					valid = false;
				else
					code = (code << 6) | (s[i + k] & 0x3Fu);
			}
			if (valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
				length = extra + 1;
			else
				code = 0xFFFD;
		}
		codes.push_back (code);
		i += length;
	}
}

inline uint32_t blendPixel (uint32_t under, uint32_t color, uint32_t coverage)
{
	if (coverage >= 255)
		return color & 0xFFFFFFu;
	const uint32_t rest = 255 - coverage;
	uint32_t out = 0;
	for (int shift = 0; shift <= 16; shift += 8)
	{
		const uint32_t c = (color >> shift) & 0xFFu;
		const uint32_t u = (under >> shift) & 0xFFu;
		out |= ((c * coverage + u * rest + 127) / 255) << shift;
	}
	return out;
}

} // namespace

TextRenderer::TextRenderer ()
{
	FontChoice chosen[2];
	findFonts (chosen[0], chosen[1]);
	if (chosen[0].file.empty () || FT_Init_FreeType (&library) != 0)
	{
		library = nullptr;
		return;
	}
	for (int w = 0; w < 2; ++w)
	{
		Weight& weight = weights[w];
		const FontChoice& choice = chosen[w].file.empty () ? chosen[0] : chosen[w];
		weight.embolden = w == 1 && chosen[1].file.empty ();
		FT_Face face = nullptr;
		if (FT_New_Face (library, choice.file.c_str (), choice.index, &face) != 0)
			continue;
		if (!FT_IS_SCALABLE (face))
		{
			FT_Done_Face (face);
			continue;
		}
		weight.face = face;
		weight.file = choice.file;
	}
}

TextRenderer::~TextRenderer ()
{
	for (Weight& weight : weights)
	{
		if (weight.face)
			FT_Done_Face (weight.face);
	}
	if (library)
		FT_Done_FreeType (library);
}

bool TextRenderer::isReady () const
{
	return weights[0].face && weights[1].face;
}

const std::string& TextRenderer::fontFile (bool bold) const
{
	return weights[bold ? 1 : 0].file;
}

bool TextRenderer::isSyntheticBold () const
{
	return weights[1].embolden;
}

bool TextRenderer::activate (Weight& weight, int size)
{
	if (weight.activeSize == size)
		return true;
	if (FT_Set_Pixel_Sizes (weight.face, 0, static_cast<FT_UInt> (size)) != 0)
		return false;
	weight.activeSize = size;
	return true;
}

TextRenderer::Strike& TextRenderer::strike (Weight& weight, int size)
{
	std::unique_ptr<Strike>& slot = weight.strikes[static_cast<size_t> (size)];
	if (slot)
		return *slot;
	slot = std::make_unique<Strike> ();
	Strike& s = *slot;

	// The line height of the Windows text renderer comes from the OS/2 table's Windows
	// ascent and descent; other fonts give their own ascender and descender.
	FT_Face face = weight.face;
	const double scale = static_cast<double> (size) / face->units_per_EM;
	const auto* os2 = static_cast<const TT_OS2*> (FT_Get_Sfnt_Table (face, FT_SFNT_OS2));
	if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
	{
		s.ascent = static_cast<int32_t> (std::lround (os2->usWinAscent * scale));
		s.descent = static_cast<int32_t> (std::lround (os2->usWinDescent * scale));
	}
	else
	{
		s.ascent = static_cast<int32_t> (std::lround (face->ascender * scale));
		s.descent = static_cast<int32_t> (std::lround (-face->descender * scale));
	}
	return s;
}

const TextRenderer::Glyph& TextRenderer::glyph (Weight& weight, Strike& s, int size, char32_t code)
{
	Glyph& g = code < 128 ? s.ascii[code] : s.others[code];
	if (!g.loaded)
	{
		renderGlyph (weight, size, code, g);
		g.loaded = true;
	}
	return g;
}

void TextRenderer::renderGlyph (Weight& weight, int size, char32_t code, Glyph& out)
{
	if (!activate (weight, size))
		return;
	FT_Face face = weight.face;
	const FT_UInt index = FT_Get_Char_Index (face, code);
	// Light hinting keeps the shapes of the design and snaps only vertically, close to
	// the look of the Windows view's anti-aliased text.
	if (FT_Load_Glyph (face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
		return;
	FT_GlyphSlot slot = face->glyph;

	FT_Pos extra = 0;
	if (weight.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
	{
		// About the stem difference between a regular and a semibold face.
		extra = std::max<FT_Pos> (32, static_cast<FT_Pos> (size) * 64 / 28);
		FT_Outline_EmboldenXY (&slot->outline, extra, 0);
	}
	out.advance = static_cast<int32_t> ((slot->advance.x + extra + 32) >> 6);

	if (FT_Render_Glyph (slot, FT_RENDER_MODE_LIGHT) != 0)
		return;
	const FT_Bitmap& bitmap = slot->bitmap;
	if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0 || bitmap.num_grays != 256)
		return;
	out.left = slot->bitmap_left;
	out.top = slot->bitmap_top;
	out.width = static_cast<int32_t> (bitmap.width);
	out.rows = static_cast<int32_t> (bitmap.rows);
	out.coverage.resize (static_cast<size_t> (out.width) * static_cast<size_t> (out.rows));
	for (int32_t r = 0; r < out.rows; ++r)
	{
		const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t> (r) * bitmap.pitch;
		std::copy (row, row + out.width, out.coverage.begin () + static_cast<ptrdiff_t> (r) * out.width);
	}
}

void TextRenderer::draw (Canvas& canvas, const std::vector<TextCmd>& texts, double scale)
{
	for (const TextCmd& text : texts)
		draw (canvas, text, scale);
}

void TextRenderer::draw (Canvas& canvas, const TextCmd& text, double scale)
{
	draw (canvas, text, scale, PixelRect {0, 0, canvas.width, canvas.height});
}

void TextRenderer::draw (Canvas& canvas, const TextCmd& text, double scale, const PixelRect& clip)
{
	const FaceScale faceScale (scale);
	Weight& weight = weights[text.bold ? 1 : 0];
	if (text.text.empty () || !weight.face || canvas.width <= 0 || canvas.height <= 0 ||
	    canvas.pixels.size () < static_cast<size_t> (canvas.width) * static_cast<size_t> (canvas.height))
		return;

	// The box grown above and below; 64-bit so that no box can overflow.
	const int64_t left = text.x;
	const int64_t right = static_cast<int64_t> (text.x) + text.w;
	const int64_t growth = faceScale.toDevice (kBoxGrowth);
	const int64_t top = static_cast<int64_t> (text.y) - growth;
	const int64_t bottom = static_cast<int64_t> (text.y) + text.h + growth;
	const int64_t clipLeft = std::max<int64_t> ({left, 0, clip.left});
	const int64_t clipRight = std::min<int64_t> ({right, canvas.width, clip.right});
	const int64_t clipTop = std::max<int64_t> ({top, 0, clip.top});
	const int64_t clipBottom = std::min<int64_t> ({bottom, canvas.height, clip.bottom});
	if (clipLeft >= clipRight || clipTop >= clipBottom)
		return;

	const int size = faceScale.clampTextSize (text.size);
	Strike& s = strike (weight, size);
	decodeUtf8 (text.text, codes);
	line.clear ();
	int64_t width = 0;
	for (char32_t code : codes)
	{
		const Glyph& g = glyph (weight, s, size, code);
		line.push_back (&g);
		width += g.advance;
	}
	if (text.elide && width > right - left)
	{
		// The end goes, with the spaces before it, until the rest and "…" fit the box.
		const Glyph& ellipsis = glyph (weight, s, size, U'\u2026');
		while (!line.empty () && (width + ellipsis.advance > right - left || codes[line.size () - 1] == U' '))
		{
			width -= line.back ()->advance;
			line.pop_back ();
		}
		line.push_back (&ellipsis);
		width += ellipsis.advance;
	}

	// Placement as the Windows text renderer computes it, integer division included.
	int64_t x = left;
	if (text.align == 0)
		x = (left + right - width) / 2;
	else if (text.align > 0)
		x = right - width;
	const int64_t lineHeight = s.ascent + s.descent;
	const int64_t baseline = top + (bottom - top) / 2 - lineHeight / 2 + s.ascent;

	const uint32_t color = text.color & 0xFFFFFFu;
	const int64_t stride = canvas.width;
	for (const Glyph* g : line)
	{
		const int64_t gx = x + g->left;
		const int64_t gy = baseline - g->top;
		x += g->advance;
		const int64_t c0 = std::max<int64_t> (clipLeft - gx, 0);
		const int64_t c1 = std::min<int64_t> (clipRight - gx, g->width);
		const int64_t r0 = std::max<int64_t> (clipTop - gy, 0);
		const int64_t r1 = std::min<int64_t> (clipBottom - gy, g->rows);
		for (int64_t r = r0; r < r1; ++r)
		{
			const uint8_t* cover = g->coverage.data () + r * g->width;
			uint32_t* dest = canvas.pixels.data () + (gy + r) * stride + gx;
			for (int64_t c = c0; c < c1; ++c)
			{
				if (cover[c] != 0)
					dest[c] = blendPixel (dest[c], color, cover[c]);
			}
		}
	}
}

} // namespace Ombrel
