// Draws the texts of an editor frame onto its canvas where the platform has no text
// renderer of its own: FreeType glyphs from a font that fontconfig finds, placed by the
// same rules as the Windows view (grown box, single line, vertical centring, clipping).
#pragma once

#include "canvas.h"
#include "text_cmd.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace Ombrel {

class TextRenderer
{
public:
	static constexpr int kMinSize = 1;   // character height in pixels, after clamping
	static constexpr int kMaxSize = 31;
	static constexpr int kBoxGrowth = 2; // pixels added above and below each box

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

	/** Draws every text of a frame in list order, later ones over earlier ones. */
	void draw (Canvas& canvas, const std::vector<TextCmd>& texts);
	/** Draws one text, touching only pixels inside its grown box. */
	void draw (Canvas& canvas, const TextCmd& text);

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
		bool measured = false;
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
		std::array<Strike, kMaxSize + 1> strikes;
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
