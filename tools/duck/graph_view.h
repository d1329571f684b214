// SPDX-License-Identifier: GPL-3.0-or-later
// What ombrel-duck knows of the PipeWire graph: the nodes, ports and links that the
// registry announced, and the session's default devices. Plain data, filled by the client
// from the registry's events, read by the link plan.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace Ombrel {

struct GraphNode
{
	std::string name;       // node.name
	std::string mediaClass; // media.class
	int prioritySession = 0;
	std::string description; // node.description, else node.nick, else node.name: for people
};

struct GraphPort
{
	uint32_t node = 0;
	bool output = false;
	std::string name;    // port.name
	std::string channel; // audio.channel
};

struct GraphView
{
	std::map<uint32_t, GraphNode> nodes;
	std::map<uint32_t, GraphPort> ports;
	std::map<uint32_t, std::pair<uint32_t, uint32_t>> links; // id: output port, input port
	std::string defaultSink;   // node names from the "default" metadata, empty when unset
	std::string defaultSource;

	/** The node that text names: its id in decimal, or its node.name. 0 when none. */
	uint32_t findNode (const std::string& text) const;

	/** A port of node by port.name, 0 when none. */
	uint32_t findPort (uint32_t node, const std::string& name) const;

	bool linked (uint32_t outputPort, uint32_t inputPort) const;

	/** Forgets a removed object of any kind; its ports and links go with a node. */
	void remove (uint32_t id);
};

/** The node name in a "default" metadata value ({"name":"..."}); empty when there is none. */
std::string nameOfDefault (const char* json);

} // namespace Ombrel
