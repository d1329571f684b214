// SPDX-License-Identifier: GPL-3.0-or-later
// A small in-process stand-in for a VST 3 host: parameter change queues, streams,
// a component handler that records edits, and process data with owned buffers.
#pragma once

#include "public.sdk/source/common/memorystream.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <string>
#include <utility>
#include <vector>

namespace OmbrelTest {

using namespace Steinberg;
using namespace Steinberg::Vst;

/** Implements queryInterface/addRef/release for a stack-owned test object. */
#define OMBREL_TEST_UNKNOWN(Interface)                                                  \
	tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override               \
	{                                                                                     \
		if (FUnknownPrivate::iidEqual (iid, Interface::iid) ||                            \
		    FUnknownPrivate::iidEqual (iid, FUnknown::iid))                               \
		{                                                                                 \
			*obj = static_cast<Interface*> (this);                                        \
			return kResultOk;                                                             \
		}                                                                                 \
		*obj = nullptr;                                                                   \
		return kNoInterface;                                                              \
	}                                                                                     \
	uint32 PLUGIN_API addRef () override { return 1; }                                    \
	uint32 PLUGIN_API release () override { return 1; }

/** One parameter's queue of points in a block. */
class ParamQueue : public IParamValueQueue
{
public:
	explicit ParamQueue (ParamID id) : id (id) {}
	void add (int32 offset, ParamValue value) { points.emplace_back (offset, value); }

	ParamID PLUGIN_API getParameterId () override { return id; }
	int32 PLUGIN_API getPointCount () override { return static_cast<int32> (points.size ()); }
	tresult PLUGIN_API getPoint (int32 index, int32& offset, ParamValue& value) override;
	tresult PLUGIN_API addPoint (int32 offset, ParamValue value, int32& index) override;
	OMBREL_TEST_UNKNOWN (IParamValueQueue)

	ParamID id;
	std::vector<std::pair<int32, ParamValue>> points;
};

/** The parameter changes of one block. */
class ParamChanges : public IParameterChanges
{
public:
	/** Adds a queue for id with one point per value (at offsets 0, 1, 2, ...). */
	ParamQueue& set (ParamID id, std::vector<ParamValue> values);
	void clear () { queues.clear (); }

	int32 PLUGIN_API getParameterCount () override { return static_cast<int32> (queues.size ()); }
	IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
	IParamValueQueue* PLUGIN_API addParameterData (const ParamID& id, int32& index) override;
	OMBREL_TEST_UNKNOWN (IParameterChanges)

	std::vector<ParamQueue> queues;
};

/** A stream that takes at most `capacity` bytes and then refuses the rest. */
class LimitedStream : public IBStream
{
public:
	explicit LimitedStream (int64 capacity) : capacity (capacity) {}

	tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
	tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
	tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
	tresult PLUGIN_API tell (int64* pos) override;
	OMBREL_TEST_UNKNOWN (IBStream)

	int64 capacity;
	std::vector<unsigned char> bytes;
};

/** Records every edit notification in order. */
class RecordingHandler : public IComponentHandler
{
public:
	struct Call
	{
		char kind; // 'b' beginEdit, 'p' performEdit, 'e' endEdit
		ParamID id;
		ParamValue value;
		bool operator== (const Call& o) const
		{
			return kind == o.kind && id == o.id && (kind != 'p' || value == o.value);
		}
	};

	tresult PLUGIN_API beginEdit (ParamID id) override;
	tresult PLUGIN_API performEdit (ParamID id, ParamValue value) override;
	tresult PLUGIN_API endEdit (ParamID id) override;
	tresult PLUGIN_API restartComponent (int32 flags) override;
	OMBREL_TEST_UNKNOWN (IComponentHandler)

	/** The calls as text, e.g. "b0 p0=0.5 e0", for readable failures. */
	std::string trace () const;

	std::vector<Call> calls;
	int restarts {0};
};

/** A host string as 8-bit text (units above 0x7F kept as their low byte). */
std::string narrow (const TChar* s);

/** Switches the process to a comma-decimal locale while it lives, as some hosts do. */
class CommaDecimalLocale
{
public:
	CommaDecimalLocale ();
	~CommaDecimalLocale ();
	CommaDecimalLocale (const CommaDecimalLocale&) = delete;
	CommaDecimalLocale& operator= (const CommaDecimalLocale&) = delete;

	/** The locale in force, or null when none is installed (the process locale is unchanged). */
	const char* name = nullptr;

private:
	std::string previous;
};

/** A memory stream holding the given bytes, positioned at the start. */
IPtr<MemoryStream> streamOf (const std::vector<unsigned char>& bytes);
/** The bytes a memory stream holds. */
std::vector<unsigned char> bytesOf (MemoryStream& stream);

/**
 * Process data for one main bus (1 or 2 channels in and out) and an optional sidechain,
 * with owned buffers of the chosen sample size.
 */
class Block
{
public:
	Block (int numSamples, int channels, bool is64, int sideChannels = 0);

	ProcessData data {};
	ParamChanges changes;

	/** Sample i of input, output or sidechain channel c, as a double. */
	double in (int c, int i) const;
	double out (int c, int i) const;
	void setIn (int c, int i, double v);
	void setSide (int c, int i, double v);
	/** Fills every input channel with value v (and the sidechain with s). */
	void fillIn (double v);
	void fillSide (double s);

	/** Makes the output buffers the input buffers (in-place processing). */
	void makeInPlace ();

	int numSamples;
	int channels;
	bool is64;
	int sideChannels;

private:
	void bind ();

	std::vector<std::vector<float>> in32, out32, side32;
	std::vector<std::vector<double>> in64, out64, side64;
	std::vector<float*> inPtr32, outPtr32, sidePtr32;
	std::vector<double*> inPtr64, outPtr64, sidePtr64;
	AudioBusBuffers busIn[2] {};
	AudioBusBuffers busOut {};
};

} // namespace OmbrelTest

namespace Ombrel {
class Plugin;
}

namespace OmbrelTest {

/** A host context that names its host through IHostApplication, as hosts do, and offers
    nothing else. */
class HostApplication : public IHostApplication
{
public:
	explicit HostApplication (std::u16string name) : name (std::move (name)) {}
	tresult PLUGIN_API getName (String128 out) override;
	tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
	{
		*obj = nullptr;
		return kNotImplemented;
	}
	OMBREL_TEST_UNKNOWN (IHostApplication)

	std::u16string name; // cut at 127 units, as a String128 holds
};

/**
 * A Plugin set up as a host sets it up: initialized, processing set up at sampleRate with
 * the given sample size, activated. Terminated and released when the holder goes.
 */
struct PluginHolder
{
	/** context: what initialize gets (null, as hosts that offer no host context). */
	explicit PluginHolder (double sampleRate = 48000.0, bool is64 = false, FUnknown* context = nullptr);
	~PluginHolder ();
	PluginHolder (const PluginHolder&) = delete;
	PluginHolder& operator= (const PluginHolder&) = delete;

	Ombrel::Plugin* operator-> () const { return plugin; }
	Ombrel::Plugin& operator* () const { return *plugin; }

	Ombrel::Plugin* plugin;
};

} // namespace OmbrelTest
