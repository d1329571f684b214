// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_outputs.h"

#include "duck_hint.h"
#include "editor_core.h"
#include "output_file.h"
#include "plugin.h"
#include "png_file.h"
#include "text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Turns the results of a render into files other than audio: decibel text, a PNG of the editor
// face and a CSV of level rows. Both file writers build their content first, then go through
// OutputFile, where create comes first and commit last, so an error on the way returns before
// commit.
constexpr int kFaceWidth = 560;
constexpr int kFaceHeight = 346;

} // namespace

std::string dbText (double linear)
{
	// Written as a negated comparison so that NaN also gives "-inf"; the limit 1e-6 is -120 dB.
	if (!(linear > 1e-6))
		return "-inf";
	const double db = 20.0 * std::log10 (linear);
	char text[32];
	std::snprintf (text, sizeof (text), "%.1f", db > -0.05 && db < 0.05 ? 0.0 : db); // no "-0.0"
	return text;
}

/** The face as the editor would show it: the settings of the loaded instance and the meter
    readouts measured here, painted by the editor's own renderer. */
bool writeFace (const std::string& path, IEditController& controller, float meterL, float meterR, float duckMeter,
                const std::string& sidechainFile, std::string& error)
{
	Plugin* model = new Plugin ();
	model->initialize (nullptr);
	// Where the sidechain came from: the file's name, or how to give one.
	model->duckHint = sidechainFile.empty ()
	                      ? std::string ("set the sidechain with --sidechain")
	                      : duckHintForSource (std::filesystem::path (sidechainFile).filename ().string ());
	for (int id = 0; id < kNumParams; ++id)
		model->setParamNormalized (static_cast<ParamID> (id), controller.getParamNormalized (static_cast<ParamID> (id)));
	model->meterL.store (meterL);
	model->meterR.store (meterR);
	model->duckMeter.store (duckMeter);

	Canvas canvas;
	canvas.width = kFaceWidth;
	canvas.height = kFaceHeight;
	canvas.pixels.assign (static_cast<size_t> (kFaceWidth) * kFaceHeight, 0u);
	std::vector<TextCmd> texts;
	{
		// The block destroys core, which was given model, before model is terminated and released.
		EditorCore core (model);
		core.render (canvas, texts);
	}
	model->terminate ();
	model->release ();

	TextRenderer renderer;
	if (!renderer.isReady ())
	{
		error = "--face: no font found for the texts (is fontconfig set up, with a sans font installed?)";
		return false;
	}
	renderer.draw (canvas, texts);

	OutputFile file;
	if (!file.create (path, error))
		return false;
	if (!writePng (file.tempPath (), canvas, error))
	{
		// Replaces the message from writePng, which was given the temporary path, with one that
		// names the requested file.
		error = "cannot write '" + path + "'";
		return false;
	}
	return file.commit (error);
}

bool writeLevels (const std::string& path, const LevelTracker& levels, bool duckMeasured, std::string& error)
{
	std::string text = "time_s,input_peak_dbfs,output_peak_dbfs,ducking_db\n";
	char line[128];
	for (const LevelTracker::Row& row : levels.rows ())
	{
		// A gain of 0.5 gives -6.02 dB; a gain of 1 or more counts as no ducking. The floor of
		// 1e-9 keeps log10 finite at zero gain and limits the column to -180 dB.
		const double duck = duckMeasured && row.duckGain < 1.0 ? 20.0 * std::log10 (std::max (row.duckGain, 1e-9)) : 0.0;
		// Ducking above -0.005 dB is written as plain zero, since -0.004 would print as "-0.00".
		std::snprintf (line, sizeof (line), "%.2f,%.2f,%.2f,%.2f\n", row.time, LevelTracker::toDb (row.inPeak),
		               LevelTracker::toDb (row.outPeak), duck > -0.005 ? 0.0 : duck);
		text += line;
	}
	OutputFile file;
	return file.create (path, error) && file.write (text.data (), text.size (), error) && file.commit (error);
}

} // namespace Ombrel
