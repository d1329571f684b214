// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the fuzz targets: a reader that turns the fuzzer's bytes into decisions, and
// the check that stops the run when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace OmbrelFuzz {

/** Aborts with a message: libFuzzer keeps the input, the corpus replay fails. */
[[noreturn]] inline void fail (const char* file, int line, const char* what)
{
	std::fprintf (stderr, "%s:%d: check failed: %s\n", file, line, what);
	std::abort ();
}

#define OMBREL_FUZZ_CHECK(condition)                                    \
	do                                                                  \
	{                                                                   \
		if (!(condition))                                               \
			::OmbrelFuzz::fail (__FILE__, __LINE__, #condition);        \
	} while (0)

/** Reads decisions from the input; once it is used up every read gives zero. */
class Bytes
{
public:
	Bytes (const uint8_t* data, size_t size) : data (data), size (size) {}

	bool empty () const { return pos >= size; }
	size_t left () const { return size - pos; }

	uint8_t u8 () { return pos < size ? data[pos++] : 0; }
	uint16_t u16 () { return static_cast<uint16_t> (u8 () | (u8 () << 8)); }
	uint32_t u32 () { return static_cast<uint32_t> (u16 ()) | (static_cast<uint32_t> (u16 ()) << 16); }
	bool flag () { return (u8 () & 1) != 0; }

	/** Any bit pattern: NaN, infinities and subnormals included. */
	double rawDouble ()
	{
		uint64_t bits = static_cast<uint64_t> (u32 ()) | (static_cast<uint64_t> (u32 ()) << 32);
		double v;
		std::memcpy (&v, &bits, sizeof v);
		return v;
	}

	/** A value for a place where special values matter: mostly from a table of them. */
	double interesting ()
	{
		static const double kTable[] = {
		    0.0, -0.0, 1.0, -1.0, 0.5, 0.25, 1e-310, -1e-310, 1e-40, 4.9e-324, 1e-20,
		    1e30, -1e30, 1e31, 1e300, -1e300, std::numeric_limits<double>::max (),
		    std::numeric_limits<float>::max (), std::numeric_limits<double>::infinity (),
		    -std::numeric_limits<double>::infinity (), std::numeric_limits<double>::quiet_NaN (),
		    2.0, -0.2, 1.5, 5.0 / 6, 0.75, 0.999999, 1e-9,
		};
		constexpr unsigned kCount = sizeof (kTable) / sizeof (kTable[0]);
		const uint8_t pick = u8 ();
		if (pick < 3 * kCount)
			return kTable[pick % kCount];
		if (pick < 240)
			return (pick - 3 * kCount) / double (239 - 3 * kCount); // spread over [0, 1]
		return rawDouble ();
	}

private:
	const uint8_t* data;
	size_t size;
	size_t pos = 0;
};

} // namespace OmbrelFuzz
