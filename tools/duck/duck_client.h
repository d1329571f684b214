// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-duck's PipeWire client: the sink that applications play into, the effect node that
// holds every port (music, microphone, output) so that the graph runs them in one cycle,
// the links between them and the devices, and the main loop with its signals and status
// line.
#pragma once

#include "duck_args.h"
#include "duck_cycle.h"
#include "embedded_effect.h"
#include "graph_view.h"
#include "link_plan.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct pw_main_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_filter;
struct pw_proxy;
struct pw_metadata;
struct spa_source;
struct spa_io_position;
struct spa_dict;
struct spa_pod;

namespace Ombrel {

class DuckFaceLink;
class DuckWindow;

class DuckClient
{
public:
	/** effect: set up, not active. settingsFile: where the current settings are remembered
	    (written at start, after changes at most once a second, and at exit); empty: nowhere. */
	DuckClient (const DuckArgs& args, std::unique_ptr<EmbeddedEffect> effect, const std::string& settingsFile);
	~DuckClient ();
	DuckClient (const DuckClient&) = delete;
	DuckClient& operator= (const DuckClient&) = delete;

	/** Connects, checks --mic and --to, creates the nodes and runs until SIGINT or SIGTERM.
	    The exit status: 0 after a signal, 1 on an error (with a message on stderr). */
	int run ();

	// Called from PipeWire's callbacks (C linkage trampolines).
	void onGlobal (uint32_t id, const char* type, const struct spa_dict* props);
	void onGlobalRemoved (uint32_t id);
	void onMetadata (uint32_t subject, const char* key, const char* value);
	void onCoreDone (uint32_t id, int seq);
	void onCoreError (uint32_t id, int seq, int res, const char* message);
	void onCoreInfo (const struct spa_dict* props);
	void onSinkBound (uint32_t id);
	void onProcess (struct spa_io_position* position);
	void onSignal ();
	void onTick ();
	void onProps (const struct spa_pod* props);

	/** Sets a parameter of the running effect, from the main loop: the audio thread takes it
	    as the effect takes its editor's changes (an atomic store that its smoothing follows),
	    the node's Props show it, and it is remembered. */
	void setParam (int id, double normalized);

	/** The running effect, for readers on the main loop. */
	EmbeddedEffect& effect () const { return *engine->effect; }

	/** The description of the microphone it listens to; empty while there is none. */
	std::string microphone () const;

private:
	/** The effect and its cycle at one sample rate; the process callback uses the current
	    one, swapped on the data thread when the graph's rate changes. */
	struct Engine
	{
		std::unique_ptr<EmbeddedEffect> effect;
		std::unique_ptr<DuckCycle> cycle;
		double rate = 0;
	};

	bool connect ();
	bool roundtrip ();
	bool checkTargets ();
	bool createNodes ();
	bool openWindow (DuckFaceLink& to);
	int runAttached (uint32_t effectNode);
	void scheduleReconcile ();
	void reconcile ();
	void destroyLink (std::pair<uint32_t, uint32_t> ports);
	void followRate ();
	void publishParams ();
	void publishReadouts (const DuckCycle::Readings& r);
	void saveSettings ();
	void report (const std::string& what, uint32_t before, uint32_t now, const std::string& option);
	/** A line on stderr, below the status line. */
	void say (const std::string& message);
	std::unique_ptr<Engine> makeEngine (double rate, EmbeddedEffect* from);
	void fail (const std::string& message);

	DuckArgs args;
	std::string settingsFile;
	bool settingsChanged = false;
	uint64_t lastSaveNs = 0;
	std::string publishedReadouts;
	std::unique_ptr<DuckFaceLink> faceLink; // --window: to this ducker or a running one
	std::unique_ptr<DuckWindow> window;
	uint32_t attachedNode = 0;              // the running ducker's effect node, attached to
	std::unique_ptr<Engine> engine;    // the one the data thread runs
	std::unique_ptr<Engine> retired;   // the one it ran before, freed on the main thread
	std::atomic<uint32_t> graphRate {0};

	pw_main_loop* loop = nullptr;
	pw_context* context = nullptr;
	pw_core* core = nullptr;
	pw_registry* registry = nullptr;
	pw_proxy* defaults = nullptr; // the "default" metadata
	pw_proxy* sinkProxy = nullptr;
	pw_filter* filter = nullptr;
	void* filterPorts[6] = {}; // music L/R, mic L/R, out L/R
	spa_source* signals[2] = {};
	spa_source* ticker = nullptr;
	struct Hooks;
	std::unique_ptr<Hooks> hooks;

	GraphView graph;
	uint32_t sinkNode = 0;
	std::map<std::pair<uint32_t, uint32_t>, pw_proxy*> ownLinks;
	uint32_t lastMic = 0;
	uint32_t lastSpeakers = 0;
	std::string lastRefused; // the monitor last refused as the microphone, told once
	int pendingSeq = 0;
	int reconcileSeq = -1;
	bool synced = false;
	bool failed = false;
	bool stopping = false; // SIGINT or SIGTERM came
	bool meterShown = false;
	double defaultRate = 48000;
};

} // namespace Ombrel
