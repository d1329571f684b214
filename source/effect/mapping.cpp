// SPDX-License-Identifier: GPL-3.0-or-later
#include "ombrel.h"

namespace Ombrel {

const double kDefaultValues[kNumParams] = {
    5.0 / 6.0, // Gain: 0 dB
    0.0,       // Bypass
    0.5,       // Pan: centre
    0.5,       // Width: 100 %
    0.0,       // Mono
    0.0,       // Swap L/R
    0.0,       // Invert L
    0.0,       // Invert R
    0.0,       // Glide
    0.0,       // Duck Amount
    0.5,       // Duck Threshold: -30 dB
    0.4,       // Duck Release: 336.8 ms
};

double gainDb (double x) { return x * 72 - 60; }
double panValue (double x) { return (x + x) - 1; }
double widthValue (double x) { return x + x; }
double glideMs (double x) { return x * ((10000 * x) * x); }
double duckAmountDb (double x) { return x * (-40); }
double duckThreshDb (double x) { return x * 60 - 60; }
double duckReleaseMs (double x) { return x * (1980 * x) + 20; }

} // namespace Ombrel
