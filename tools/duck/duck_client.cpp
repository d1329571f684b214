// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_client.h"

#include "attached_link.h"
#include "duck_props.h"
#include "duck_window.h"
#include "in_process_link.h"
#include "duck_readouts.h"
#include "plugin.h"
#include "preset_io.h"
#include "remembered_settings.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace Ombrel {

// Runs the ducker as a PipeWire client: a sink, a filter node around the effect, and links that
// join both to the microphone and the speakers. Registry and metadata events on the main loop keep
// a picture of the graph, and changes to it schedule a reconcile, which compares the wanted links
// with those made. The data thread runs the effect in onProcess, and a timer on the main loop
// follows the rate, saves settings and publishes readouts. The order is connect, learn the graph,
// check targets, create nodes, loop, clean up; a window can instead attach to a ducker already
// running.
struct DuckClient::Hooks
{
	spa_hook core {};
	spa_hook registry {};
	spa_hook metadata {};
	spa_hook sink {};
	spa_hook filter {};
};

namespace {

// The effect runs a graph cycle of any length up to the largest quantum PipeWire offers.
constexpr int kMaxCycle = 8192;

// Listeners, signals, the timer and the data loop call are all registered with the DuckClient as
// their data pointer, which makes this cast valid.
DuckClient& self (void* data)
{
	return *static_cast<DuckClient*> (data);
}

// PipeWire keeps a pointer to the table, not a copy, so these tables live at namespace scope. Each
// starts zeroed: a callback left null is skipped.
const pw_core_events kCoreEvents = [] {
	pw_core_events e {};
	e.version = PW_VERSION_CORE_EVENTS;
	e.info = [] (void* data, const pw_core_info* info) { self (data).onCoreInfo (info->props); };
	e.done = [] (void* data, uint32_t id, int seq) { self (data).onCoreDone (id, seq); };
	e.error = [] (void* data, uint32_t id, int seq, int res, const char* message) {
		self (data).onCoreError (id, seq, res, message);
	};
	return e;
}();

const pw_registry_events kRegistryEvents = [] {
	pw_registry_events e {};
	e.version = PW_VERSION_REGISTRY_EVENTS;
	e.global = [] (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
		self (data).onGlobal (id, type, props);
	};
	e.global_remove = [] (void* data, uint32_t id) { self (data).onGlobalRemoved (id); };
	return e;
}();

const pw_metadata_events kMetadataEvents = [] {
	pw_metadata_events e {};
	e.version = PW_VERSION_METADATA_EVENTS;
	e.property = [] (void* data, uint32_t subject, const char* key, const char*, const char* value) {
		self (data).onMetadata (subject, key, value);
		return 0;
	};
	return e;
}();

const pw_proxy_events kSinkEvents = [] {
	pw_proxy_events e {};
	e.version = PW_VERSION_PROXY_EVENTS;
	e.bound = [] (void* data, uint32_t id) { self (data).onSinkBound (id); };
	return e;
}();

// process runs on the data thread, because the filter is connected with PW_FILTER_FLAG_RT_PROCESS;
// param_changed runs on the main loop.
const pw_filter_events kFilterEvents = [] {
	pw_filter_events e {};
	e.version = PW_VERSION_FILTER_EVENTS;
	e.process = [] (void* data, spa_io_position* position) { self (data).onProcess (position); };
	// The node's own params (port_data null): a client's set-param of Props, on the main loop.
	e.param_changed = [] (void* data, void* port, uint32_t id, const spa_pod* param) {
		if (!port && id == SPA_PARAM_Props)
			self (data).onProps (param);
	};
	return e;
}();

// Gives null for a missing key or dictionary; text () below turns that into an empty string, from
// which atoi and atol make 0. So a node without a session priority gets 0 instead of a crash.
const char* lookup (const spa_dict* props, const char* key)
{
	return props ? spa_dict_lookup (props, key) : nullptr;
}

std::string text (const char* s)
{
	return s ? s : "";
}

/** Decibels for the status line, -inf below -99. */
std::string db (float linear)
{
	char out[16];
	// Written as a negation so that zero and NaN also give -inf and log10 sees positive values
	// only. A level of 0.5 prints as -6.0, padded to six characters so that the status line keeps
	// its columns.
	if (!(linear > 1e-5f))
		std::snprintf (out, sizeof out, "%6s", "-inf");
	else
		std::snprintf (out, sizeof out, "%6.1f", 20.0 * std::log10 (static_cast<double> (linear)));
	return out;
}

uint64_t monotonicNs ()
{
	timespec now {};
	clock_gettime (CLOCK_MONOTONIC, &now);
	// The seconds are widened before the multiplication, so the product is formed in 64 bits: 5 s
	// and 250 ns give 5000000250.
	return static_cast<uint64_t> (now.tv_sec) * 1000000000u + static_cast<uint64_t> (now.tv_nsec);
}

} // namespace

DuckClient::DuckClient (const DuckArgs& a, std::unique_ptr<EmbeddedEffect> effect, const std::string& settings)
    : args (a), settingsFile (settings), hooks (std::make_unique<Hooks> ())
{
	// This first engine never meets the data thread. It carries the settings from the command line
	// until createNodes copies them into an engine at the graph's rate.
	engine = std::make_unique<Engine> ();
	engine->effect = std::move (effect);
	engine->cycle = std::make_unique<DuckCycle> (*engine->effect);
	engine->rate = 0; // not yet at the graph's rate
}

DuckClient::~DuckClient ()
{
	window.reset (); // its events and timers are on the loop
	faceLink.reset ();
	// Ends the calls to onProcess, which uses engine; engine itself is a member and goes only
	// after this body. After a normal run the filter is already null here.
	if (filter)
		pw_filter_destroy (filter);
	// Proxies belong to the core connection, so links, sink, metadata and registry go before the
	// disconnect, and the context after it.
	for (auto& [ports, proxy] : ownLinks)
		pw_proxy_destroy (proxy);
	if (sinkProxy)
		pw_proxy_destroy (sinkProxy);
	if (defaults)
		pw_proxy_destroy (defaults);
	if (registry)
		pw_proxy_destroy (reinterpret_cast<pw_proxy*> (registry));
	if (core)
		pw_core_disconnect (core);
	if (context)
		pw_context_destroy (context);
	if (loop)
	{
		// Event sources belong to the loop and have to leave it before it is destroyed. They can
		// be null when starting up stopped early.
		pw_loop* l = pw_main_loop_get_loop (loop);
		for (spa_source* s : signals)
			if (s)
				pw_loop_destroy_source (l, s);
		if (ticker)
			pw_loop_destroy_source (l, ticker);
		pw_main_loop_destroy (loop);
	}
	pw_deinit ();
}

void DuckClient::fail (const std::string& message)
{
	// Moves off the status line, so that the message doesn't overwrite it. With the flag cleared,
	// run () doesn't add a second newline at the end.
	if (meterShown)
		std::fputs ("\n", stdout);
	meterShown = false;
	std::fprintf (stderr, "ombrel-duck: %s\n", message.c_str ());
	// Set before the quit: roundtrip and run read it once the loop has returned, to tell an error
	// from a plain stop.
	failed = true;
	if (loop)
		pw_main_loop_quit (loop);
}

bool DuckClient::connect ()
{
	// SIGINT and SIGTERM reach the main loop alone (through a signalfd): blocked here, before
	// PipeWire starts its threads, so that no other thread takes them.
	sigset_t stops;
	sigemptyset (&stops);
	sigaddset (&stops, SIGINT);
	sigaddset (&stops, SIGTERM);
	pthread_sigmask (SIG_BLOCK, &stops, nullptr);

	pw_init (nullptr, nullptr);
	loop = pw_main_loop_new (nullptr);
	if (!loop)
	{
		fail ("cannot start a PipeWire loop");
		return false;
	}
	pw_loop* l = pw_main_loop_get_loop (loop);
	const auto onSignal = [] (void* data, int) { self (data).onSignal (); };
	signals[0] = pw_loop_add_signal (l, SIGINT, onSignal, this);
	signals[1] = pw_loop_add_signal (l, SIGTERM, onSignal, this);
	context = pw_context_new (pw_main_loop_get_loop (loop), nullptr, 0);
	if (!context)
	{
		fail ("cannot start a PipeWire context");
		return false;
	}
	core = pw_context_connect (context, nullptr, 0);
	if (!core)
	{
		fail (std::string ("cannot connect to PipeWire (is it running?): ") + std::strerror (errno));
		return false;
	}
	// Both listeners are in place before the loop first runs, so the first core info and the first
	// globals aren't missed.
	pw_core_add_listener (core, &hooks->core, &kCoreEvents, this);
	registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
	pw_registry_add_listener (registry, &hooks->registry, &kRegistryEvents, this);
	return true;
}

bool DuckClient::roundtrip ()
{
	// The server answers a sync after it has handled what was sent before it, so once the answer
	// is here the replies to earlier requests have come too. The loop is entered again if
	// something else made it return, and left for good on an error or a stop; the result is then
	// false.
	synced = false;
	pendingSeq = pw_core_sync (core, PW_ID_CORE, pendingSeq);
	while (!synced && !failed && !stopping)
		pw_main_loop_run (loop);
	return !failed && !stopping;
}

void DuckClient::onCoreDone (uint32_t id, int seq)
{
	// The mark is cleared before the work, so that changes during reconcile can schedule another.
	// This comes before the round trip's own check, so a reconcile answered first has sent its
	// link requests by the time the waiting caller goes on.
	if (id == PW_ID_CORE && seq == reconcileSeq)
	{
		reconcileSeq = -1;
		reconcile ();
	}
	if (id == PW_ID_CORE && seq == pendingSeq && !synced)
	{
		synced = true;
		pw_main_loop_quit (loop);
	}
}

void DuckClient::onCoreError (uint32_t id, int, int res, const char* message)
{
	if (id == PW_ID_CORE)
	{
		// Only a lost connection ends it; the rest on the core are races of removal (a link
		// destroyed twice, say), settled by the next reconcile.
		if (res == -EPIPE)
			fail ("the connection to PipeWire was lost");
	}
	else if (sinkProxy && id == pw_proxy_get_id (sinkProxy))
		fail ("cannot create the sink '" + args.name + "': " + text (message));
	else
		std::fprintf (stderr, "ombrel-duck: PipeWire: %s\n", text (message).c_str ());
}

void DuckClient::onCoreInfo (const spa_dict* props)
{
	if (const char* rate = lookup (props, "default.clock.rate"))
	{
		// Text that isn't a number reads as 0 and fails the range test, as does any rate outside
		// 8000 to 768000; the rate held so far then stays. createNodes builds the first working
		// engine at this rate.
		const double r = std::atof (rate);
		if (r >= 8000 && r <= 768000)
			defaultRate = r;
	}
}

void DuckClient::onGlobal (uint32_t id, const char* type, const spa_dict* props)
{
	if (std::strcmp (type, PW_TYPE_INTERFACE_Node) == 0)
	{
		GraphNode node;
		node.name = text (lookup (props, PW_KEY_NODE_NAME));
		node.mediaClass = text (lookup (props, PW_KEY_MEDIA_CLASS));
		node.prioritySession = std::atoi (text (lookup (props, PW_KEY_PRIORITY_SESSION)).c_str ());
		// The last key with a value wins: the description before the nick, the nick before the
		// name. A node with name \"mic0\", an empty nick and no description is shown as \"mic0\".
		for (const char* key : {PW_KEY_NODE_NAME, PW_KEY_NODE_NICK, PW_KEY_NODE_DESCRIPTION})
			if (const char* value = lookup (props, key); value && *value)
				node.description = value;
		graph.nodes[id] = node;
	}
	else if (std::strcmp (type, PW_TYPE_INTERFACE_Port) == 0)
	{
		GraphPort port;
		port.node = static_cast<uint32_t> (std::atol (text (lookup (props, PW_KEY_NODE_ID)).c_str ()));
		port.output = text (lookup (props, PW_KEY_PORT_DIRECTION)) == "out";
		port.name = text (lookup (props, PW_KEY_PORT_NAME));
		port.channel = text (lookup (props, PW_KEY_AUDIO_CHANNEL));
		graph.ports[id] = port;
	}
	else if (std::strcmp (type, PW_TYPE_INTERFACE_Link) == 0)
	{
		// A link is kept as its pair of output and input port, the same key that ownLinks uses, so
		// the two can be compared directly.
		const auto out = static_cast<uint32_t> (std::atol (text (lookup (props, PW_KEY_LINK_OUTPUT_PORT)).c_str ()));
		const auto in = static_cast<uint32_t> (std::atol (text (lookup (props, PW_KEY_LINK_INPUT_PORT)).c_str ()));
		graph.links[id] = {out, in};
	}
	else if (std::strcmp (type, PW_TYPE_INTERFACE_Metadata) == 0 && !defaults &&
	         text (lookup (props, PW_KEY_METADATA_NAME)) == "default")
	{
		// Only the first metadata object named \"default\" is bound; it tells the default sink and
		// source. Its properties come after the bind, which is one reason run () makes two round
		// trips at the start.
		defaults = static_cast<pw_proxy*> (pw_registry_bind (registry, id, type, PW_VERSION_METADATA, 0));
		pw_metadata_add_listener (reinterpret_cast<pw_metadata*> (defaults), &hooks->metadata, &kMetadataEvents,
		                          this);
	}
	else
		return;
	scheduleReconcile ();
}

void DuckClient::onGlobalRemoved (uint32_t id)
{
	if (attachedNode != 0 && id == attachedNode)
	{
		// The ducker this window showed has ended: so does the window.
		say ("'" + args.name + "' ended");
		stopping = true;
		pw_main_loop_quit (loop);
	}
	// The default names came from this object and are worth nothing without it. With defaults null
	// again, onGlobal can bind a successor.
	if (defaults && id == pw_proxy_get_bound_id (defaults))
	{
		pw_proxy_destroy (defaults);
		defaults = nullptr;
		graph.defaultSink.clear ();
		graph.defaultSource.clear ();
	}
	// A link of ours that went away is made again (by the next reconcile) while it is wanted.
	const auto link = graph.links.find (id);
	// Has to be looked up before graph.remove below, which takes the id alone; the port pair is
	// needed to find our proxy. Links made by others aren't in ownLinks and are only dropped from
	// the graph.
	if (link != graph.links.end ())
	{
		const auto own = ownLinks.find (link->second);
		if (own != ownLinks.end ())
		{
			pw_proxy_destroy (own->second);
			ownLinks.erase (own);
		}
	}
	graph.remove (id);
	scheduleReconcile ();
}

void DuckClient::onMetadata (uint32_t subject, const char* key, const char* value)
{
	if (subject != PW_ID_CORE)
		return;
	// A null key means that all properties of the subject were removed, so both defaults are
	// forgotten.
	if (!key)
	{
		graph.defaultSink.clear ();
		graph.defaultSource.clear ();
	}
	else if (std::strcmp (key, "default.audio.sink") == 0)
		graph.defaultSink = nameOfDefault (value);
	else if (std::strcmp (key, "default.audio.source") == 0)
		graph.defaultSource = nameOfDefault (value);
	else
		return;
	scheduleReconcile ();
}

void DuckClient::onSinkBound (uint32_t id)
{
	// Until this id is known reconcile does nothing, since it can't tell which ports are the
	// sink's.
	sinkNode = id;
	scheduleReconcile ();
}

bool DuckClient::checkTargets ()
{
	for (const auto& [option, value] : {std::pair<const char*, const std::string*> {"--mic", &args.mic},
	                                    std::pair<const char*, const std::string*> {"--to", &args.to}})
	{
		// An empty value means the default device, which may be absent now and come later, so
		// there is nothing to check.
		if (value->empty ())
			continue;
		// Compared by name before the lookup: when no such node runs yet, the user gets the real
		// reason and not \"no such node\".
		if (value == &args.mic && (*value == args.name || *value == args.name + ".effect"))
		{
			fail ("--mic '" + *value + "' is ombrel-duck's own: its monitor would duck the music for ever");
			return false;
		}
		// 0 serves as \"not found\"; global id 0 is the core, so no node can have it.
		const uint32_t id = graph.findNode (*value);
		if (id == 0)
		{
			fail (std::string (option) + " '" + *value + "': PipeWire has no such node (pw-cli ls Node lists them)");
			return false;
		}
		// Catches the sink given by its id, which the comparison of names above can't see.
		if (graph.nodes[id].name == args.name)
		{
			fail (std::string (option) + " '" + *value + "' is ombrel-duck's own sink" +
			      (value == &args.mic ? ": its monitor would duck the music for ever" : ""));
			return false;
		}
	}
	// The monitor of the speakers carries ombrel-duck's own output.
	if (!args.mic.empty ())
	{
		// The loop above has made sure that this node exists. Without --to the present default
		// sink is compared; when the default moves later, planLinks decides again at each
		// reconcile.
		const uint32_t mic = graph.findNode (args.mic);
		const uint32_t speakers = args.to.empty () ? graph.findNode (graph.defaultSink) : graph.findNode (args.to);
		if (mic == speakers && isSink (graph.nodes[mic]))
		{
			fail ("--mic '" + args.mic + "' is the monitor of the speakers ombrel-duck plays to: it would duck the music for ever");
			return false;
		}
	}
	// Our own nodes don't exist yet, so a match is someone else's. A name of digits alone, such as
	// \"42\", is left out, because the lookup also takes ids and could match an unrelated node.
	if (graph.findNode (args.name) != 0 && args.name.find_first_not_of ("0123456789") != std::string::npos)
	{
		fail ("a node named '" + args.name + "' is there already (another ombrel-duck? --name gives another name)");
		return false;
	}
	return true;
}

// Builds a complete engine away from the running one; null when the effect can't be made at this
// rate. With from given, its state is copied, so the new effect starts with the same settings.
std::unique_ptr<DuckClient::Engine> DuckClient::makeEngine (double rate, EmbeddedEffect* from)
{
	auto made = std::make_unique<Engine> ();
	made->effect.reset (EmbeddedEffect::create (rate, kMaxCycle));
	if (!made->effect)
		return nullptr;
	std::vector<char> state;
	if (from && componentState (from->component (), state))
		applyComponentState (made->effect->component (), state);
	// The state goes in before activation, so the effect starts processing with its settings in
	// place.
	made->effect->activate ();
	made->cycle = std::make_unique<DuckCycle> (*made->effect);
	made->rate = rate;
	return made;
}

bool DuckClient::createNodes ()
{
	// The effect at the graph's rate, with the settings of the one the command line set up.
	std::unique_ptr<Engine> ready = makeEngine (defaultRate, engine->effect.get ());
	if (!ready)
	{
		fail ("the effect cannot run at " + std::to_string (static_cast<int> (defaultRate)) + " Hz");
		return false;
	}
	// A plain move will do here, because no filter exists yet and so no data thread uses engine.
	// Later changes have to go the way followRate does.
	engine = std::move (ready);

	// The sink: a null sink in an adapter, so that applications get format conversion and
	// the desktop's volume; its monitor carries the music to the effect node. It lives as
	// long as this client (object.linger false), and yields the driver role to any device.
	pw_properties* sink = pw_properties_new (
	    "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, args.name.c_str (), PW_KEY_NODE_DESCRIPTION,
	    "Ombrel Ducker", PW_KEY_MEDIA_CLASS, "Audio/Sink", "audio.position", "[ FL FR ]", "audio.channels", "2",
	    PW_KEY_OBJECT_LINGER, "false", PW_KEY_PRIORITY_DRIVER, "1", "monitor.channel-volumes", "true",
	    "adapter.auto-port-config", "{ mode = dsp monitor = true position = preserve }", nullptr);
	sinkProxy = static_cast<pw_proxy*> (
	    pw_core_create_object (core, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &sink->dict, 0));
	// The sink's properties are only lent to the call and are freed here. The filter and its ports
	// below take ownership of theirs, so those must not be freed.
	pw_properties_free (sink);
	if (!sinkProxy)
	{
		fail ("cannot create the sink: " + std::string (std::strerror (errno)));
		return false;
	}
	pw_proxy_add_listener (sinkProxy, &hooks->sink, &kSinkEvents, this);

	// The effect node: every port on one node, so that the graph runs it once a cycle after
	// both the sink and the microphone have delivered, and before the speakers take it.
	const std::string effectName = args.name + ".effect";
	filter = pw_filter_new (core, effectName.c_str (),
	                        pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Filter",
	                                           PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_DESCRIPTION,
	                                           "Ombrel Ducker (effect)", PW_KEY_NODE_NAME, effectName.c_str (),
	                                           nullptr));
	if (!filter)
	{
		fail ("cannot create the effect node: " + std::string (std::strerror (errno)));
		return false;
	}
	pw_filter_add_listener (filter, &hooks->filter, &kFilterEvents, this);
	const char* const* names[3] = {kMusicPorts, kMicPorts, kOutPorts};
	const char* channels[2] = {"FL", "FR"};
	for (int group = 0; group < 3; ++group)
	{
		for (int c = 0; c < 2; ++c)
		{
			// The index is group * 2 + channel: music 0 and 1, microphone 2 and 3, output 4 and 5.
			// onProcess reads the ports by the same numbers, so both places change together.
			filterPorts[group * 2 + c] = pw_filter_add_port (
			    filter, group < 2 ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS,
			    sizeof (uint64_t),
			    pw_properties_new (PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
			                       names[group][c], PW_KEY_AUDIO_CHANNEL, channels[c], nullptr),
			    nullptr, 0);
		}
	}
	if (pw_filter_connect (filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0)
	{
		fail ("cannot connect the effect node");
		return false;
	}
	publishParams ();
	return true;
}

void DuckClient::publishParams ()
{
	// Twelve PropInfo and one Props: a few kilobytes at most.
	alignas (8) uint8_t buffer[16384];
	// One builder lays all the pods into the one buffer, and params points into it; the buffer has
	// to last until the update below is done.
	spa_pod_builder b = SPA_POD_BUILDER_INIT (buffer, sizeof buffer);
	const spa_pod* params[kNumParams + 1];
	Plugin& plugin = engine->effect->plugin ();
	for (int id = 0; id < kNumParams; ++id)
		params[id] = buildPropInfo (b, plugin, id);
	params[kNumParams] = buildProps (b, plugin);
	pw_filter_update_params (filter, nullptr, params, kNumParams + 1);
}

void DuckClient::onProps (const spa_pod* props)
{
	std::vector<ParamChange> changes;
	std::string error;
	// All changes are read before one is applied, so a set-param with a single bad entry leaves
	// every parameter as it was.
	if (!readProps (engine->effect->plugin (), props, changes, error))
	{
		// The caller's set-param has no reply: the error goes to the PipeWire core (its
		// log) and to standard error; nothing changes.
		pw_core_errorf (core, PW_ID_CORE, 0, -EINVAL, "%s.effect: %s", args.name.c_str (), error.c_str ());
		say ("set-param refused: " + error);
		publishParams (); // the Props as they stand, for a client that showed its own values
		return;
	}
	for (const ParamChange& change : changes)
		engine->effect->plugin ().setParamNormalized (static_cast<Steinberg::Vst::ParamID> (change.id),
		                                              change.normalized);
	if (!changes.empty ())
	{
		// Only marks the change; onTick writes the file. Publishing again lets all clients see the
		// values the effect now holds.
		settingsChanged = true;
		publishParams ();
	}
}

void DuckClient::setParam (int id, double normalized)
{
	if (id < 0 || id >= kNumParams)
		return;
	engine->effect->plugin ().setParamNormalized (static_cast<Steinberg::Vst::ParamID> (id), normalized);
	settingsChanged = true;
	publishParams ();
}

void DuckClient::saveSettings ()
{
	if (settingsFile.empty ())
		return;
	std::string error;
	if (!saveRememberedSettings (settingsFile, engine->effect->component (), error))
		say ("cannot remember the settings: " + error);
	// Cleared after a failed write as well, so a file that can't be written gives one message for
	// each batch of changes and not one a second.
	settingsChanged = false;
	lastSaveNs = monotonicNs ();
}

// Runs on the data thread once a graph cycle, so it must not block, allocate or print. What the
// main loop needs leaves through graphRate and the cycle's readings.
void DuckClient::onProcess (spa_io_position* position)
{
	const auto n = static_cast<uint32_t> (position->clock.duration);
	// The clock's rate is a fraction such as 1/48000, so the denominator is the rate in Hz.
	// Relaxed order is enough, as no other data hangs on this number.
	graphRate.store (position->clock.rate.denom, std::memory_order_relaxed);
	const float* music[2];
	const float* mic[2];
	float* out[2];
	for (int c = 0; c < 2; ++c)
	{
		music[c] = static_cast<const float*> (pw_filter_get_dsp_buffer (filterPorts[c], n));
		mic[c] = static_cast<const float*> (pw_filter_get_dsp_buffer (filterPorts[2 + c], n));
		out[c] = static_cast<float*> (pw_filter_get_dsp_buffer (filterPorts[4 + c], n));
	}
	engine->cycle->run (music, mic, out, n);
}

void DuckClient::destroyLink (std::pair<uint32_t, uint32_t> ports)
{
	const auto own = ownLinks.find (ports);
	if (own == ownLinks.end ())
		return;
	// Asks the server to remove the link itself; destroying our proxy then frees our end. As the
	// entry leaves ownLinks here, onGlobalRemoved doesn't destroy the proxy a second time when the
	// removal is announced.
	for (const auto& [id, link] : graph.links)
		if (link == ports)
			pw_registry_destroy (registry, id);
	pw_proxy_destroy (own->second);
	ownLinks.erase (own);
}

void DuckClient::report (const std::string& what, uint32_t before, uint32_t now, const std::string& option)
{
	// Speaks only when the device changes. At the start before is 0, so a device still missing
	// then is not reported as gone.
	if (before == now)
		return;
	std::string message;
	if (now == 0)
		message = what + " went away; waiting for " +
		          (option.empty () ? std::string ("it or the default to come back") : "'" + option + "' to come back");
	else
		message = what + ": " + graph.nodes[now].name;
	say (message);
}

void DuckClient::say (const std::string& message)
{
	// Wipes the status line before the message; meterShown stays set, and the next tick draws the
	// line again. The flush makes the wipe reach the terminal before the text on stderr.
	if (meterShown)
		std::fputs ("\r\033[K", stdout);
	std::fflush (stdout);
	std::fprintf (stderr, "ombrel-duck: %s\n", message.c_str ());
}

void DuckClient::scheduleReconcile ()
{
	// Events come in bursts (a node's ports, links and the node itself): the links are
	// worked out once the server has sent the whole burst.
	if (core && reconcileSeq < 0)
		reconcileSeq = pw_core_sync (core, PW_ID_CORE, 0);
}

void DuckClient::reconcile ()
{
	// Also holds while a window is attached to another ducker, and during shutdown, when the
	// filter is gone: in both cases no links may be made.
	if (!filter || sinkNode == 0)
		return;
	const uint32_t effectNode = pw_filter_get_node_id (filter);
	// The node has an id only once the server knows it, and has to be in the graph before its
	// ports can be planned. Its arrival in the registry schedules the next try.
	if (effectNode == SPA_ID_INVALID || !graph.nodes.count (effectNode))
		return;
	const LinkPlan plan = planLinks (graph, sinkNode, effectNode, args.mic, args.to);
	// Says it once for each refused monitor: the next reconcile finds the same name in lastRefused
	// and stays silent. Finding a microphone clears the name, so a later refusal is told again.
	if (plan.refusedMonitor != lastRefused && plan.mic == 0 && !plan.refusedMonitor.empty ())
		say (args.mic.empty () ? "no microphone: the default source is the monitor of " + plan.refusedMonitor +
		                             "; waiting for one"
		                       : "no microphone: '" + args.mic + "' is now the speakers it plays to; waiting");
	lastRefused = plan.mic == 0 ? plan.refusedMonitor : std::string ();
	report ("microphone", lastMic, plan.mic, args.mic);
	report ("speakers", lastSpeakers, plan.speakers, args.to);
	lastMic = plan.mic;
	lastSpeakers = plan.speakers;

	// Links no longer wanted (a default moved on) go first.
	std::vector<std::pair<uint32_t, uint32_t>> stale;
	// Collected first and destroyed afterwards, because destroyLink erases from ownLinks, which
	// this loop is walking.
	for (const auto& [ports, proxy] : ownLinks)
	{
		bool wanted = false;
		for (const auto& want : plan.links)
			wanted |= want == ports;
		if (!wanted)
			stale.push_back (ports);
	}
	for (const auto& ports : stale)
		destroyLink (ports);

	for (const auto& [out, in] : plan.links)
	{
		// ownLinks covers links we asked for that the registry hasn't announced yet; graph.linked
		// covers those someone else made, a session manager for instance. Without both tests a
		// second request for the same ports would go out.
		if (ownLinks.count ({out, in}) || graph.linked (out, in))
			continue;
		const std::string outPort = std::to_string (out), inPort = std::to_string (in);
		const std::string outNode = std::to_string (graph.ports[out].node);
		const std::string inNode = std::to_string (graph.ports[in].node);
		pw_properties* props = pw_properties_new (PW_KEY_LINK_OUTPUT_NODE, outNode.c_str (), PW_KEY_LINK_OUTPUT_PORT,
		                                          outPort.c_str (), PW_KEY_LINK_INPUT_NODE, inNode.c_str (),
		                                          PW_KEY_LINK_INPUT_PORT, inPort.c_str (), PW_KEY_OBJECT_LINGER,
		                                          "false", nullptr);
		auto* proxy = static_cast<pw_proxy*> (
		    pw_core_create_object (core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
		pw_properties_free (props);
		// A request that failed at once isn't recorded, so the next reconcile tries it again.
		if (proxy)
			ownLinks[{out, in}] = proxy;
	}
}

void DuckClient::followRate ()
{
	// The effect's time constants follow the graph's rate: a new effect with the same
	// settings is made here and swapped in on the data thread between two cycles.
	const uint32_t rate = graphRate.load (std::memory_order_relaxed);
	// 0 means that no cycle has run yet. With the engine at 48000 and the graph at 44100 the rest
	// runs once; after the swap the two are equal and later ticks return here.
	if (rate == 0 || static_cast<double> (rate) == engine->rate)
		return;
	std::unique_ptr<Engine> next = makeEngine (rate, engine->effect.get ());
	// The old engine goes on running, and the next tick tries again.
	if (!next)
		return;
	retired = std::move (next);
	pw_loop* dataLoop = pw_data_loop_get_loop (pw_context_get_data_loop (context));
	// The blocking flag (true) makes this wait until the swap has run on the data thread, where it
	// can't fall inside a cycle. The swap only exchanges pointers, so the audio isn't held up by
	// making or freeing an effect.
	pw_loop_invoke (
	    dataLoop,
	    [] (spa_loop*, bool, uint32_t, const void*, size_t, void* data) {
		    DuckClient& client = self (data);
		    client.engine.swap (client.retired);
		    return 0;
	    },
	    0, nullptr, 0, true, this);
	// retired now holds the old engine, which the data thread no longer uses; it is freed here on
	// the main loop.
	retired.reset ();
	if (meterShown)
		std::fputs ("\r\033[K", stdout);
	std::fflush (stdout);
	std::fprintf (stderr, "ombrel-duck: the graph runs at %u Hz\n", rate);
}

void DuckClient::onTick ()
{
	// Comes first, so that the readings below are taken from the engine that is now running.
	followRate ();
	// Changes are remembered at most once a second, here on the main loop.
	if (settingsChanged && monotonicNs () - lastSaveNs >= 1000000000u)
		saveSettings ();
	const DuckCycle::Readings r = engine->cycle->takeReadings ();
	publishReadouts (r);
	if (!args.meter)
		return;
	std::printf ("\rmic %s dBFS   ducking %s dB   out %s %s dBFS\033[K", db (r.micPeak).c_str (),
	             db (r.duckGain).c_str (), db (r.outPeakL).c_str (), db (r.outPeakR).c_str ());
	std::fflush (stdout);
	meterShown = true;
}

void DuckClient::publishReadouts (const DuckCycle::Readings& r)
{
	// For a second client (a window attached to this ducker): the effect node's properties,
	// linear values, refreshed by the tick while they change.
	char text[4][24];
	const float values[4] = {r.outPeakL, r.outPeakR, r.duckGain, r.micPeak};
	const std::string mic = microphone ();
	// The microphone and the four printed values form one string, compared as a whole with the
	// last one sent. Six significant digits hide smaller changes, and in silence nothing is sent.
	std::string all = mic;
	for (int i = 0; i < 4; ++i)
	{
		std::snprintf (text[i], sizeof text[i], "%.6g", static_cast<double> (values[i]));
		all += ' ';
		all += text[i];
	}
	if (!filter || all == publishedReadouts)
		return;
	publishedReadouts = all;
	const spa_dict_item items[] = {{kReadoutPeakL, text[0]},
	                               {kReadoutPeakR, text[1]},
	                               {kReadoutDuckGain, text[2]},
	                               {kReadoutMicPeak, text[3]},
	                               {kReadoutMicrophone, mic.c_str ()}};
	const spa_dict dict = SPA_DICT_INIT_ARRAY (items);
	pw_filter_update_properties (filter, nullptr, &dict);
}

std::string DuckClient::microphone () const
{
	const auto node = graph.nodes.find (lastMic);
	// Empty while no microphone is linked or when its node has already left the graph. Using find
	// avoids adding an empty node, as operator[] would.
	return lastMic != 0 && node != graph.nodes.end () ? node->second.description : std::string ();
}

void DuckClient::onSignal ()
{
	// roundtrip tests this flag, so a signal during start-up also ends the program, with status 0.
	stopping = true;
	pw_main_loop_quit (loop);
}

bool DuckClient::openWindow (DuckFaceLink& to)
{
	std::string error;
	window = DuckWindow::open (to, pw_main_loop_get_loop (loop), [this] {
		// Closed by the window manager: as SIGTERM, once the loop is back here.
		stopping = true;
		pw_main_loop_quit (loop);
	}, error);
	if (!window)
	{
		// fail () sets the error state as well, so callers only have to return 1.
		fail ("--window: " + error);
		return false;
	}
	return true;
}

int DuckClient::runAttached (uint32_t effectNode)
{
	auto* link = new AttachedLink (registry, effectNode);
	// faceLink owns the link; the plain pointer is kept for known (), which the DuckFaceLink
	// interface isn't asked for here.
	faceLink.reset (link);
	attachedNode = effectNode;
	// Lets the node's info and Props arrive before they are judged below. No nodes, timer or
	// settings file are touched on this path, so ending it changes nothing in the other ducker.
	if (!roundtrip () || !roundtrip ())
		return failed ? 1 : 0;
	if (!link->known ())
	{
		fail ("'" + args.name + ".effect' runs but offers no Props (an older ombrel-duck?)");
		return 1;
	}
	if (!openWindow (*link))
		return 1;
	say ("the face of the running '" + args.name + "'; closing the window leaves it running");
	pw_main_loop_run (loop);
	window.reset ();
	return failed ? 1 : 0;
}

int DuckClient::run ()
{
	// The first round trip brings the globals and binds the metadata object; the second brings
	// that object's default sink and source, which checkTargets compares.
	if (!connect () || !roundtrip () || !roundtrip ())
		return failed ? 1 : 0; // a signal while starting ends it as well
	if (args.window)
	{
		// A ducker of this name runs already: its face, not a second ducker.
		const uint32_t running = graph.findNode (args.name + ".effect");
		if (running != 0)
			return runAttached (running);
		faceLink = std::make_unique<InProcessLink> (*this);
		if (!openWindow (*faceLink))
			return 1;
	}
	// The check has to come before the nodes are made, or it would find our own sink under
	// args.name. The round trip then lets the sink's id and the new ports arrive for the first
	// reconcile.
	if (!checkTargets () || !createNodes () || !roundtrip ())
		return failed ? 1 : 0;
	pw_loop* l = pw_main_loop_get_loop (loop);
	ticker = pw_loop_add_timer (l, [] (void* data, uint64_t) { self (data).onTick (); }, this);
	// Ten ticks a second, the first after 100 ms; false makes the time relative.
	timespec period {0, 100 * 1000 * 1000};
	pw_loop_update_timer (l, ticker, &period, &period, false);
	reconcile ();
	// What the command line set becomes the remembered settings.
	saveSettings ();

	pw_main_loop_run (loop);
	if (meterShown)
		std::fputs ("\n", stdout);
	window.reset ();
	// Takes in changes made since the last save, which the once-a-second limit in onTick may have
	// held back.
	saveSettings ();
	// After an error the orderly removal below is skipped, since the connection may be gone; the
	// destructor frees what is left.
	if (failed)
		return 1;
	stopping = false; // the last round trip below runs to its end

	// Our nodes and links go before the connection closes, so that they are gone when the
	// program has ended.
	pw_filter_destroy (filter);
	// The removals below raise events and the timer still runs during the last round trip. The
	// null filter makes reconcile and publishReadouts return early, and keeps the destructor from
	// destroying it again.
	filter = nullptr;
	for (auto& [ports, proxy] : ownLinks)
		pw_proxy_destroy (proxy);
	ownLinks.clear ();
	// The server is asked to remove the sink by its id; the round trip after it waits until the
	// request has been handled.
	if (sinkNode != 0)
		pw_registry_destroy (registry, sinkNode);
	roundtrip ();
	return 0;
}

} // namespace Ombrel
