// SPDX-License-Identifier: GPL-3.0-or-later
#include "link_plan.h"

namespace Ombrel {

namespace {

bool startsWith (const std::string& s, const char* prefix)
{
	return s.rfind (prefix, 0) == 0;
}

/** The node with the highest priority.session whose media.class starts with kind, other
    than ours; 0 when none. */
uint32_t bestNode (const GraphView& graph, const char* kind, uint32_t sink, uint32_t effect)
{
	uint32_t best = 0;
	int bestPriority = 0;
	for (const auto& [id, node] : graph.nodes)
	{
		if (id == sink || id == effect || !startsWith (node.mediaClass, kind))
			continue;
		if (best == 0 || node.prioritySession > bestPriority)
		{
			best = id;
			bestPriority = node.prioritySession;
		}
	}
	return best;
}

/** The node that an option names, or the default of its kind: the named default when it
    is there and not ours, else the best node of that kind. */
uint32_t chooseNode (const GraphView& graph, const std::string& option, const std::string& defaultName,
                     const char* kind, uint32_t sink, uint32_t effect)
{
	if (!option.empty ())
	{
		const uint32_t id = graph.findNode (option);
		return id == sink || id == effect ? 0 : id;
	}
	const uint32_t id = defaultName.empty () ? 0 : graph.findNode (defaultName);
	if (id != 0 && id != sink && id != effect)
		return id;
	return bestNode (graph, kind, sink, effect);
}

/** A node's ports in one direction for the two channels of a stereo pair: FL and FR by
    their channel; a node with one port gives it to both; other layouts give their first
    two ports. 0 for a channel without a port. */
void stereoPorts (const GraphView& graph, uint32_t node, bool output, uint32_t pair[2])
{
	pair[0] = pair[1] = 0;
	uint32_t first[2] = {0, 0};
	int count = 0;
	for (const auto& [id, port] : graph.ports)
	{
		if (port.node != node || port.output != output)
			continue;
		if (count < 2)
			first[count] = id;
		++count;
		if (port.channel == "FL" && pair[0] == 0)
			pair[0] = id;
		else if (port.channel == "FR" && pair[1] == 0)
			pair[1] = id;
	}
	if (count == 1)
		pair[0] = pair[1] = first[0];
	else if (pair[0] == 0 && pair[1] == 0)
	{
		pair[0] = first[0];
		pair[1] = first[1];
	}
}

} // namespace

bool isSink (const GraphNode& node)
{
	return startsWith (node.mediaClass, "Audio/Sink");
}

LinkPlan planLinks (const GraphView& graph, uint32_t sink, uint32_t effect, const std::string& mic,
                    const std::string& to)
{
	LinkPlan plan;
	if (sink == 0 || effect == 0 || !graph.nodes.count (sink) || !graph.nodes.count (effect))
		return plan;
	auto add = [&plan] (uint32_t out, uint32_t in) {
		if (out != 0 && in != 0)
			plan.links.emplace_back (out, in);
	};

	// The music: what apps play into the sink, from its monitor.
	uint32_t monitor[2];
	stereoPorts (graph, sink, true, monitor);
	for (int c = 0; c < 2; ++c)
		add (monitor[c], graph.findPort (effect, kMusicPorts[c]));

	// The speakers.
	plan.speakers = chooseNode (graph, to, graph.defaultSink, "Audio/Sink", sink, effect);
	if (plan.speakers != 0)
	{
		uint32_t playback[2];
		stereoPorts (graph, plan.speakers, false, playback);
		for (int c = 0; c < 2; ++c)
			add (graph.findPort (effect, kOutPorts[c]), playback[c]);
	}

	// The microphone, into the sidechain ports and nowhere else. Its own output would duck
	// the music for ever: a followed default that is a sink's monitor (the session offers
	// one when there is no microphone) gives way to a real source, and the speakers'
	// monitor is never taken, even when named.
	plan.mic = chooseNode (graph, mic, graph.defaultSource, "Audio/Source", sink, effect);
	const uint32_t named = mic.empty () && !graph.defaultSource.empty () ? graph.findNode (graph.defaultSource) : 0;
	if (named == sink || (named != 0 && isSink (graph.nodes.at (named))))
	{
		plan.refusedMonitor = graph.nodes.at (named).name;
		plan.mic = bestNode (graph, "Audio/Source", sink, effect);
	}
	if (plan.mic != 0 && plan.mic == plan.speakers)
	{
		plan.refusedMonitor = graph.nodes.at (plan.mic).name;
		plan.mic = 0;
	}
	if (plan.mic != 0)
	{
		uint32_t capture[2];
		stereoPorts (graph, plan.mic, true, capture);
		for (int c = 0; c < 2; ++c)
			add (capture[c], graph.findPort (effect, kMicPorts[c]));
	}
	return plan;
}

} // namespace Ombrel
