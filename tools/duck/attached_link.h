// SPDX-License-Identifier: GPL-3.0-or-later
// The window's link to an ombrel-duck already running under the same name (the systemd
// service, say): a proxy of its effect node, whose Props give the values and whose
// properties give the readouts and the microphone; edits go back as set-param of Props.
// Runs on the caller's main loop; closing it leaves the ducker running.
#pragma once

#include "attached_values.h"
#include "duck_face_link.h"

#include <cstdint>

struct pw_registry;
struct pw_proxy;
struct spa_hook;

namespace Ombrel {

class AttachedLink : public DuckFaceLink
{
public:
	/** Binds the effect node of global id node through registry. */
	AttachedLink (pw_registry* registry, uint32_t node);
	~AttachedLink () override;
	AttachedLink (const AttachedLink&) = delete;
	AttachedLink& operator= (const AttachedLink&) = delete;

	/** Whether the node's Props have come (after a round trip). */
	bool known () const { return state.known (); }

	void values (double (&normalized)[kNumParams]) override;
	DuckReadouts readouts () override;
	void beginEdit (ParamId id) override;
	void performEdit (ParamId id, double normalized) override;
	void endEdit (ParamId id) override;
	std::string sidechainSource () override;

	// From the node's events.
	void onInfo (const struct spa_dict* props);
	void onParam (uint32_t id, const struct spa_pod* param);

private:
	pw_proxy* proxy = nullptr;
	spa_hook* hook = nullptr;
	AttachedValues state;
};

} // namespace Ombrel
