// SPDX-License-Identifier: GPL-3.0-or-later
// What ombrel-duck's window needs of a ducker: the parameters' current values, the readouts
// its meters show, a way to edit, and where the sidechain comes from. Two links implement
// it: the effect running in this process, and a ducker already running elsewhere, reached
// through its node's Props and its published readouts. The window calls every function on
// the thread of the main loop that runs it, at each 33 ms tick and on each edit.
#pragma once

#include "ombrel.h"

#include <string>

namespace Ombrel {

/** The meters of the face, as the effect's own meters hold them: linear, not dB. */
struct DuckReadouts
{
	float peakL = 0.0f;    // output peaks, linear (1 is 0 dBFS)
	float peakR = 0.0f;
	float duckGain = 1.0f; // the ducker's gain, linear (1: not ducking)
};

class DuckFaceLink
{
public:
	virtual ~DuckFaceLink () = default;

	/** The parameters' normalized values (0..1), indexed by ParamId. After performEdit the
	    link reports the value it was given until the ducker reports a newer one, so that a
	    knob never jumps back while a change is on its way. */
	virtual void values (double (&normalized)[kNumParams]) = 0;

	/** The latest readouts; silent ones (0, 0, 1) while there are none. */
	virtual DuckReadouts readouts () = 0;

	/** An edit gesture on one parameter (a drag, a wheel step, a double-click reset):
	    beginEdit, one or more performEdit with the new normalized value, endEdit. A reset and
	    a wheel step also come bracketed. performEdit takes effect at once. */
	virtual void beginEdit (ParamId id) = 0;
	virtual void performEdit (ParamId id, double normalized) = 0;
	virtual void endEdit (ParamId id) = 0;

	/** Where the sidechain comes from, for the face's ducking hint: the microphone's
	    description (its node.description, else node.nick, else node.name), or empty while
	    there is no microphone. Plain UTF-8; the face elides what does not fit. */
	virtual std::string sidechainSource () = 0;
};

} // namespace Ombrel
