// SPDX-License-Identifier: GPL-3.0-or-later
// What ombrel-render writes besides audio: the face as the editor would
// show it, the level rows, and decibel texts.
#pragma once

#include "level_tracker.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>

namespace Ombrel {

/** Decibels of a linear level with one decimal, "-inf" for silence, never "-0.0". */
std::string dbText (double linear);

/** The editor face with the controller's current values and the given meter readouts,
    painted by the editor's own renderer, as a PNG at path. Its ducking hint names the
    sidechain file (empty: none was given). */
bool writeFace (const std::string& path, Steinberg::Vst::IEditController& controller, float meterL, float meterR,
                float duckMeter, const std::string& sidechainFile, std::string& error);

/** The 10 ms rows as CSV: time, input and output peak in dBFS, ducking in dB (0 when it was
    not measured). */
bool writeLevels (const std::string& path, const LevelTracker& levels, bool duckMeasured, std::string& error);

} // namespace Ombrel
