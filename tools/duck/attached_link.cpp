// SPDX-License-Identifier: GPL-3.0-or-later
#include "attached_link.h"

#include <pipewire/pipewire.h>
#include <spa/param/param.h>

#include <ctime>

namespace Ombrel {

namespace {

// Carries values between a PipeWire node and an AttachedValues, which holds what callers read. The
// constructor binds the node and asks for its Props; the node's events then come in through a
// static callback table and update that state. An edit is recorded in the state first and sent to
// the node second, so a read shows it before the node has answered. No event arrives until the
// caller runs its loop.
uint64_t monotonicNs ()
{
	timespec now {};
	clock_gettime (CLOCK_MONOTONIC, &now);
	return static_cast<uint64_t> (now.tv_sec) * 1000000000u + static_cast<uint64_t> (now.tv_nsec);
}

AttachedLink& self (void* data)
{
	return *static_cast<AttachedLink*> (data);
}

const pw_node_events kNodeEvents = [] {
	pw_node_events e {};
	e.version = PW_VERSION_NODE_EVENTS;
	e.info = [] (void* data, const pw_node_info* info) {
		// An info event can also tell of other changes, such as the node's state; only new
		// properties can hold new readouts.
		if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS)
			self (data).onInfo (info->props);
	};
	e.param = [] (void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
		self (data).onParam (id, param);
	};
	return e;
}();

} // namespace

AttachedLink::AttachedLink (pw_registry* registry, uint32_t node) : hook (new spa_hook {})
{
	proxy = static_cast<pw_proxy*> (pw_registry_bind (registry, node, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
	// Without a proxy no event ever comes: known() stays false, and edits are recorded but not
	// sent.
	if (!proxy)
		return;
	auto* n = reinterpret_cast<pw_node*> (proxy);
	pw_node_add_listener (n, hook, &kNodeEvents, this);
	// The Props now and at every change.
	uint32_t ids[] = {SPA_PARAM_Props};
	pw_node_subscribe_params (n, ids, 1);
	pw_node_enum_params (n, 0, SPA_PARAM_Props, 0, 1, nullptr);
}

AttachedLink::~AttachedLink ()
{
	// The proxy's listener list points into hook, so the proxy goes before the hook's memory does.
	if (proxy)
		pw_proxy_destroy (proxy);
	delete hook;
}

void AttachedLink::onInfo (const spa_dict* props)
{
	state.takeProperties (props);
}

void AttachedLink::onParam (uint32_t id, const spa_pod* param)
{
	if (id == SPA_PARAM_Props)
		state.takeProps (param, monotonicNs ());
}

void AttachedLink::values (double (&normalized)[kNumParams])
{
	state.values (normalized);
}

DuckReadouts AttachedLink::readouts ()
{
	return state.readouts ();
}

void AttachedLink::beginEdit (ParamId id)
{
	state.beginEdit (id);
}

void AttachedLink::performEdit (ParamId id, double normalized)
{
	state.performEdit (id, normalized, monotonicNs ());
	// Pods need 8-byte alignment. The built pod lies in this buffer, so it has to be sent before
	// the method returns.
	alignas (8) uint8_t buffer[256];
	const spa_pod* props = state.propsFor (id, normalized, buffer, sizeof buffer);
	if (proxy && props)
		pw_node_set_param (reinterpret_cast<pw_node*> (proxy), SPA_PARAM_Props, 0, props);
}

void AttachedLink::endEdit (ParamId id)
{
	state.endEdit (id);
}

std::string AttachedLink::sidechainSource ()
{
	return state.microphone ();
}

} // namespace Ombrel
