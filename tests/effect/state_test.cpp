// SPDX-License-Identifier: GPL-3.0-or-later
// The processor state record: what getState writes and what setState accepts.
#include "host/test_host.h"

#include "plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace OmbrelTest;
using Ombrel::Plugin;

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the eight bytes as they lie in memory, with no padding, so calls in sequence build up a
// record.
void putDouble (Bytes& b, double v)
{
	unsigned char raw[8];
	std::memcpy (raw, &v, 8); // the test machines are little-endian, as the record is
	b.insert (b.end (), raw, raw + 8);
}

void putInt (Bytes& b, int32_t v)
{
	unsigned char raw[4];
	std::memcpy (raw, &v, 4);
	b.insert (b.end (), raw, raw + 4);
}

// Layout: an 8-byte marker, a 4-byte count, then 8 bytes per value. The count is written as given
// and need not match the number of values, which lets a test build records that contradict
// themselves.
Bytes record (double marker, int32_t count, const std::vector<double>& values)
{
	Bytes b;
	putDouble (b, marker);
	putInt (b, count);
	for (double v : values)
		putDouble (b, v);
	return b;
}

// Takes its own copy, so the caller's record stays whole; used to end a record in mid-field.
Bytes cut (Bytes b, size_t size)
{
	b.resize (size);
	return b;
}

tresult load (Plugin& plugin, const Bytes& bytes)
{
	auto stream = streamOf (bytes);
	return plugin.setState (stream);
}

/** Puts every parameter on a distinctive value first, so that untouched slots show. */
void setMarkers (Plugin& plugin)
{
	// Slot i gets 0.01 * (i + 1), from 0.01 for slot 0 to 0.12 for slot 11.
	for (int i = 0; i < 12; ++i)
		plugin.setParamNormalized (static_cast<ParamID> (i), 0.01 * (i + 1));
}

} // namespace

TEST (GetState, WritesTheCurrentRecord)
{
	PluginHolder plugin;
	setMarkers (*plugin);
	auto stream = owned (new MemoryStream ());
	ASSERT_EQ (plugin->getState (stream), kResultOk);
	const Bytes bytes = bytesOf (*stream);
	// 8 bytes of marker, 4 of count and 12 values of 8 bytes: 8 + 4 + 96 = 108.
	ASSERT_EQ (bytes.size (), 108u);
	// The marker -2.0 has only its top byte set, 0xC0, which comes last in little-endian order;
	// the count 12 follows as 0x0C.
	const Bytes head = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x0C, 0, 0, 0};
	EXPECT_EQ (Bytes (bytes.begin (), bytes.begin () + 12), head);
	for (int i = 0; i < 12; ++i)
	{
		double v;
		std::memcpy (&v, bytes.data () + 12 + 8 * i, 8);
		EXPECT_EQ (v, 0.01 * (i + 1));
	}
}

TEST (GetState, ReportsAStreamThatRefusesBytes)
{
	PluginHolder plugin;
	// The limits fall at the very start, one byte short of the marker, one short of the count,
	// inside the fifth value (bytes 44 to 51) and one short of the whole record.
	for (int64 capacity : {0, 7, 11, 50, 107})
	{
		LimitedStream stream (capacity);
		EXPECT_EQ (plugin->getState (&stream), kResultFalse) << capacity;
	}
	LimitedStream enough (108);
	EXPECT_EQ (plugin->getState (&enough), kResultOk);
}

TEST (SetState, RoundTripRestoresEveryValueBitForBit)
{
	PluginHolder source, target;
	// Both ends of the range, fractions with no exact binary form and the tiny 1e-17, so rounding
	// or a detour through float would show.
	const double values[12] = {0.123456789012345, 1, 0.3333333333333333, 0, 1, 0, 1, 1, 0.999, 0.25, 1e-17, 0.7};
	for (int i = 0; i < 12; ++i)
		source->setParamNormalized (static_cast<ParamID> (i), values[i]);
	auto stream = owned (new MemoryStream ());
	ASSERT_EQ (source->getState (stream), kResultOk);
	stream->seek (0, IBStream::kIBSeekSet, nullptr);
	ASSERT_EQ (target->setState (stream), kResultOk);
	for (int i = 0; i < 12; ++i)
	{
		EXPECT_EQ (target->paramValues[i].load (), values[i]) << i;
		// The value is checked in both places it can be read, the processor's atomics and the
		// parameter the host sees.
		EXPECT_EQ (target->getParamNormalized (static_cast<ParamID> (i)), values[i]) << i;
	}
}

TEST (SetState, CurrentFormatVariants)
{
	struct Case
	{
		const char* name;
		Bytes bytes;
		tresult result;
		int changed; // slots 0..changed-1 take 0.5 + i/100; the rest keep their markers
	};
	std::vector<double> many;
	for (int i = 0; i < 20; ++i)
		many.push_back (0.5 + i / 100.0);
	auto first = [&] (int n) { return std::vector<double> (many.begin (), many.begin () + n); };
	// Refusal comes only when the stream ends before the 12 bytes of marker and count are
	// complete. Once they are there, a short list of values is accepted and fills the slots it
	// reaches, so 5 values under a count of 12 change slots 0 to 4.
	const Case cases[] = {
	    {"empty stream", {}, kResultFalse, 0},
	    {"marker alone", cut (record (-2.0, 12, first (12)), 8), kResultFalse, 0},
	    {"count cut short", cut (record (-2.0, 12, first (12)), 10), kResultFalse, 0},
	    {"first value cut short", cut (record (-2.0, 12, first (12)), 5), kResultFalse, 0},
	    {"other marker, count 3", record (-1.0, 3, first (3)), kResultOk, 3},
	    {"NaN marker", record (std::nan (""), 2, first (2)), kResultOk, 2},
	    {"fewer values than the count", record (-2.0, 12, first (5)), kResultOk, 5},
	    {"more values than parameters", record (-2.0, 20, first (20)), kResultOk, 12},
	    {"count 0", record (-2.0, 0, first (4)), kResultOk, 0},
	    {"negative count", record (-2.0, -5, first (4)), kResultOk, 0},
	};
	for (const Case& c : cases)
	{
		// A new plugin for each case, so no slot can keep a value from the case before.
		PluginHolder plugin;
		setMarkers (*plugin);
		EXPECT_EQ (load (*plugin, c.bytes), c.result) << c.name;
		for (int i = 0; i < 12; ++i)
		{
			const double want = i < c.changed ? 0.5 + i / 100.0 : 0.01 * (i + 1);
			EXPECT_EQ (plugin->paramValues[i].load (), want) << c.name << " slot " << i;
			EXPECT_EQ (plugin->getParamNormalized (static_cast<ParamID> (i)), want) << c.name << " slot " << i;
		}
	}
}

TEST (SetState, ValuesAreClampedAndNaNKeepsTheSlot)
{
	PluginHolder plugin;
	setMarkers (*plugin);
	// Slot 2 receives NaN and keeps its marker 0.03, while the value after it still lands in slot
	// 3: a skipped value does not shift the rest.
	ASSERT_EQ (load (*plugin, record (-2.0, 4, {1.5, -0.2, std::nan (""), 0.4})), kResultOk);
	EXPECT_EQ (plugin->paramValues[0].load (), 1.0);
	EXPECT_EQ (plugin->paramValues[1].load (), 0.0);
	EXPECT_EQ (plugin->paramValues[2].load (), 0.03);
	EXPECT_EQ (plugin->paramValues[3].load (), 0.4);
}

// A legacy record opens with the gain itself where the current one has its marker. The cases here
// and above fit a test of first value >= 0: -0.0 passes and is legacy, NaN fails and is current.
TEST (SetState, LegacyRecords)
{
	struct Case
	{
		const char* name;
		Bytes bytes;
		double gain;
		double bypass;
	};
	Bytes withFlag, withoutFlag, tooLoud, negativeZero;
	putDouble (withFlag, 0.5);
	putInt (withFlag, 1);
	putDouble (withoutFlag, 0.75);
	putDouble (tooLoud, 1.3);
	putInt (tooLoud, 0);
	putDouble (negativeZero, -0.0);
	// Any flag other than zero means bypass, so 7 loads as 1.0.
	putInt (negativeZero, 7);
	const Case cases[] = {
	    {"gain and bypass", withFlag, 0.5, 1.0},
	    {"no bypass flag", withoutFlag, 0.75, 0.0},
	    // A legacy gain above the top is clamped: processor and host must agree on it.
	    {"gain above the top", tooLoud, 1.0, 0.0},
	    {"negative zero is legacy", negativeZero, 0.0, 1.0},
	};
	for (const Case& c : cases)
	{
		PluginHolder plugin;
		setMarkers (*plugin);
		ASSERT_EQ (load (*plugin, c.bytes), kResultOk) << c.name;
		EXPECT_EQ (plugin->paramValues[0].load (), c.gain) << c.name;
		EXPECT_EQ (plugin->paramValues[1].load (), c.bypass) << c.name;
		// The slots a legacy record does not hold go to their defaults; the markers set beforehand
		// would show if they were left alone.
		for (int i = 2; i < 12; ++i)
			EXPECT_EQ (plugin->paramValues[i].load (), Ombrel::kDefaultValues[i]) << c.name << " " << i;
		for (int i = 0; i < 12; ++i)
			EXPECT_EQ (plugin->getParamNormalized (static_cast<ParamID> (i)), plugin->paramValues[i].load ());
	}
}

TEST (SetState, HostIsNotNotified)
{
	PluginHolder plugin;
	RecordingHandler handler;
	plugin->setComponentHandler (&handler);
	ASSERT_EQ (load (*plugin, record (-2.0, 12, std::vector<double> (12, 0.2))), kResultOk);
	EXPECT_TRUE (handler.calls.empty ());
	EXPECT_EQ (handler.restarts, 0);
	// The handler is declared after the plugin and so destroyed before it; detaching it keeps the
	// plugin from holding a dead pointer.
	plugin->setComponentHandler (nullptr);
}

TEST (SetState, NullStreamIsRefused)
{
	PluginHolder plugin;
	// Only success is ruled out, so the particular error code is left open.
	EXPECT_NE (plugin->setState (nullptr), kResultOk);
	EXPECT_NE (plugin->getState (nullptr), kResultOk);
}
