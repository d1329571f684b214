// SPDX-License-Identifier: GPL-3.0-or-later
// Sequences of presses, moves (with and without Shift), releases, double-clicks and wheel
// turns at any coordinates, with host-side parameter changes in between. Every edit the
// host hears of is bracketed: no performEdit outside beginEdit/endEdit, no bracket opened
// twice or closed twice, none left open after the last release; values stay in [0, 1].
#include "fuzz_support.h"
#include "host/test_host.h"

#include "editor_core.h"
#include "plugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

using namespace OmbrelTest;
using OmbrelFuzz::Bytes;

namespace {

/** The host's side of the edits: checks each call against the brackets open so far. */
class BracketChecker : public IComponentHandler
{
public:
	tresult PLUGIN_API beginEdit (ParamID id) override
	{
		OMBREL_FUZZ_CHECK (id < Ombrel::kNumParams);
		OMBREL_FUZZ_CHECK (open.insert (id).second); // not open already
		return kResultOk;
	}
	tresult PLUGIN_API performEdit (ParamID id, ParamValue value) override
	{
		OMBREL_FUZZ_CHECK (open.count (id) == 1);
		OMBREL_FUZZ_CHECK (value >= 0.0 && value <= 1.0);
		return kResultOk;
	}
	tresult PLUGIN_API endEdit (ParamID id) override
	{
		OMBREL_FUZZ_CHECK (open.erase (id) == 1); // not closed twice
		return kResultOk;
	}
	tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
	OMBREL_TEST_UNKNOWN (IComponentHandler)

	std::set<ParamID> open;
};

/** Any coordinate now and then; mostly near a knob or a button, where things happen. */
int coordinate (Bytes& bytes, bool vertical)
{
	const uint8_t pick = bytes.u8 ();
	if (pick < 16)
		return static_cast<int> (bytes.u32 ());
	const int offset = static_cast<int8_t> (bytes.u8 ()) / 2;
	if (pick < 140)
	{
		const auto& knob = Ombrel::kKnobs[pick % 7];
		return (vertical ? knob.cy : knob.cx) + offset;
	}
	const auto& button = Ombrel::kButtons[pick % 5];
	return (vertical ? button.y + button.h / 2 : button.x + button.w / 2) + offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
	Bytes bytes (data, size);
	PluginHolder plugin;
	BracketChecker host;
	plugin->setComponentHandler (&host);
	Ombrel::EditorCore core (plugin.plugin);

	int y = 0;
	while (!bytes.empty ())
	{
		// Every read in its own statement: the order of function arguments is unspecified.
		const uint8_t op = bytes.u8 () % 7;
		switch (op)
		{
			case 0:
			case 1:
			{
				const int x = coordinate (bytes, false);
				y = coordinate (bytes, true);
				const bool fine = bytes.flag ();
				core.mouseDown (x, y, op == 1, fine);
				break;
			}
			case 2:
			{
				// Small steps from the last position mostly, far jumps now and then.
				const uint8_t pick = bytes.u8 ();
				if (pick < 200)
				{
					const long long next = static_cast<long long> (y) + static_cast<int8_t> (bytes.u8 ());
					y = static_cast<int> (std::clamp<long long> (next, INT_MIN, INT_MAX));
				}
				else
					y = coordinate (bytes, true);
				const int x = static_cast<int> (bytes.u32 ());
				const bool fine = bytes.flag ();
				core.mouseMove (x, y, fine);
				break;
			}
			case 3: core.mouseUp (); break;
			case 4:
			{
				const uint8_t pick = bytes.u8 ();
				const double notches = pick < 200 ? static_cast<int8_t> (bytes.u8 ()) / 4.0 : bytes.interesting ();
				const int x = coordinate (bytes, false);
				const int wy = coordinate (bytes, true);
				const bool fine = bytes.flag ();
				core.wheel (x, wy, notches, fine);
				break;
			}
			case 5:
			{
				// The host (or its automation) sets a value on the UI thread.
				const uint8_t pick = bytes.u8 ();
				const ParamID id = pick < 240 ? pick % 12 : bytes.u32 ();
				const double value = bytes.interesting ();
				plugin->setParamNormalized (id, value);
				break;
			}
			case 6:
			{
				// The audio thread takes a queued change into paramValues.
				const ParamID id = bytes.u8 () % 12;
				const double value = bytes.interesting ();
				Block block (0, 2, false);
				block.changes.set (id, {value});
				plugin->process (block.data);
				break;
			}
		}
		for (int id = 0; id < Ombrel::kNumParams; ++id)
		{
			const double v = plugin->paramValues[id].load ();
			OMBREL_FUZZ_CHECK (v >= 0.0 && v <= 1.0);
			OMBREL_FUZZ_CHECK (core.get (id) == v);
		}
	}
	core.mouseUp ();
	OMBREL_FUZZ_CHECK (host.open.empty ());
	plugin->setComponentHandler (nullptr);
	return 0;
}
