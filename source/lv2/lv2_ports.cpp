// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2_ports.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ombrel::Lv2 {

// clang-format off
const Port kPorts[kNumPorts] = {
    {"in_l", "In L", PortKind::audioIn, -1, Curve::none, 0, 0, 0, nullptr, false, {}, nullptr},
    {"in_r", "In R", PortKind::audioIn, -1, Curve::none, 0, 0, 0, nullptr, false, {}, nullptr},
    {"sc_l", "Sidechain L", PortKind::sidechainIn, -1, Curve::none, 0, 0, 0, nullptr, false, {},
     "Feeds the ducker; unconnected, the ducker rests"},
    {"sc_r", "Sidechain R", PortKind::sidechainIn, -1, Curve::none, 0, 0, 0, nullptr, false, {},
     "Feeds the ducker; unconnected, the ducker rests"},
    {"out_l", "Out L", PortKind::audioOut, -1, Curve::none, 0, 0, 0, nullptr, false, {}, nullptr},
    {"out_r", "Out R", PortKind::audioOut, -1, Curve::none, 0, 0, 0, nullptr, false, {}, nullptr},

    {"gain", "Gain", PortKind::controlIn, kGain, Curve::linear, -60, 12, 0, "db", false,
     {{-60, "-inf"}}, "Output level; the lowest setting is silence. It moves over the Glide time"},
    {"enabled", "Enabled", PortKind::controlIn, kBypass, Curve::enabled, 0, 1, 1, nullptr, false, {},
     "Off glides every control to neutral: the effect's bypass"},
    {"pan", "Pan", PortKind::controlIn, kPan, Curve::linear, -100, 100, 0, nullptr, false,
     {{-100, "100L"}, {0, "C"}, {100, "100R"}},
     "Balance: negative lowers the right channel, positive the left"},
    {"width", "Width", PortKind::controlIn, kWidth, Curve::linear, 0, 200, 100, "pc", false, {},
     "Side level: 0 is mono, 100 unchanged, 200 twice as wide"},
    {"mono", "Mono", PortKind::controlIn, kMono, Curve::toggle, 0, 1, 0, nullptr, false, {},
     "Folds left and right to their average"},
    {"swap", "Swap L/R", PortKind::controlIn, kSwap, Curve::toggle, 0, 1, 0, nullptr, false, {},
     "Exchanges the channels"},
    {"invert_l", "Invert L", PortKind::controlIn, kInvertL, Curve::toggle, 0, 1, 0, nullptr, false, {},
     "Polarity of the left channel"},
    {"invert_r", "Invert R", PortKind::controlIn, kInvertR, Curve::toggle, 0, 1, 0, nullptr, false, {},
     "Polarity of the right channel"},
    {"glide", "Glide", PortKind::controlIn, kGlide, Curve::cubic, 0, 10000, 0, "ms", false, {},
     "How long a Gain change takes to settle"},
    {"duck_amount", "Duck Amount", PortKind::controlIn, kDuckAmount, Curve::linear, -40, 0, 0, "db",
     false, {{0, "off"}}, "How far the sidechain pulls the output down; 0 turns the ducker off"},
    {"duck_threshold", "Duck Threshold", PortKind::controlIn, kDuckThreshold, Curve::linear, -60, 0, -30,
     "db", false, {}, "Sidechain level where ducking starts; the full amount 6 dB above"},
    {"duck_release", "Duck Release", PortKind::controlIn, kDuckRelease, Curve::quadratic, 20, 2000,
     // The default normalized 0.4 in milliseconds, as a port value.
     336.8f, "ms", true, {}, "How long the ducker takes to let go"},

    {"level_l", "Level L", PortKind::controlOut, -1, Curve::none, -60, 6, -60, "db", false, {},
     "Output peak of the left channel, dBFS"},
    {"level_r", "Level R", PortKind::controlOut, -1, Curve::none, -60, 6, -60, "db", false, {},
     "Output peak of the right channel, dBFS"},
    {"ducking", "Ducking", PortKind::controlOut, -1, Curve::none, -40, 0, 0, "db", false, {},
     "How far the ducker pulls the output down now; 0 for none"},
};
// clang-format on

double toNormalized (uint32_t port, float value)
{
	// The kind test also protects the lookups below: ports other than control inputs carry param
	// -1, which must not index kDefaultValues.
	if (port >= kNumPorts || kPorts[port].kind != PortKind::controlIn || !std::isfinite (value))
		return std::nan ("");
	const Port& p = kPorts[port];
	// Compared before any curve runs, because rounding would miss the exact default: 336.8f ms
	// through the square root comes out only close to 0.4.
	if (value == p.defaultValue)
		return kDefaultValues[p.param];
	// Clamping first keeps the curves in their domain. A Duck Release of 5 ms becomes 20 and gives
	// 0; unclamped, it would take the square root of a negative number.
	const double v = value < p.minimum ? p.minimum : value > p.maximum ? p.maximum : value;
	double x = 0;
	switch (p.curve)
	{
		case Curve::toggle:
			return v > 0 ? 1.0 : 0.0;
		// Runs opposite to its parameter: Enabled 1 is Bypass 0, and anything at 0 or below is
		// Bypass 1.
		case Curve::enabled:
			return v > 0 ? 0.0 : 1.0;
		// 1250 ms gives the cube root of 0.125, so 0.5.
		case Curve::cubic: // glideMs: 10000 x^3
			x = std::cbrt (v / 10000);
			break;
		// 515 ms gives the square root of 495 / 1980 = 0.25, so 0.5.
		case Curve::quadratic: // duckReleaseMs: 1980 x^2 + 20
			x = std::sqrt ((v - 20) / 1980);
			break;
		case Curve::linear:
			switch (p.param)
			{
				// The offsets and spans repeat the port's range in kPorts, so the two must change
				// together: -6 dB gives 54 / 72 = 0.75.
				case kGain: x = (v + 60) / 72; break;
				case kPan: x = (v + 100) / 200; break;
				case kWidth: x = v / 200; break;
				// The scale is reversed, more ducking being the higher value: -10 dB gives 0.25
				// and -40 dB gives 1.
				case kDuckAmount: x = 0.0 - v / 40; break; // no -0 at 0 dB
				case kDuckThreshold: x = (v + 60) / 60; break;
				default: break;
			}
			break;
		case Curve::none:
			break;
	}
	// The input is already in range, so this only catches rounding just outside 0 to 1.
	return x < 0 ? 0.0 : x > 1 ? 1.0 : x;
}

float fromNormalized (uint32_t port, double x)
{
	if (port >= kNumPorts || kPorts[port].kind != PortKind::controlIn)
		return 0.0f;
	const Port& p = kPorts[port];
	// Caught here because NaN fails every comparison: it would read as off for a switch and slip
	// through the final clamp.
	if (std::isnan (x))
		return p.defaultValue;
	double v = 0;
	switch (p.param)
	{
		case kGain: v = gainDb (x); break;
		// Inverted as in toNormalized: a Bypass above 0.5 shows Enabled as 0.
		case kBypass: v = x > 0.5 ? 0 : 1; break;
		case kPan: v = panValue (x) * 100; break;
		case kWidth: v = widthValue (x) * 100; break;
		case kGlide: v = glideMs (x); break;
		case kDuckAmount: v = duckAmountDb (x); break;
		case kDuckThreshold: v = duckThreshDb (x); break;
		case kDuckRelease: v = duckReleaseMs (x); break;
		default: v = x > 0.5 ? 1 : 0; break; // the switches
	}
	const auto f = static_cast<float> (v);
	// Clamped after narrowing to float, so that neither rounding nor an infinite result can leave
	// the port's range.
	return f < p.minimum ? p.minimum : f > p.maximum ? p.maximum : f;
}

float levelDb (float peak)
{
	// Written as a negated test so that NaN takes this branch as well. Zero must not reach the
	// logarithm, which would give minus infinity; a peak of 0.5 reads about -6.02.
	if (!(peak > 0.001f)) // -60 dBFS; NaN too
		return -60.0f;
	// An infinite peak (the input was) reads as the largest float's level: a readout stays
	// finite, and is kept for short runs after the audio is finite again.
	return 20.0f * std::log10 (std::min (peak, std::numeric_limits<float>::max ()));
}

float duckingDb (float gain)
{
	// Gains of 1 and above count as no ducking, so the readout is never positive.
	if (!(gain < 1.0f))
		return 0.0f; // no ducking; NaN too
	// 0.01 is -40 dB, the port's minimum; stopping here also keeps a gain of 0 away from the
	// logarithm.
	if (!(gain > 0.01f))
		return -40.0f;
	return 20.0f * std::log10 (gain);
}

float peakOfLevelDb (float db)
{
	// levelDb reports silence as -60, so the floor maps back to 0 and not to 0.001. Peaks it had
	// raised to the floor therefore return as silence, and NaN does too.
	if (!(db > -60.0f))
		return 0.0f;
	return std::pow (10.0f, db / 20.0f);
}

float gainOfDuckingDb (float db)
{
	// Zero, positive values and NaN all mean no ducking, matching duckingDb.
	if (!(db < 0.0f))
		return 1.0f;
	// Held at -40 dB, so the result never falls below about 0.01; unlike a level, the floor here
	// does not become 0.
	return std::pow (10.0f, (db < -40.0f ? -40.0f : db) / 20.0f);
}

} // namespace Ombrel::Lv2
