// SPDX-License-Identifier: GPL-3.0-or-later
// FaceFrame: a frame brought up to date part by part equals a whole frame of the same
// values, pixel for pixel, after any sequence of changes at any factor; and a meter tick
// redraws only pixels of the meters.
#include "editor_core.h"
#include "face_frame.h"
#include "face_painter.h"
#include "host/test_host.h"
#include "plugin.h"
#include "reference_canvas.h"
#if !defined(_WIN32)
#include "text_renderer.h"
#endif

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace {

using namespace Ombrel;

// The random test starts sequence n at entry n % 4, picks later factors by index 0 to 3 and counts
// steps in an array of 4, so those literals must follow when an entry is added or removed.
constexpr double kFactors[] = {1.0, 1.5, 2.0, 3.0};

/** The first pixel where two frames differ, described; empty when they are equal. */
std::string firstDifference (const Canvas& a, const std::vector<uint32_t>& b)
{
	// Checked first because the loop below indexes a.pixels by the size of b.
	if (a.pixels.size () != b.size ())
		return "sizes differ";
	// Only the low 24 bits count: the top byte may differ between the two frames without being
	// reported.
	for (size_t i = 0; i < b.size (); ++i)
		if ((a.pixels[i] & 0xFFFFFFu) != (b[i] & 0xFFFFFFu))
		{
			std::ostringstream out;
			// The pixels lie row by row, so the index splits by the width: at width 560, index
			// 1125 is pixel (5, 2). The values are printed unmasked, top byte included.
			out << "pixel (" << i % static_cast<size_t> (a.width) << ", " << i / static_cast<size_t> (a.width)
			    << ") is " << std::hex << a.pixels[i] << ", a whole frame has " << b[i];
			return out.str ();
		}
	return {};
}

// Holds one plugin and one EditorCore per test. GoogleTest builds a new fixture for each TEST_F,
// so nothing leaks between tests, but within a test the values carry over from one sequence or
// case to the next.
class FaceFrameTest : public ::testing::Test
{
protected:
	/** One random change of what the face shows; its description is appended to log. */
	void randomChange (std::mt19937& random, double& factor, std::string& log)
	{
		std::uniform_real_distribution<double> unit (0.0, 1.0);
		// Both ends of the index range are inclusive, hence size - 1. The arguments in the braces
		// are evaluated before the choice, so a call draws the same count of random numbers
		// whichever value is returned.
		const auto pick = [&random] (std::initializer_list<double> values) {
			std::uniform_int_distribution<size_t> which (0, values.size () - 1);
			return *(values.begin () + static_cast<std::ptrdiff_t> (which (random)));
		};
		std::ostringstream out;
		// Ten equally likely outcomes, weighted by repeated labels: 2 in 10 change a parameter, 3
		// in 10 a single level meter, and one each goes to the ducking meter, all meters, the
		// factor, the hint and no change.
		switch (std::uniform_int_distribution<int> (0, 9) (random))
		{
			case 0:
			case 1:
			{
				const int id = std::uniform_int_distribution<int> (0, kNumParams - 1) (random);
				// Knobs anywhere; switches on, off and at their threshold; Duck Amount
				// around the value that shows the ducking meter.
				double v = unit (random);
				if (id == kDuckAmount)
					v = pick ({0.0, 0.0005, 0.001, 0.0011, v});
				else if (id == kBypass || (id >= kMono && id <= kInvertR))
					v = pick ({0.0, 1.0, 0.5, 0.51});
				// Written straight into the plugin's values, without a gesture, so the frame has
				// to notice the change by itself.
				holder->paramValues[id].store (v);
				out << "param " << id << " = " << v;
				break;
			}
			case 2:
			case 3:
			case 4:
			{
				const float level = static_cast<float> (
				    pick ({0.0, 1e-7, 0.001, 0.0011, 1.0, 2.0, unit (random), unit (random) * 0.1, unit (random) * 2}));
				(random () % 2 ? holder->meterL : holder->meterR).store (level);
				out << "meter = " << level;
				break;
			}
			case 5:
			{
				const float gain = static_cast<float> (pick ({1.0, 0.0, 0.0001, 0.01, unit (random)}));
				holder->duckMeter.store (gain);
				out << "duck meter = " << gain;
				break;
			}
			// Moves all three meters between two updates, so one update has to cope with several
			// changed parts at once.
			case 6:
				holder->meterL.store (static_cast<float> (unit (random)));
				holder->meterR.store (static_cast<float> (unit (random)));
				holder->duckMeter.store (static_cast<float> (unit (random)));
				out << "meters tick";
				break;
			case 7:
				// May pick the factor already in use, which then changes nothing. The result goes
				// back through the reference, because the caller passes the factor to both update
				// and render.
				factor = kFactors[std::uniform_int_distribution<int> (0, 3) (random)];
				out << "factor " << factor;
				break;
			case 8:
			{
				// Where the sidechain is set or comes from, a long one elided.
				static const char* const hints[] = {"set the sidechain input in Cubase", "sidechain: none",
				                                    "sidechain: A Microphone With A Very Long Description Indeed", ""};
				holder->duckHint = hints[std::uniform_int_distribution<int> (0, 3) (random)];
				out << "hint \"" << holder->duckHint << '"';
				break;
			}
			default:
				out << "nothing";
				break;
		}
		// The log is kept for the whole sequence: a wrong pixel can stem from a change many steps
		// earlier that the frame failed to follow.
		log += out.str () + "; ";
	}

	// Declared before core, which is built from holder.plugin; members are destroyed in reverse
	// order, so the core also goes first.
	OmbrelTest::PluginHolder holder;
	EditorCore core {holder.plugin};
};

// After each step the same state is drawn twice, once by updating the kept canvas and once from
// nothing, and both must match. A part that update forgets to redraw shows up as a stale pixel.
TEST_F (FaceFrameTest, RandomSequencesOfChangesGiveTheWholeFrameAtEveryFactor)
{
#if !defined(_WIN32)
	TextRenderer renderer; // texts too: they cross the edges of redrawn parts
#endif
	// Steps compared at each factor, indexed like kFactors.
	int visited[4] = {};
	for (unsigned sequence = 0; sequence < 16; ++sequence)
	{
		// A fixed seed for each sequence lets a failure be repeated from the sequence number in
		// its message, given the same standard library.
		std::mt19937 random (1000 + sequence);
		// Each sequence begins with a new frame and an empty canvas, while the plugin still holds
		// the values the previous sequence left.
		FaceFrame frame (core);
		Canvas updated;
		double factor = kFactors[sequence % 4];
		std::string log;
		for (int step = 0; step < 30; ++step)
		{
			const int changes = std::uniform_int_distribution<int> (1, 3) (random);
			for (int c = 0; c < changes; ++c)
				randomChange (random, factor, log);
			const std::vector<FaceRegion>& regions = frame.update (updated, factor);
#if !defined(_WIN32)
			// update has drawn only the shapes, so the texts of each region are drawn here, with
			// the region's rect passed along. Blending anti-aliased text a second time over pixels
			// that were kept would make its edges heavier than in a whole frame.
			for (const FaceRegion& region : regions)
				for (const TextCmd& t : region.texts)
					renderer.draw (updated, t, factor, region.rect);
#else
			static_cast<void> (regions); // the texts are GDI's there, tested under Wine
#endif

			Canvas whole;
			std::vector<TextCmd> texts;
			// Takes nothing from the FaceFrame, so its history cannot affect this side of the
			// comparison.
			core.render (whole, texts, factor);
#if !defined(_WIN32)
			renderer.draw (whole, texts, factor);
#endif
			const std::string difference = firstDifference (updated, whole.pixels);
			ASSERT_TRUE (difference.empty ()) << "sequence " << sequence << " step " << step << " at "
			                                  << factor << ": " << difference << "\nchanges: " << log;
			// The comparison adds 0 or 1. Exact equality of doubles works because factor is copied
			// from kFactors.
			for (int i = 0; i < 4; ++i)
				visited[i] += kFactors[i] == factor;
		}
	}
	// 16 sequences of 30 steps make 480 comparisons, about 120 for each factor; this guards
	// against a change to the random choices that would leave a factor almost untested.
	for (int count : visited)
		EXPECT_GT (count, 20);
}

// Swaps the rasterizer instead of the update path: partial updates by the real canvas are compared
// with a whole face drawn by ReferenceCanvas.
TEST_F (FaceFrameTest, AtOneTheFrameEqualsTheLiteralReferenceRasterizer)
{
	for (unsigned sequence = 0; sequence < 6; ++sequence)
	{
		std::mt19937 random (2000 + sequence);
		FaceFrame frame (core);
		Canvas updated;
		std::string log;
		for (int step = 0; step < 25; ++step)
		{
			// Only there to satisfy randomChange: a new factor lands in this local and is dropped,
			// as the reference face is drawn at 1x alone.
			double factor = 1.0;
			randomChange (random, factor, log);
			frame.update (updated, 1.0); // the shapes alone: the texts are the views'

			OmbrelTest::ReferenceCanvas reference {FaceScale::kWidth, FaceScale::kHeight, {}};
			// blend checks positions against width and height, not against the vector, so the
			// pixels must be allocated before the painter runs.
			reference.pixels.assign (static_cast<size_t> (FaceScale::kWidth) * FaceScale::kHeight, 0u);
			std::vector<TextCmd> texts;
			// The same painter code runs on the reference canvas, so a difference comes from the
			// rasterizing or from a stale part, not from another layout. The collected texts are
			// drawn on neither side.
			FacePainter<OmbrelTest::ReferenceCanvas> (core, reference, texts).face ();
			const std::string difference = firstDifference (updated, reference.pixels);
			ASSERT_TRUE (difference.empty ())
			    << "sequence " << sequence << " step " << step << ": " << difference << "\nchanges: " << log;
		}
	}
}

TEST_F (FaceFrameTest, AMeterTickRedrawsOnlyMeterPixels)
{
	holder->paramValues[kDuckAmount].store (0.5); // the ducking meter shown
	struct Case
	{
		const char* what;
		float left, right, duck;
	};
	const Case cases[] = {
	    {"left level", 0.3f, 0.0f, 1.0f},
	    {"right level", 0.0f, 0.9f, 1.0f},
	    {"both levels, into the red", 1.5f, 1.2f, 1.0f},
	    {"ducking bar", 0.0f, 0.0f, 0.3f},
	    {"all three", 0.05f, 0.08f, 0.9f},
	};
	for (double factor : kFactors)
	{
		const FaceScale scale (factor);
		// The meters with their tracks, from the left track to the ducking track.
		const PixelRect meters {scale.toDevice (kMeterX) - 3, scale.toDevice (kMeterY) - 3,
		                        scale.toDevice (kMeterX + kMeterW + 48) + 3,
		                        scale.toDevice (kMeterY + kMeterH) + 3};
		// Widened before the multiplication, to match the 64-bit sum of region areas it is
		// compared with.
		const int64_t wholeArea = int64_t (scale.width ()) * scale.height ();
		for (const Case& c : cases)
		{
			// Back to rest for each case, since the previous one left its levels in the shared
			// plugin.
			holder->meterL.store (0.0f);
			holder->meterR.store (0.0f);
			holder->duckMeter.store (1.0f);
			FaceFrame frame (core);
			Canvas canvas;
			// The first update draws everything as one region; this is the baseline that the later
			// updates are measured against.
			ASSERT_EQ (frame.update (canvas, factor).size (), 1u);
			EXPECT_TRUE (frame.update (canvas, factor).empty ()) << "nothing changed";

			holder->meterL.store (c.left);
			holder->meterR.store (c.right);
			holder->duckMeter.store (c.duck);
			// Asked before update, which takes over the new values and would leave nothing
			// changed.
			EXPECT_TRUE (frame.changed (factor));
			int64_t area = 0;
			const std::vector<FaceRegion>& regions = frame.update (canvas, factor);
			EXPECT_FALSE (regions.empty ()) << c.what;
			for (const FaceRegion& r : regions)
			{
				EXPECT_TRUE (meters.contains (r.rect)) << c.what << " at " << factor;
				area += r.rect.area ();
				// No two regions may overlap, otherwise the summed area would count pixels twice.
				// The address comparison skips the region itself.
				for (const FaceRegion& other : regions)
					EXPECT_TRUE (&r == &other || !r.rect.overlaps (other.rect)) << c.what;
			}
			// At most a twentieth of the face: at 1x that is 560 x 346 / 20 = 9688 pixels.
			EXPECT_LE (area * 20, wholeArea) << c.what << " at " << factor;

			// The same bar height again: a reading that moves no pixel redraws nothing.
			holder->meterL.store (c.left * 1.0000001f);
			// The factor is the next float above 1, so the level moves by a rounding step at most;
			// a left level of 0 stays 0.
			EXPECT_TRUE (frame.update (canvas, factor).empty ()) << c.what;
		}
	}
}

TEST_F (FaceFrameTest, FirstFrameAnotherFactorAndInvalidateDrawEverything)
{
	FaceFrame frame (core);
	Canvas canvas;
	for (double factor : {1.0, 2.0, 2.0, 1.5})
	{
		// True only for the second 2.0: at the first one the canvas still has the width of the 1x
		// frame, 560 instead of 1120.
		const bool again = factor == 2.0 && canvas.width == FaceScale (2.0).width ();
		const std::vector<FaceRegion>& regions = frame.update (canvas, factor);
		if (again)
		{
			EXPECT_TRUE (regions.empty ());
			continue;
		}
		ASSERT_EQ (regions.size (), 1u);
		EXPECT_EQ (regions[0].rect, (PixelRect {0, 0, canvas.width, canvas.height}));
		EXPECT_EQ (canvas.width, FaceScale (factor).width ());
		std::vector<TextCmd> texts;
		Canvas whole;
		core.render (whole, texts, factor);
		// A complete redraw must hand over as many texts as a whole render, or labels would go
		// missing from the canvas.
		EXPECT_EQ (regions[0].texts.size (), texts.size ());
	}
	// The frame is up to date at 1.5 and no value has changed, so only this call can cause the
	// redraw that follows.
	frame.invalidate ();
	EXPECT_TRUE (frame.changed (1.5));
	EXPECT_EQ (frame.update (canvas, 1.5).size (), 1u);
}

} // namespace
