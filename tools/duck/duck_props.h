// SPDX-License-Identifier: GPL-3.0-or-later
// The effect's twelve parameters as the effect node's PipeWire Props and PropInfo: each by
// its title, in the display units that --set takes (dB, %, ms; Pan -100 for 100L to 100
// for 100R; switches 0 or 1). What a client sets (pw-cli set-param) is read back here into
// normalized values, checked whole before anything changes.
#pragma once

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>
#include <vector>

struct spa_pod;
struct spa_pod_builder;

namespace Ombrel {

/** A parameter's value in its display units from its normalized value. */
double displayValue (int id, double normalized);

/** The normalized value of a display value, clamped to the parameter's range; switches
    are on from 0.5 up. */
double normalizedValue (Steinberg::Vst::IEditController& plugin, int id, double display);

/** The parameter's title, as --list prints it. */
std::string paramTitle (Steinberg::Vst::IEditController& plugin, int id);

/** Props: params = [ "Gain" -3.0 "Bypass" 0.0 ... ] at the controller's current values. */
spa_pod* buildProps (spa_pod_builder& b, Steinberg::Vst::IEditController& plugin);

/** PropInfo of one parameter: its title, its range with the default (a Choice), and that it
    is one of the params. */
spa_pod* buildPropInfo (spa_pod_builder& b, Steinberg::Vst::IEditController& plugin, int id);

struct ParamChange
{
	int id;
	double normalized;
};

/** The changes that a Props object asks for: its params, name and value pairs, by title
    (or ID; case and spaces ignored) and a number (Float, Double, Int, Long or Bool). False
    with a one-line message and nothing in changes when any pair is wrong. A Props object
    without params asks for nothing. */
bool readProps (Steinberg::Vst::IEditController& plugin, const spa_pod* props, std::vector<ParamChange>& changes,
                std::string& error);

} // namespace Ombrel
