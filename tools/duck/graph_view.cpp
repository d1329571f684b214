// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph_view.h"

#include <cstring>

namespace Ombrel {

// Answers lookups over the announced nodes, ports and links, and keeps the maps consistent when an
// object goes. Searches walk a map in id order, so the lowest id wins among equal names.
// nameOfDefault extracts a name that findNode can then look up.
uint32_t GraphView::findNode (const std::string& text) const
{
	// Nine digits fit in 32 bits, so stoul cannot overflow; such text is never tried as a name.
	if (!text.empty () && text.size () < 10 && text.find_first_not_of ("0123456789") == std::string::npos)
	{
		const uint32_t id = static_cast<uint32_t> (std::stoul (text));
		return nodes.count (id) ? id : 0;
	}
	for (const auto& [id, node] : nodes)
		if (node.name == text)
			return id;
	return 0;
}

uint32_t GraphView::findPort (uint32_t node, const std::string& name) const
{
	for (const auto& [id, port] : ports)
		if (port.node == node && port.name == name)
			return id;
	return 0;
}

bool GraphView::linked (uint32_t outputPort, uint32_t inputPort) const
{
	for (const auto& [id, link] : links)
		if (link.first == outputPort && link.second == inputPort)
			return true;
	return false;
}

void GraphView::remove (uint32_t id)
{
	const auto dropLinksOf = [this] (uint32_t port) {
		for (auto it = links.begin (); it != links.end ();)
			it = it->second.first == port || it->second.second == port ? links.erase (it) : std::next (it);
	};
	if (nodes.erase (id))
	{
		for (auto it = ports.begin (); it != ports.end ();)
		{
			if (it->second.node != id)
			{
				++it;
				continue;
			}
			// Links refer to ports by id, so they go while the port's entry can still be read.
			dropLinksOf (it->first);
			it = ports.erase (it);
		}
	}
	if (ports.erase (id))
		dropLinksOf (id);
	links.erase (id);
}

std::string nameOfDefault (const char* json)
{
	// The value is a small JSON object such as {"name":"alsa_output.pci-0000_00_1f.3"}.
	if (!json)
		return "";
	const char* key = std::strstr (json, "\"name\"");
	if (!key)
		return "";
	// Skips the 6 characters of the quoted key.
	const char* colon = std::strchr (key + 6, ':');
	const char* open = colon ? std::strchr (colon, '"') : nullptr;
	if (!open)
		return "";
	std::string name;
	for (const char* p = open + 1; *p && *p != '"'; ++p)
	{
		// Takes the character after a backslash as it is, so an escaped quote does not end the
		// name.
		if (*p == '\\' && p[1])
			++p;
		name += *p;
	}
	return name;
}

} // namespace Ombrel
