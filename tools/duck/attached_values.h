// SPDX-License-Identifier: GPL-3.0-or-later
// What a window attached to a running ombrel-duck knows of it: the parameters from its
// node's Props, the readouts and the microphone from its node's properties, and the edits
// on their way to it. An edit shows at once and holds until the ducker's Props report that
// value, or until the gesture has ended and the ducker has reported another value a second
// later (someone else set it, or it was clamped). No PipeWire here; the link feeds it.
#pragma once

#include "duck_face_link.h"

#include <cstdint>
#include <memory>
#include <string>

struct spa_pod;
struct spa_dict;

namespace Ombrel {

class EmbeddedEffect;

class AttachedValues
{
public:
	AttachedValues ();
	~AttachedValues ();
	AttachedValues (const AttachedValues&) = delete;
	AttachedValues& operator= (const AttachedValues&) = delete;

	/** The node's Props as it reports them; false (and nothing taken) when they cannot be
	    read. nowNs: a monotonic clock. */
	bool takeProps (const spa_pod* props, uint64_t nowNs);

	/** The node's properties: readouts and the microphone's description. */
	void takeProperties (const spa_dict* props);

	void values (double (&normalized)[kNumParams]) const;
	const DuckReadouts& readouts () const { return meters; }
	const std::string& microphone () const { return mic; }
	/** Whether the node's Props have come at least once. */
	bool known () const { return haveProps; }

	void beginEdit (ParamId id);
	/** Records the edit; the caller sends it (see propsFor). */
	void performEdit (ParamId id, double normalized, uint64_t nowNs);
	void endEdit (ParamId id);

	/** A Props object setting one parameter in display units, as set-param takes it, built
	    into buffer; null when it does not fit. */
	spa_pod* propsFor (ParamId id, double normalized, void* buffer, uint32_t size) const;

private:
	std::unique_ptr<EmbeddedEffect> model; // its parameters read the display units
	double reported[kNumParams] = {};
	bool haveProps = false;
	struct Pending
	{
		bool active = false;
		bool editing = false;
		double value = 0;
		uint64_t sinceNs = 0;
	};
	Pending pending[kNumParams];
	DuckReadouts meters;
	std::string mic;
};

} // namespace Ombrel
