// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle's Turtle files, written from the port table: manifest.ttl, ombrel.ttl (the
// plug-in and its UI) and presets.ttl (the factory presets, from the table of settings that
// the VST 3 presets are made from too).
#pragma once

#include "lv2_ports.h"

#include <string>
#include <vector>

namespace Ombrel::Lv2 {

/** A factory preset: its name and the value of every control input, in display units. */
struct Preset
{
	std::string label;
	std::string slug; // for its URI
	float values[kNumParams];
};

/** The presets of a table with one a line: "Name|Title=Value|...", each title a parameter's
    (its control input's name, or Bypass), each value in display units (On and Off for the
    switches, -inf for Gain's floor, Pan's 30R or 15L or C); lines starting with # are
    comments. False with a reason in error for a title or value it does not know. */
bool readPresetTable (const std::string& text, std::vector<Preset>& presets, std::string& error);

std::string manifestTtl (const std::string& dspBinary, const std::string& uiBinary,
                         const std::vector<Preset>& presets);
std::string pluginTtl ();
std::string presetsTtl (const std::vector<Preset>& presets);

/** A float in Turtle: the shortest decimal that reads back as the same float. */
std::string turtleNumber (float value);

} // namespace Ombrel::Lv2
