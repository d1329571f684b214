// SPDX-License-Identifier: GPL-3.0-or-later
// Renders one audio file through its own instance of the loaded effect: libsndfile in and
// out, the sidechain fed from a second file, the measurements of LevelTracker taken on the
// way, and the output file appearing only once it is complete.
#pragma once

#include "level_tracker.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ombrel {

/** What every file of a run shares. */
struct RenderPlan
{
	Steinberg::IPluginFactory* factory = nullptr;
	Steinberg::TUID cid {};
	std::vector<char> state;          // the effect state every instance starts from
	std::vector<char> referenceState; // the same with the ducker off; empty: ducking not measured
	std::string sidechainPath;        // empty: no sidechain
	int blockSize = 512;
	bool doublePrecision = false;
	int bits = 0;                     // 0: 32-bit float output, else 16 or 24-bit integer
	bool dither = true;               // TPDF dither on integer output
	bool mix = false;                 // the sidechain added to the output
	double mixGain = 1.0;             // linear
	bool normalize = false;           // --loudness
	double targetLufs = -16.0;
	double ceilingDbtp = -1.0;
	int rate = 0;                     // output rate; 0: the input's
	int bitrate = 0;                  // kbit/s of lossy outputs; 0: the type's default
	bool keepLevels = false;          // keep the 10 ms rows
	bool trackLevels = true;          // measure peaks and ducking (the summary, --levels, --face)
	bool summary = true;              // measure loudness for the summary
	bool truePeak = false;            // with the true peak of input and output (output: also with normalize)
	bool pipelined = false;           // the effect's blocks on a second thread (a core to spare)
	std::atomic<int64_t>* framesDone = nullptr; // progress across all files, may be null
};

struct RenderReport
{
	bool ok = false;
	std::string error;     // one line, naming the file
	int64_t frames = 0;
	int sampleRate = 0;
	int channels = 0;
	bool duckMeasured = false;
	int outputRate = 0;
	int64_t outputFrames = 0;
	// Loudness: of the input, and of the output as written (after --loudness's gain).
	double inLufs = 0, inRange = 0, inTruePeak = 0;
	bool inMeasured = false;
	bool inTruePeakMeasured = false;
	bool outTruePeakMeasured = false;
	double outLufs = 0, outRange = 0, outTruePeak = 0;
	bool outMeasured = false;
	double gainDb = 0, shortfallDb = 0; // of --loudness
	std::vector<float> shortTerm;       // the output's, every 10 ms (with keepLevels)
	double wallSeconds = 0.0;
	std::unique_ptr<LevelTracker> levels;
};

/** Audio facts of a file, checked for what the effect takes: 1 or 2 channels, a rate above
    0. False with a one-line reason naming the file (role: "input", "sidechain"). */
bool probeAudioFile (const std::string& path, const char* role, int& channels, int& sampleRate,
                     int64_t& frames, int& format, std::string& error);

/** Renders input into outputPath (in format, from outputFormat). */
RenderReport renderFile (const RenderPlan& plan, const std::string& input, const std::string& outputPath,
                         int format);

} // namespace Ombrel
