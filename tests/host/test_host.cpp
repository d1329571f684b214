// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/test_host.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <sstream>

namespace OmbrelTest {

tresult PLUGIN_API ParamQueue::getPoint (int32 index, int32& offset, ParamValue& value)
{
	// An index outside the queue is refused before anything is written, so offset and value keep
	// what the caller had in them.
	if (index < 0 || index >= getPointCount ())
		return kResultFalse;
	offset = points[static_cast<size_t> (index)].first;
	value = points[static_cast<size_t> (index)].second;
	return kResultOk;
}

tresult PLUGIN_API ParamQueue::addPoint (int32 offset, ParamValue value, int32& index)
{
	// Read before the add, the count is the index the new point gets: 0 for the first, 1 for the
	// second.
	index = getPointCount ();
	add (offset, value);
	return kResultOk;
}

// Puts one value on each sample from offset 0: {0.2, 0.8} becomes 0.2 at sample 0 and 0.8 at
// sample 1. An empty list gives a queue without points, which the caller can fill through the
// returned reference with offsets of its own. An ID used before gets a second queue, not a merged
// one.
ParamQueue& ParamChanges::set (ParamID id, std::vector<ParamValue> values)
{
	queues.emplace_back (id);
	int32 offset = 0;
	for (ParamValue v : values)
		queues.back ().add (offset++, v);
	return queues.back ();
}

IParamValueQueue* PLUGIN_API ParamChanges::getParameterData (int32 index)
{
	if (index < 0 || index >= getParameterCount ())
		return nullptr;
	return &queues[static_cast<size_t> (index)];
}

IParamValueQueue* PLUGIN_API ParamChanges::addParameterData (const ParamID& id, int32& index)
{
	// As in addPoint, the count before the insertion is the new queue's index.
	index = getParameterCount ();
	queues.emplace_back (id);
	return &queues.back ();
}

tresult PLUGIN_API LimitedStream::read (void*, int32, int32* numBytesRead)
{
	if (numBytesRead)
		*numBytesRead = 0;
	return kResultFalse;
}

// Takes as much as fits and reports failure on a short write. With capacity 10 and 8 bytes held, a
// write of 4 stores 2, reports 2 and returns kResultFalse. A negative numBytes is clamped to 0
// bytes and fails as well.
tresult PLUGIN_API LimitedStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
	const int64 room = capacity - static_cast<int64> (bytes.size ());
	const int32 taken = static_cast<int32> (std::max<int64> (0, std::min<int64> (room, numBytes)));
	const auto* p = static_cast<const unsigned char*> (buffer);
	bytes.insert (bytes.end (), p, p + taken);
	if (numBytesWritten)
		*numBytesWritten = taken;
	return taken == numBytes ? kResultOk : kResultFalse;
}

tresult PLUGIN_API LimitedStream::seek (int64, int32, int64*) { return kResultFalse; }

// Writes only append and seek is refused, so the position is always the number of bytes held.
tresult PLUGIN_API LimitedStream::tell (int64* pos)
{
	if (pos)
		*pos = static_cast<int64> (bytes.size ());
	return kResultOk;
}

tresult PLUGIN_API RecordingHandler::beginEdit (ParamID id)
{
	// The 0 is a filler: trace prints a value for 'p' calls only.
	calls.push_back ({'b', id, 0});
	return kResultOk;
}

tresult PLUGIN_API RecordingHandler::performEdit (ParamID id, ParamValue value)
{
	calls.push_back ({'p', id, value});
	return kResultOk;
}

tresult PLUGIN_API RecordingHandler::endEdit (ParamID id)
{
	calls.push_back ({'e', id, 0});
	return kResultOk;
}

tresult PLUGIN_API RecordingHandler::restartComponent (int32)
{
	++restarts;
	return kResultOk;
}

std::string RecordingHandler::trace () const
{
	std::ostringstream out;
	for (const Call& c : calls)
	{
		if (out.tellp () > 0)
			out << ' ';
		out << c.kind << c.id;
		if (c.kind == 'p')
			out << '=' << c.value;
	}
	return out.str ();
}

// Keeps the low byte of each UTF-16 unit, so only ASCII text comes through unchanged. The text
// must end in a zero unit.
std::string narrow (const TChar* s)
{
	std::string out;
	for (; *s; ++s)
		out += static_cast<char> (*s);
	return out;
}

// setlocale with a null name only queries. Its answer is copied at once, because later setlocale
// calls may overwrite the returned string.
CommaDecimalLocale::CommaDecimalLocale () : previous (std::setlocale (LC_ALL, nullptr))
{
	// Locale names differ between systems, so the first one installed wins. A failed attempt
	// changes nothing; if all fail, the locale stays as it was and name is not assigned.
	for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE",
	                              "German_Germany.1252", "German"})
		if (std::setlocale (LC_ALL, candidate))
		{
			name = candidate;
			return;
		}
}

CommaDecimalLocale::~CommaDecimalLocale ()
{
	std::setlocale (LC_ALL, previous.c_str ());
}

IPtr<MemoryStream> streamOf (const std::vector<unsigned char>& bytes)
{
	auto stream = owned (new MemoryStream ());
	int32 written = 0;
	if (!bytes.empty ())
		stream->write (const_cast<unsigned char*> (bytes.data ()), static_cast<int32> (bytes.size ()),
		               &written);
	// Writing leaves the position at the end; without the rewind a reader such as setState would
	// find no bytes.
	stream->seek (0, IBStream::kIBSeekSet, nullptr);
	return stream;
}

// Copies the whole content, wherever the stream's position stands.
std::vector<unsigned char> bytesOf (MemoryStream& stream)
{
	const auto* p = reinterpret_cast<const unsigned char*> (stream.getData ());
	return std::vector<unsigned char> (p, p + stream.getSize ());
}

// Allocates both sample formats whatever is64 says, since setIn and setSide write to both. Zero
// samples are allowed and give empty channels.
Block::Block (int numSamples_, int channels_, bool is64_, int sideChannels_)
: numSamples (numSamples_), channels (channels_), is64 (is64_), sideChannels (sideChannels_)
{
	const auto n = static_cast<size_t> (numSamples);
	in32.assign (static_cast<size_t> (channels), std::vector<float> (n, 0.0f));
	out32 = in32;
	side32.assign (static_cast<size_t> (sideChannels), std::vector<float> (n, 0.0f));
	in64.assign (static_cast<size_t> (channels), std::vector<double> (n, 0.0));
	out64 = in64;
	side64.assign (static_cast<size_t> (sideChannels), std::vector<double> (n, 0.0));
	bind ();
}

// Rebuilds all pointers into the sample vectors, so it must run again if one of them is
// reallocated. It also undoes makeInPlace.
void Block::bind ()
{
	inPtr32.clear ();
	outPtr32.clear ();
	sidePtr32.clear ();
	inPtr64.clear ();
	outPtr64.clear ();
	sidePtr64.clear ();
	for (int c = 0; c < channels; ++c)
	{
		inPtr32.push_back (in32[static_cast<size_t> (c)].data ());
		outPtr32.push_back (out32[static_cast<size_t> (c)].data ());
		inPtr64.push_back (in64[static_cast<size_t> (c)].data ());
		outPtr64.push_back (out64[static_cast<size_t> (c)].data ());
	}
	for (int c = 0; c < sideChannels; ++c)
	{
		sidePtr32.push_back (side32[static_cast<size_t> (c)].data ());
		sidePtr64.push_back (side64[static_cast<size_t> (c)].data ());
	}
	busIn[0].numChannels = channels;
	busIn[0].channelBuffers32 = inPtr32.data ();
	busOut.numChannels = channels;
	busOut.channelBuffers32 = outPtr32.data ();
	busIn[1].numChannels = sideChannels;
	busIn[1].channelBuffers32 = sideChannels ? sidePtr32.data () : nullptr;
	// The 32-bit and 64-bit pointers share storage, so this assignment must come after the 32-bit
	// one to win.
	if (is64)
	{
		busIn[0].channelBuffers64 = inPtr64.data ();
		busOut.channelBuffers64 = outPtr64.data ();
		busIn[1].channelBuffers64 = sideChannels ? sidePtr64.data () : nullptr;
	}
	data.processMode = kRealtime;
	data.symbolicSampleSize = is64 ? kSample64 : kSample32;
	data.numSamples = numSamples;
	// Without side channels the block presents a single input bus, not an empty second one.
	data.numInputs = sideChannels ? 2 : 1;
	data.numOutputs = 1;
	data.inputs = busIn;
	data.outputs = &busOut;
	data.inputParameterChanges = &changes;
}

double Block::in (int c, int i) const
{
	return is64 ? in64[static_cast<size_t> (c)][static_cast<size_t> (i)]
	            : in32[static_cast<size_t> (c)][static_cast<size_t> (i)];
}

double Block::out (int c, int i) const
{
	// Reads through the bus rather than from out32 or out64, so that after makeInPlace it finds
	// the results in the input buffers.
	return is64 ? busOut.channelBuffers64[c][i] : busOut.channelBuffers32[c][i];
}

void Block::setIn (int c, int i, double v)
{
	in64[static_cast<size_t> (c)][static_cast<size_t> (i)] = v;
	in32[static_cast<size_t> (c)][static_cast<size_t> (i)] = static_cast<float> (v);
}

void Block::setSide (int c, int i, double v)
{
	side64[static_cast<size_t> (c)][static_cast<size_t> (i)] = v;
	side32[static_cast<size_t> (c)][static_cast<size_t> (i)] = static_cast<float> (v);
}

void Block::fillIn (double v)
{
	for (int c = 0; c < channels; ++c)
		for (int i = 0; i < numSamples; ++i)
			setIn (c, i, v);
}

void Block::fillSide (double s)
{
	for (int c = 0; c < sideChannels; ++c)
		for (int i = 0; i < numSamples; ++i)
			setSide (c, i, s);
}

// Processing then overwrites the input: in and out read the same samples afterwards, so a test
// that compares them must keep its own copy of the input.
void Block::makeInPlace ()
{
	// The two buffer pointers share one union member.
	if (is64)
		busOut.channelBuffers64 = inPtr64.data ();
	else
		busOut.channelBuffers32 = inPtr32.data ();
}

} // namespace OmbrelTest

#include "plugin.h"

namespace OmbrelTest {

tresult PLUGIN_API HostApplication::getName (String128 out)
{
	// String128 holds 128 units; stopping at 127 leaves room for the terminator.
	const size_t length = std::min<size_t> (name.size (), 127);
	for (size_t i = 0; i < length; ++i)
		out[i] = static_cast<TChar> (name[i]);
	out[length] = 0;
	return kResultOk;
}

// Follows the VST 3 life cycle: initialize, then the set-up while still inactive, then activation.
// Blocks may hold up to 4096 samples.
PluginHolder::PluginHolder (double sampleRate, bool is64, FUnknown* context) : plugin (new Ombrel::Plugin ())
{
	plugin->initialize (context);
	ProcessSetup setup {kRealtime, is64 ? kSample64 : kSample32, 4096, sampleRate};
	plugin->setupProcessing (setup);
	plugin->setActive (true);
}

PluginHolder::~PluginHolder ()
{
	// Undoes the constructor's steps in reverse. The effect is reference-counted, so release gives
	// up the reference that new created, in place of a delete.
	plugin->setActive (false);
	plugin->terminate ();
	plugin->release ();
}

} // namespace OmbrelTest
