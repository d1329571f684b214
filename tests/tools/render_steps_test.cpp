// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of ombrel-render's output, each on its own: dither, loudness (against the
// EBU test signals' known readings), the gain of --loudness, resampling, the voice mixed in
// and the output types.
#include "dither.h"
#include "loudness_meter.h"
#include "mixer.h"
#include "output_format.h"
#include "resampler.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

using namespace Ombrel;

namespace {

// The tests' signals default to this rate. At 48 kHz a 1 kHz tone repeats every 48 samples and 12
// kHz is exactly a quarter of the rate, which the spectrum and true-peak checks below depend on.
constexpr int kRate = 48000;

/** The error of 16-bit integers against the source, in steps: its mean (DC) and the power
    of its strongest harmonic of the 1 kHz tone over the mean power of a DFT bin. */
struct ErrorSpectrum
{
	double dcSteps = 0;
	// 0 dB means the harmonic is no stronger than an average bin, as in plain noise; an error that
	// follows the signal stands well above that.
	double worstHarmonicOverFloorDb = 0;
	int worstHarmonicHz = 0;
};

// Takes exactly kRate samples, since h is used as a frequency in Hz and only a one-second signal
// puts it on a bin of its own. The integers must be left-justified in 32 bits, and there must be
// at least as many of them as source samples.
ErrorSpectrum analyse (const std::vector<double>& source, const std::vector<int32_t>& quantized)
{
	const size_t n = source.size (); // one second: bins 1 Hz apart, the harmonics on bins
	std::vector<double> e (n);
	double mean = 0, energy = 0;
	for (size_t k = 0; k < n; ++k)
	{
		// Both terms are in 16-bit steps: dividing by 65536 undoes the left-justification, and
		// full scale 1.0 is 32768 steps. A source of 0.5 stored as 16384 << 16 gives 16384 - 16384
		// = 0.
		e[k] = quantized[k] / 65536.0 - source[k] * 32768.0;
		mean += e[k];
	}
	mean /= static_cast<double> (n);
	// The mean goes out before the energy is summed, so that a DC offset is reported on its own
	// and does not raise the floor the harmonics are compared with.
	for (double& v : e)
	{
		v -= mean;
		energy += v * v;
	}
	// By Parseval, the mean power of a bin of the DFT is the energy of the signal.
	ErrorSpectrum r;
	r.dcSteps = mean;
	// Lower than any real reading, so the first harmonic replaces it. An error of exactly zero
	// makes the ratio below 0/0; that NaN never compares greater, and -1e9 at 0 Hz is returned.
	r.worstHarmonicOverFloorDb = -1e9;
	// 1 to 23 kHz, 23 bins below half the rate. The tone's own frequency is among them, so an
	// error in its level counts too.
	for (int h = 1000; h < kRate / 2; h += 1000)
	{
		std::complex<double> x = 0;
		// One DFT bin summed directly; with so few bins wanted, a full transform is not needed.
		for (size_t k = 0; k < n; ++k)
			x += e[k] * std::polar (1.0, -2 * M_PI * h * static_cast<double> (k) / kRate);
		const double db = 10 * std::log10 (std::norm (x) / energy);
		if (db > r.worstHarmonicOverFloorDb)
		{
			r.worstHarmonicOverFloorDb = db;
			r.worstHarmonicHz = h;
		}
	}
	return r;
}

// dbfs is the peak level, not RMS: -20 gives an amplitude of 0.1. The phase is in radians, and a
// fractional sample count is cut off.
std::vector<double> sineAt (double dbfs, double hz, double seconds, int rate = kRate, double phase = 0)
{
	std::vector<double> s (static_cast<size_t> (seconds * rate));
	const double a = std::pow (10.0, dbfs / 20);
	for (size_t k = 0; k < s.size (); ++k)
		s[k] = a * std::sin (2 * M_PI * hz * static_cast<double> (k) / rate + phase);
	return s;
}

// Interleaves the signal with itself: {a, b} becomes {a, a, b, b}. The result has twice the
// samples but the same number of frames.
std::vector<double> stereo (const std::vector<double>& mono)
{
	std::vector<double> s (mono.size () * 2);
	for (size_t k = 0; k < mono.size (); ++k)
		s[2 * k] = s[2 * k + 1] = mono[k];
	return s;
}

} // namespace

// --- dither ----------------------------------------------------------------------------

TEST (DitherTest, QuietSineLeavesNoDcAndNoHarmonicsAboveTheFloor)
{
	// At -70 dBFS the peak is only about 10 steps of 16 bits. Plain rounding then makes an error
	// that repeats with each 48-sample period, so its power gathers in the multiples of 1 kHz, on
	// average 30 dB over the floor.
	const std::vector<double> sine = sineAt (-70, 1000, 1.0);
	std::vector<int32_t> dithered (sine.size ()), rounded (sine.size ()), again (sine.size ());
	// Each conversion gets a new Quantizer with the same last argument, so none inherits state
	// from the one before and the first and third runs can be compared sample by sample.
	Quantizer (16, true, 1).convert (sine.data (), dithered.data (), static_cast<int> (sine.size ()));
	Quantizer (16, false, 1).convert (sine.data (), rounded.data (), static_cast<int> (sine.size ()));
	Quantizer (16, true, 1).convert (sine.data (), again.data (), static_cast<int> (sine.size ()));

	const ErrorSpectrum d = analyse (sine, dithered);
	const ErrorSpectrum r = analyse (sine, rounded);
	std::printf ("TPDF: DC %.4f LSB, strongest harmonic %d Hz at %+.1f dB over the floor\n", d.dcSteps,
	             d.worstHarmonicHz, d.worstHarmonicOverFloorDb);
	std::printf ("rounded: DC %.4f LSB, strongest harmonic %d Hz at %+.1f dB over the floor\n", r.dcSteps,
	             r.worstHarmonicHz, r.worstHarmonicOverFloorDb);
	EXPECT_LT (std::fabs (d.dcSteps), 0.05);
	// The bins of noise scatter around the floor, and the strongest of 23 normally lies a few dB
	// above it. 10 dB leaves room for that, yet is far below what a periodic error reaches.
	EXPECT_LT (d.worstHarmonicOverFloorDb, 10.0);
	EXPECT_LT (std::fabs (r.dcSteps), 0.05);
	EXPECT_EQ (dithered, again) << "the dither is seeded";

	// What writing floats to 16-bit through libsndfile gives, for comparison.
	char name[] = "/tmp/ombrel-dither-XXXXXX";
	const int fd = mkstemp (name);
	ASSERT_GE (fd, 0);
	SF_INFO info {};
	info.samplerate = kRate;
	info.channels = 1;
	info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
	// Opened for reading and writing, so the samples can be read back through the same handle.
	// SF_TRUE hands the descriptor over: sf_close() closes it.
	SNDFILE* f = sf_open_fd (fd, SFM_RDWR, &info, SF_TRUE);
	ASSERT_NE (f, nullptr);
	sf_command (f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
	std::vector<float> floats (sine.begin (), sine.end ());
	sf_writef_float (f, floats.data (), static_cast<sf_count_t> (floats.size ()));
	// Back to the first frame; after the write the position is at the end and nothing would be
	// read.
	sf_seek (f, 0, SEEK_SET);
	std::vector<int32_t> direct (sine.size ());
	// libsndfile returns 16-bit samples as ints in the upper half of the word, the layout
	// analyse() expects.
	sf_readf_int (f, direct.data (), static_cast<sf_count_t> (direct.size ()));
	sf_close (f);
	unlink (name);
	// These figures are only printed; no expectation rests on them.
	const ErrorSpectrum o = analyse (sine, direct);
	std::printf ("libsndfile's own conversion: DC %.4f LSB, strongest harmonic %d Hz at %+.1f dB over the floor\n",
	             o.dcSteps, o.worstHarmonicHz, o.worstHarmonicOverFloorDb);
}

TEST (DitherTest, RoundsToNearestAndClipsAtFullScale)
{
	struct Case
	{
		double in;
		int bits;
		int32_t steps; // expected, in steps of the word length
	};
	// One step of each word length as a fraction of full scale: 2^-15 and 2^-23.
	const double lsb16 = 1.0 / 32768, lsb24 = 1.0 / 8388608;
	// The positive end is one step short of full scale, so 1.0 at 24 bits gives 8388607 and not
	// 8388608, while the negative end reaches -32768 at 16 bits. NaN must come out as silence.
	for (const Case& c : std::vector<Case> {{0.4 * lsb16, 16, 0},
	                                        {0.6 * lsb16, 16, 1},
	                                        {-0.6 * lsb16, 16, -1},
	                                        {-0.4 * lsb16, 16, 0},
	                                        {2.6 * lsb24, 24, 3},
	                                        {1.5, 16, 32767},
	                                        {-1.5, 16, -32768},
	                                        {1.0, 24, 8388607},
	                                        {std::nan (""), 16, 0}})
	{
		int32_t out = 0;
		Quantizer (c.bits, false, 1).convert (&c.in, &out, 1);
		// The shift brings the left-justified result down to steps and keeps its sign: at 24 bits,
		// 3 steps are stored as 768, and 768 >> 8 is 3.
		EXPECT_EQ (out >> (32 - c.bits), c.steps) << c.in << " at " << c.bits << " bits";
	}
	// TPDF spans ±1 step: a value half a step up lands on 0 or 1, never further.
	std::vector<double> half (10000, 0.5 * lsb16);
	std::vector<int32_t> out (half.size ());
	Quantizer (16, true, 1).convert (half.data (), out.data (), static_cast<int> (half.size ()));
	double mean = 0;
	for (int32_t v : out)
	{
		ASSERT_TRUE ((v >> 16) == 0 || (v >> 16) == 1) << (v >> 16);
		mean += (v >> 16) / static_cast<double> (out.size ());
	}
	// On average the dither preserves the half step that rounding alone would lose. For 10000 even
	// choices between 0 and 1 the standard error is 0.005, so 0.03 is a wide margin.
	EXPECT_NEAR (mean, 0.5, 0.03);
}

// --- loudness --------------------------------------------------------------------------

TEST (LoudnessTest, EbuTestSignalsReadTheirKnownValues)
{
	struct Case
	{
		const char* name;
		std::vector<double> stereo; // interleaved
		// NAN in lufs or lra means that reading is not checked for the case; truePeak is checked
		// in each one.
		double lufs, lra, truePeak;
	};
	// 1 kHz stereo sines at -23 and -33 dBFS read -23.0 and -33.0 LUFS. 20 s at -20 dBFS then
	// 20 s at -30 dBFS have a loudness range of 10 LU. A sine at a quarter of the rate,
	// sampled 45 degrees off its peaks, has its true peak 3 dB above its sample peak.
	std::vector<double> steps = sineAt (-20, 1000, 20);
	const std::vector<double> quieter = sineAt (-30, 1000, 20);
	// 20 s hold a whole number of cycles, so the quieter part joins at a zero crossing, without a
	// click that could disturb the peak reading.
	steps.insert (steps.end (), quieter.begin (), quieter.end ());
	// In the last case the samples all lie at 0.707 of the amplitude, about -9 dBFS. A meter that
	// only looked at samples would miss the -6 dBTP expected here.
	const std::vector<Case> cases = {
	    {"-23 dBFS", stereo (sineAt (-23, 1000, 20)), -23.0, 0.0, -23.0},
	    {"-33 dBFS", stereo (sineAt (-33, 1000, 20)), -33.0, 0.0, -33.0},
	    {"-20 then -30", stereo (steps), NAN, 10.0, -20.0},
	    {"fs/4 at 45 degrees", stereo (sineAt (-6, 12000, 5, kRate, M_PI / 4)), NAN, NAN, -6.0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE (c.name);
		LoudnessMeter meter (2, kRate, LoudnessMeter::What {});
		// The count is in frames, hence half the interleaved samples.
		meter.add (c.stereo.data (), static_cast<int> (c.stereo.size () / 2));
		ASSERT_TRUE (meter.measured ());
		if (!std::isnan (c.lufs))
		{
			EXPECT_NEAR (meter.integrated (), c.lufs, 0.1);
		}
		if (!std::isnan (c.lra))
		{
			EXPECT_NEAR (meter.range (), c.lra, 0.1);
		}
		// Within the true-peak meter's tolerance of +0.2 / -0.4 dB (EBU Tech 3341).
		EXPECT_LE (meter.truePeak (), c.truePeak + 0.2);
		EXPECT_GE (meter.truePeak (), c.truePeak - 0.4);
		std::printf ("%s: %.2f LUFS, LRA %.2f LU, %.2f dBTP\n", c.name, meter.integrated (), meter.range (),
		             meter.truePeak ());
	}

	// Silence and 300 ms are too little to measure.
	for (double seconds : {5.0, 0.3})
	{
		LoudnessMeter meter (1, kRate, LoudnessMeter::What {});
		// 5 s is long enough but silent; 0.3 s holds a tone at -20 dBFS but is shorter than the
		// 400 ms block loudness is gated in. Each case lacks just one of the two conditions.
		const std::vector<double> s = seconds > 1 ? std::vector<double> (static_cast<size_t> (seconds * kRate), 0.0)
		                                          : sineAt (-20, 1000, seconds);
		meter.add (s.data (), static_cast<int> (s.size ()));
		EXPECT_FALSE (meter.measured ()) << seconds;
	}
}

TEST (LoudnessTest, GainStopsAtTheTruePeakCeiling)
{
	struct Case
	{
		double lufs, peak, target, ceiling;
		double gain, shortfall;
	};
	// The gain is the smaller of target - lufs and ceiling - peak, and the shortfall is what is
	// missing to the target. Third case: 4 dB wanted, 2 dB of room under the ceiling, so 2 and 2.
	// In the last the peak is already over the ceiling: the gain is -1.5 though +4 was wanted, 5.5
	// short.
	for (const Case& c : std::vector<Case> {{-23, -10, -16, -1, 7, 0},   // fits
	                                        {-10, -1.5, -16, -1, -6, 0}, // down
	                                        {-20, -3, -16, -1, 2, 2},    // 2 dB short
	                                        {-20, 0.5, -16, -1, -1.5, 5.5}})
	{
		const LoudnessGain g = loudnessGain (c.lufs, c.peak, c.target, c.ceiling);
		EXPECT_NEAR (g.gainDb, c.gain, 1e-9) << c.lufs << " " << c.peak;
		EXPECT_NEAR (g.shortfallDb, c.shortfall, 1e-9) << c.lufs << " " << c.peak;
	}
}

// --- resampling ------------------------------------------------------------------------

TEST (ResamplerTest, KeepsTimeAndLength)
{
	struct Case
	{
		int from, to;
	};
	for (const Case& c : std::vector<Case> {{48000, 44100}, {44100, 48000}, {22050, 96000}})
	{
		SCOPED_TRACE (std::to_string (c.from) + " -> " + std::to_string (c.to));
		// Silence, then from 2.000 s a 500 Hz tone; fed in uneven pieces.
		std::vector<double> in (static_cast<size_t> (3 * c.from), 0.0);
		// 2 s are 1000 whole cycles, so the tone starts from zero and the step into it adds no
		// click.
		for (size_t k = 2 * static_cast<size_t> (c.from); k < in.size (); ++k)
			in[k] = 0.5 * std::sin (2 * M_PI * 500 * static_cast<double> (k) / c.from);
		Resampler r (c.from, c.to, 1);
		std::vector<double> out;
		// Pieces of 1000 do not divide every input: at 44100 Hz the last holds 300 samples.
		// Results gather in out across the calls.
		for (size_t k = 0; k < in.size (); k += 1000)
			r.process (in.data () + k, static_cast<int> (std::min<size_t> (1000, in.size () - k)), out);
		// Must follow the last piece: it delivers what the resampler still holds, without which
		// the length below would come up short.
		r.finish (out);
		EXPECT_NEAR (static_cast<double> (out.size ()), 3.0 * c.to, 1.0);
		size_t onset = 0;
		// A tenth of the tone's amplitude, reached some 32 microseconds after it starts, while
		// fainter ripple before it is ignored. If the tone never appears, the loop stops at the
		// end and the check fails at about 3 s.
		while (onset < out.size () && std::fabs (out[onset]) < 0.05)
			++onset;
		// The tone starts rising at 2.000 s: within a millisecond of it.
		EXPECT_NEAR (static_cast<double> (onset) / c.to, 2.0, 0.001);
	}
}

// --- the mix ---------------------------------------------------------------------------

TEST (MixerTest, VoiceGoesToEveryChannel)
{
	// All values are exact in binary, so the sums can be compared for equality.
	std::vector<float> l {1, 1}, r {2, 2}, m {1, 1}, vl {0.5f, 1}, vr {0.25f, 0};
	float* stereoOut[2] = {l.data (), r.data ()};
	const float* monoVoice[1] = {vl.data ()};
	// A mono voice is added to both channels at the gain: 0.5 * 2 on top of 1 gives 2 on the left,
	// and on top of 2 gives 3 on the right.
	mixVoice (stereoOut, 2, monoVoice, 1, 2.0, 2);
	EXPECT_EQ (l, (std::vector<float> {2, 3}));
	EXPECT_EQ (r, (std::vector<float> {3, 4}));
	float* monoOut[1] = {m.data ()};
	const float* stereoVoice[2] = {vl.data (), vr.data ()};
	// A stereo voice into one channel is averaged, not summed: (0.5 + 0.25) / 2 = 0.375 on top of
	// 1.
	mixVoice (monoOut, 1, stereoVoice, 2, 1.0, 2);
	EXPECT_EQ (m, (std::vector<float> {1.375f, 1.5f}));
}

// --- output types ----------------------------------------------------------------------

TEST (OutputFormatTest, TypeFollowsFormatThenExtensionThenInput)
{
	struct Case
	{
		const char* path;
		const char* format;
		int input;
		int bits;
		int expected; // 0: refused
	};
	const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
	const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
	// Bits of 0 mean no word length was asked for: WAV then becomes float whatever the input was,
	// while FLAC is refused. MP3 is refused when a word length is given. The extension's case does
	// not matter, and an explicit format wins over the extension.
	for (const Case& c : std::vector<Case> {
	         {"a.wav", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
	         {"a.AIFF", "", wav, 24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
	         {"a.flac", "", wav, 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
	         {"a.flac", "", wav, 0, 0},
	         {"a.mp3", "", wav, 0, mp3},
	         {"a.mp3", "", wav, 16, 0},
	         {"a.opus", "", wav, 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
	         {"a.ogg", "", wav, 0, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
	         {"out/a.wav", "mp3", wav, 0, mp3},
	         {"out/a.au", "", SF_FORMAT_AU | SF_FORMAT_PCM_16, 16, SF_FORMAT_AU | SF_FORMAT_PCM_16},
	         {"out/a.mp3", "", mp3, 0, mp3}})
	{
		std::string error;
		EXPECT_EQ (outputFormat (c.path, c.format, c.input, c.bits, 2, 44100, error), c.expected)
		    << c.path << " " << c.format << ": " << error;
	}
	struct Rate
	{
		int format, rate, written;
	};
	const int opus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
	// Rates the encoder cannot take are replaced: Opus goes to 48000 even from 44100 but keeps
	// 16000, MP3 halves 88200 and 96000 to stay in the same family, and WAV keeps its rate.
	for (const Rate& r : std::vector<Rate> {{opus, 44100, 48000}, {opus, 16000, 16000}, {opus, 96000, 48000},
	                                        {mp3, 44100, 44100}, {mp3, 88200, 44100}, {mp3, 96000, 48000},
	                                        {SF_FORMAT_WAV, 96000, 96000}})
		EXPECT_EQ (encodedRate (r.format, r.rate), r.written) << r.format << " " << r.rate;
}

TEST (OutputFormatTest, BitrateReachesTheEncoder)
{
	struct Case
	{
		// Only labels the output; format decides the encoder, and the temporary file has no
		// extension.
		const char* ext;
		int format, kbps;
	};
	for (const Case& c : std::vector<Case> {{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 64},
	                                        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 192},
	                                        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 96},
	                                        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 160}})
	{
		SCOPED_TRACE (std::string (c.ext) + " " + std::to_string (c.kbps));
		char name[] = "/tmp/ombrel-bitrate-XXXXXX";
		const int fd = mkstemp (name);
		ASSERT_GE (fd, 0);
		SF_INFO info {};
		info.samplerate = kRate;
		info.channels = 2;
		info.format = c.format;
		SNDFILE* f = sf_open_fd (fd, SFM_WRITE, &info, SF_TRUE);
		ASSERT_NE (f, nullptr) << sf_strerror (nullptr);
		// Set before the first frame is written, so that the whole file is encoded at this rate.
		ASSERT_TRUE (setBitrate (f, c.format, c.kbps));
		// Ten seconds of noise, which takes every bit it is given.
		std::vector<float> noise (static_cast<size_t> (10 * kRate) * 2);
		// A fixed start value makes the noise the same in every run. The unsigned product wraps at
		// 32 bits, its upper 24 bits divided by 2^24 give 0 to 1, and the offset centres that on
		// zero.
		uint32_t x = 1;
		for (float& v : noise)
			v = static_cast<float> ((x = x * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
		sf_writef_float (f, noise.data (), 10 * kRate);
		// Closing first lets the encoder write out its last data; the size read before that could
		// be too small.
		sf_close (f);
		FILE* file = std::fopen (name, "rb");
		std::fseek (file, 0, SEEK_END);
		// Bytes to kbit/s over the ten seconds: 80000 bytes are 64 kbit/s. The container's own
		// bytes are included, which the 10 % tolerance has to cover.
		const double kbps = std::ftell (file) * 8 / 10.0 / 1000;
		std::fclose (file);
		unlink (name);
		std::printf ("%s at %d kbit/s: %.1f kbit/s\n", c.ext, c.kbps, kbps);
		EXPECT_NEAR (kbps, c.kbps, 0.1 * c.kbps);
	}
}
