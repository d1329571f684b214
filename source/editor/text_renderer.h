// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the texts of an editor frame onto its canvas where the platform has no text
// renderer of its own: FreeType glyphs from a font that fontconfig finds, placed by the
// same rules as the Windows view (grown box, single line, vertical centring, clipping).
// Frames rendered at a content scale factor are drawn with the factor too: the box
// growth and the size clamp are then in device pixels.
#pragma once

#include "canvas.h"
#include "face_scale.h"
#include "pixel_rect.h"
#include "text_cmd.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace Ombrel {

class TextRenderer
{
public:
	static constexpr int kMinSize = FaceScale::kMinTextSize; // character height at 1x, after clamping
	static constexpr int kMaxSize = FaceScale::kMaxTextSize;
	static constexpr int kBoxGrowth = 2; // pixels added above and below each box at 1x

	/** Finds and opens the fonts; a renderer without fonts draws nothing. */
	TextRenderer ();
	~TextRenderer ();
	TextRenderer (const TextRenderer&) = delete;
	TextRenderer& operator= (const TextRenderer&) = delete;

	/** True when both weights have a font to draw with. */
	bool isReady () const;
	/** The font file behind the regular (false) or heavier (true) weight; empty when none. */
	const std::string& fontFile (bool bold) const;
	/** True when the heavier weight is the regular font thickened, for want of a heavier face. */
	bool isSyntheticBold () const;

	/** Draws every text of a frame in list order, later ones over earlier ones. scale is
	    the factor the frame was rendered at (clamped to 1..4 as the face's is). */
	void draw (Canvas& canvas, const std::vector<TextCmd>& texts, double scale = 1.0);
	/** Draws one text, touching only pixels inside its grown box: the box grown by
	    round(2 f) pixels above and below, the size clamped to round(f)..round(31 f). */
	void draw (Canvas& canvas, const TextCmd& text, double scale = 1.0);
	/** The same, touching only the pixels inside clip as well: each of those as the
	    unclipped drawing makes it, so a text may cross the edge of a part drawn again. */
	void draw (Canvas& canvas, const TextCmd& text, double scale, const PixelRect& clip);

private:
	struct Glyph
	{
		bool loaded = false;
		int32_t left = 0;    // bitmap offset from the pen position
		int32_t top = 0;     // bitmap top above the baseline
		int32_t width = 0;
		int32_t rows = 0;
		int32_t advance = 0; // whole pixels
		std::vector<uint8_t> coverage; // width * rows, 0..255
	};

	// One weight at one size: its line metrics and the glyphs rendered so far.
	struct Strike
	{
		int32_t ascent = 0;
		int32_t descent = 0;
		std::array<Glyph, 128> ascii;
		std::unordered_map<char32_t, Glyph> others;
	};

	struct Weight
	{
		FT_FaceRec_* face = nullptr;
		std::string file;
		bool embolden = false;
		int32_t activeSize = 0; // the pixel size last set on face
		// Made at the first use of a size: a face at one factor uses a dozen of them.
		std::array<std::unique_ptr<Strike>, FaceScale::kLargestTextSize + 1> strikes;
	};

	Strike& strike (Weight& weight, int size);
	const Glyph& glyph (Weight& weight, Strike& strike, int size, char32_t code);
	void renderGlyph (Weight& weight, int size, char32_t code, Glyph& out);
	bool activate (Weight& weight, int size);

	FT_LibraryRec_* library = nullptr;
	std::array<Weight, 2> weights; // [0] regular, [1] heavier
	std::u32string codes;                // reused decoding buffer
	std::vector<const Glyph*> line;      // reused glyph run
};

} // namespace Ombrel
