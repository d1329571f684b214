// SPDX-License-Identifier: GPL-3.0-or-later
// How a running ombrel-duck publishes its readouts for other clients (a window attached to
// it): properties of its effect node, "<name>.effect", updated from its main loop ten times
// a second while they change (never from the audio thread). Linear values as decimal text,
// and the microphone it listens to.
#pragma once

#include "duck_face_link.h"

struct spa_dict;

namespace Ombrel {

inline constexpr const char* kReadoutPeakL = "ombrel.readout.peak-left";     // output peak, left
inline constexpr const char* kReadoutPeakR = "ombrel.readout.peak-right";    // output peak, right
inline constexpr const char* kReadoutDuckGain = "ombrel.readout.duck-gain";  // 1: not ducking
inline constexpr const char* kReadoutMicPeak = "ombrel.readout.mic-peak";    // the microphone's peak
/** The microphone's description (node.description, else node.nick, else node.name); empty
    while there is none. */
inline constexpr const char* kReadoutMicrophone = "ombrel.microphone";

/** The readouts in a node's properties; those missing or malformed keep their value in
    out. False when the properties hold none of them. */
bool readReadouts (const spa_dict* props, DuckReadouts& out, float* micPeak = nullptr);

} // namespace Ombrel
