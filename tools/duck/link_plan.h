// SPDX-License-Identifier: GPL-3.0-or-later
// The links ombrel-duck wants in the graph as it stands: the sink's monitor into the
// effect's music ports, the microphone into its sidechain ports only, and its output into
// the speakers, channel by channel. Recomputed whenever the graph or a default changes.
#pragma once

#include "graph_view.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ombrel {

/** The effect node's ports, by port.name. */
inline constexpr const char* kMusicPorts[2] = {"music_FL", "music_FR"};
inline constexpr const char* kMicPorts[2] = {"mic_FL", "mic_FR"};
inline constexpr const char* kOutPorts[2] = {"out_FL", "out_FR"};

struct LinkPlan
{
	uint32_t mic = 0;      // the microphone node, 0 while there is none
	uint32_t speakers = 0; // the speakers node, 0 while there is none
	/** The sink whose monitor was offered as the microphone and refused (the default source
	    being a sink's monitor, or the microphone being the speakers), empty otherwise. */
	std::string refusedMonitor;
	std::vector<std::pair<uint32_t, uint32_t>> links; // output port, input port
};

/** sink and effect: ombrel-duck's own nodes. mic and to: the options as given (a node name
    or id), empty to follow the session's defaults. A followed default source that is a
    sink's monitor is never taken: the best real source stands in, or none. */
LinkPlan planLinks (const GraphView& graph, uint32_t sink, uint32_t effect, const std::string& mic,
                    const std::string& to);

/** Whether a node is a sink, whose output ports are its monitor. */
bool isSink (const GraphNode& node);

} // namespace Ombrel
