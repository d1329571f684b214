// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-render against the built bundle: known settings give known output, presets keep
// the state bytes, 64-bit and 32-bit runs agree, parallel runs equal serial ones, and every
// bad input ends in a one-line error with no file left behind.
#include "effect_instance.h"
#include "level_tracker.h"
#include "loudness_meter.h"
#include "preset_io.h"
#include "vst3_module.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kRate = 48000;

// Sound held one vector per channel, as doubles with full scale at 1.0. The channels must be
// equally long: frames () looks at the first one only, and write () indexes each of them up to
// that length.
struct Audio
{
	// Stays the first member, because a test builds an Audio by position with the rate in front.
	int rate = kRate;
	std::vector<std::vector<double>> channels;
	size_t frames () const { return channels.empty () ? 0 : channels[0].size (); }
};

// What one run of the program left behind: its exit status and everything it printed on each
// stream.
struct Outcome
{
	// Remains -1 when the program did not exit by itself, for example when a signal ended it, so a
	// crash matches neither the expected 0 nor an expected error status.
	int status = -1;
	std::string out;
	std::string err;
};

// Returns a whole file as bytes. A file that cannot be opened gives an empty string, not a
// failure, so two missing files compare equal; a test that relies on such a comparison needs
// another check that the file exists.
std::string slurp (const std::string& path)
{
	std::ifstream file (path, std::ios::binary);
	std::stringstream s;
	s << file.rdbuf ();
	return s.str ();
}

/** A fresh folder per test, removed with everything in it. */
class RenderTest : public ::testing::Test
{
protected:
	void SetUp () override
	{
		// A writable array and not a string literal, because mkdtemp replaces the X characters in
		// place with the name it picked.
		char pattern[] = "/tmp/ombrel-render-test-XXXXXX";
		ASSERT_NE (mkdtemp (pattern), nullptr);
		dir = pattern;
	}
	void TearDown () override
	{
		// The unmount comes before the delete: a folder that is still a mount point cannot be
		// removed, and the rm below would leave it behind.
		if (!mountPoint.empty ())
			umount (mountPoint.c_str ());
		std::system (("rm -rf '" + dir + "'").c_str ());
	}

	// Puts a name into this test's folder. The result is absolute, so the program finds the file
	// whatever its working directory is.
	std::string path (const std::string& name) const { return dir + "/" + name; }

	/** Runs ombrel-render with args (the program path is added). */
	Outcome render (const std::vector<std::string>& args)
	{
		Outcome run;
		// Both streams go to files rather than pipes, so the program cannot block on a full pipe
		// while the test waits for it to end. The names are built before the fork and used on both
		// sides of it.
		const std::string outPath = path (".stdout"), errPath = path (".stderr");
		const pid_t pid = fork ();
		if (pid == 0)
		{
			const int out = open (outPath.c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			const int err = open (errPath.c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			// From here the program's standard output and error land in the two files; the
			// descriptors stay in place across execv.
			dup2 (out, 1);
			dup2 (err, 2);
			// The array borrows the characters of args, which stay alive until execv replaces the
			// process. The casts are needed only for execv's signature.
			std::vector<char*> argv {const_cast<char*> (OMBREL_RENDER_PATH)};
			for (const std::string& a : args)
				argv.push_back (const_cast<char*> (a.c_str ()));
			// execv finds the end of the arguments by this null pointer.
			argv.push_back (nullptr);
			execv (OMBREL_RENDER_PATH, argv.data ());
			// Reached only when execv failed. _exit skips the exit handlers and stream buffers
			// copied from the test process, which would otherwise run or be flushed a second time;
			// 127 then shows up as the status in the parent.
			_exit (127);
		}
		int status = 0;
		waitpid (pid, &status, 0);
		// The exit code counts only after a normal exit; an end by signal becomes -1.
		run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
		run.out = slurp (outPath);
		run.err = slurp (errPath);
		// The captures are removed at once, so they do not appear when a test later lists its
		// folder.
		unlink (outPath.c_str ());
		unlink (errPath.c_str ());
		return run;
	}

	/** Writes audio as a file of format (default 32-bit float WAV). */
	void write (const std::string& name, const Audio& audio, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
	{
		// For writing, libsndfile takes rate, channel count and format from this struct, so all
		// three must be set before sf_open.
		SF_INFO info {};
		info.samplerate = audio.rate;
		info.channels = static_cast<int> (audio.channels.size ());
		info.format = format;
		SNDFILE* f = sf_open (path (name).c_str (), SFM_WRITE, &info);
		// A fatal assertion leaves only this helper. The calling test runs on and fails later on
		// the missing file.
		ASSERT_NE (f, nullptr) << sf_strerror (nullptr);
		// libsndfile wants the samples frame by frame: for stereo, left 0, right 0, left 1, right
		// 1. Hence the outer loop over frames and the inner one over channels.
		std::vector<double> interleaved;
		for (size_t j = 0; j < audio.frames (); ++j)
			for (const auto& c : audio.channels)
				interleaved.push_back (c[j]);
		// The count is in frames, not in single samples; libsndfile multiplies it by the channel
		// count itself.
		sf_writef_double (f, interleaved.data (), static_cast<sf_count_t> (audio.frames ()));
		sf_close (f);
	}

	// Reads a file of the test's folder back into one vector per channel. The name is relative to
	// that folder. On failure the test is marked failed and an empty Audio comes back, whose
	// frames () is 0.
	Audio read (const std::string& name)
	{
		Audio audio;
		// Must be zeroed: when reading, libsndfile fills the struct from the file's header and
		// expects the format field to be 0 beforehand.
		SF_INFO info {};
		SNDFILE* f = sf_open (path (name).c_str (), SFM_READ, &info);
		// EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
		// returns a value. The null check after it does the early return.
		EXPECT_NE (f, nullptr) << name << ": " << sf_strerror (nullptr);
		if (!f)
			return audio;
		std::vector<double> interleaved (static_cast<size_t> (info.frames * info.channels));
		sf_readf_double (f, interleaved.data (), info.frames);
		sf_close (f);
		audio.rate = info.samplerate;
		audio.channels.assign (static_cast<size_t> (info.channels), std::vector<double> (static_cast<size_t> (info.frames)));
		// Undoes the interleaving: channel c of frame j sits at j * channels + c, so in stereo the
		// right sample of frame 3 is at index 7.
		for (size_t j = 0; j < static_cast<size_t> (info.frames); ++j)
			for (size_t c = 0; c < audio.channels.size (); ++c)
				audio.channels[c][j] = interleaved[j * audio.channels.size () + c];
		return audio;
	}

	/** The names in a folder, hidden ones included; empty when it does not exist. */
	std::vector<std::string> listing (const std::string& folder)
	{
		std::vector<std::string> names;
		if (DIR* d = opendir (folder.c_str ()))
		{
			while (dirent* e = readdir (d))
			{
				const std::string n = e->d_name;
				if (n != "." && n != "..")
					names.push_back (n);
			}
			closedir (d);
		}
		return names;
	}

	// The test's folder, without a slash at the end; path () adds it, and code that strips the
	// folder from a path must count one character more.
	std::string dir;
	// Non-empty only while something is mounted there, since TearDown unmounts whatever it names.
	std::string mountPoint;
};

/** A stereo test signal: two tones of different level, frequency and offset. */
Audio music (double seconds, double seed = 1.0)
{
	// The seed scales both frequencies, so 1.3 gives 572 and 858 Hz. The left channel peaks at 0.5
	// and the right at 0.4, of which 0.1 is a constant offset, so exchanged channels or a wrong
	// mix show up in the samples.
	Audio a;
	const size_t n = static_cast<size_t> (seconds * kRate);
	a.channels.assign (2, std::vector<double> (n));
	for (size_t j = 0; j < n; ++j)
	{
		const double t = static_cast<double> (j) / kRate;
		a.channels[0][j] = 0.5 * std::sin (2 * M_PI * 440 * seed * t);
		a.channels[1][j] = 0.3 * std::sin (2 * M_PI * 660 * seed * t) + 0.1;
	}
	return a;
}

// The same value in every sample of every channel. With a steady input, any change in the output
// comes from the processing, and as a sidechain it holds the detector at one level.
Audio constant (double seconds, double value, int channels = 1, int rate = kRate)
{
	Audio a;
	a.rate = rate;
	a.channels.assign (static_cast<size_t> (channels), std::vector<double> (static_cast<size_t> (seconds * rate), value));
	return a;
}

// --- known settings --------------------------------------------------------------------

struct KnownCase
{
	// One row of the table below: the settings under test and the rule the output must follow. The
	// args leave out input, output and level file, which the loop adds for every row.
	const char* name;
	std::vector<std::string> args;
	// Chooses which report is expected after the run: the -20 dB of ducking, or the note that the
	// ducker is off.
	bool loudSidechain;
	// Checks one output frame j against the input; from `from` seconds on (after the ducker's attack).
	double from;
	std::function<void (const Audio& in, const Audio& out, size_t j)> check;
};

// Renders the same input once per setting and compares each output frame with a value worked out
// from the input. The same runs also check the printed summary and the last row of the level file.
TEST_F (RenderTest, KnownSettingsGiveKnownOutput)
{
	const Audio in = music (0.25);
	write ("in.wav", in);
	// -20 dB of ducking: a sidechain at -6 dBFS sits 24 dB above a -30 dB threshold.
	write ("side.wav", constant (0.25, 0.5));
	// The factor for -6 dB, about 0.501. It is computed, since a rounded 0.5 would miss the 1e-6
	// tolerance.
	const double minus6 = std::pow (10.0, -6.0 / 20.0);
	const std::vector<KnownCase> cases = {
	    {"Gain -6 dB", {"--set", "Gain=-6"}, false, 0.0,
	     [&] (const Audio& i, const Audio& o, size_t j) {
		     EXPECT_NEAR (o.channels[0][j], i.channels[0][j] * minus6, 1e-6);
		     EXPECT_NEAR (o.channels[1][j], i.channels[1][j] * minus6, 1e-6);
	     }},
	    {"Pan full left", {"--set", "Pan=100L"}, false, 0.0,
	     [] (const Audio& i, const Audio& o, size_t j) {
		     // Full left leaves the left channel at its own level, so the right signal is not
		     // folded into it, and the right channel becomes exactly zero.
		     EXPECT_NEAR (o.channels[0][j], i.channels[0][j], 1e-6);
		     EXPECT_EQ (o.channels[1][j], 0.0);
	     }},
	    {"Mono", {"--set", "Mono=On"}, false, 0.0,
	     [] (const Audio& i, const Audio& o, size_t j) {
		     // Both sides must be equal to the bit, while their value, the mean of the two inputs,
		     // is compared with a tolerance.
		     EXPECT_EQ (o.channels[0][j], o.channels[1][j]);
		     EXPECT_NEAR (o.channels[0][j], (i.channels[0][j] + i.channels[1][j]) / 2, 1e-6);
	     }},
	    {"Ducking with a constant loud sidechain",
	     {"--sidechain", path ("side.wav"), "--set", "Duck Amount=-20", "--set", "Duck Threshold=-30"}, true, 0.05,
	     [] (const Audio& i, const Audio& o, size_t j) {
		     // -20 dB is a factor of 10^(-20/20) = 0.1. The comparison starts 0.05 s in, at frame
		     // 2400, when the gain has settled.
		     EXPECT_NEAR (o.channels[0][j], i.channels[0][j] * 0.1, 1e-5);
		     EXPECT_NEAR (o.channels[1][j], i.channels[1][j] * 0.1, 1e-5);
	     }},
	};
	for (const KnownCase& c : cases)
	{
		SCOPED_TRACE (c.name);
		std::vector<std::string> args = c.args;
		// The empty strings hold places for paths, which are not literals. Counted from the end,
		// -4 is the level file, -2 the output folder and -1 the input; a change to this list must
		// change those offsets too.
		for (const char* a : {"--levels", "", "-o", "", ""})
			args.push_back (a);
		args[args.size () - 4] = path ("levels.csv");
		args[args.size () - 2] = path ("out");
		args[args.size () - 1] = path ("in.wav");
		const Outcome run = render (args);
		ASSERT_EQ (run.status, 0) << run.err;
		const Audio out = read ("out/in.wav");
		ASSERT_EQ (out.channels.size (), 2u);
		ASSERT_EQ (out.frames (), in.frames ());
		// Skips the frames before the case's start time; with 0.0 the check begins at the first
		// frame.
		for (size_t j = static_cast<size_t> (c.from * kRate); j < out.frames (); ++j)
		{
			c.check (in, out, j);
			// Stops at the first bad frame, because a wrong gain would otherwise report thousands
			// of failures. HasFailure looks at the whole test so far, not only at this frame.
			if (::testing::Test::HasFailure ())
			{
				ADD_FAILURE () << "at frame " << j;
				return;
			}
		}

		// The measured ducking, in the summary and in the level rows.
		const std::string csv = slurp (path ("levels.csv"));
		// Takes the last row: the search for a line break starts at size - 2 and so skips the one
		// that ends the file, and the row begins one character after the break it finds.
		const std::string last = csv.substr (csv.rfind ('\n', csv.size () - 2) + 1);
		if (c.loudSidechain)
		{
			EXPECT_NE (run.out.find ("deepest ducking -20.0 dB"), std::string::npos) << run.out;
			EXPECT_NE (last.find (",-20.00,"), std::string::npos) << last;
		}
		else
		{
			EXPECT_NE (run.out.find ("the ducker is off"), std::string::npos) << run.out;
			EXPECT_NE (last.find (",0.00,"), std::string::npos) << last;
		}
	}
}

// Covers 16-bit output at unity, where samples must survive exactly, and at +12 dB, where they
// exceed full scale and must be held there. A sample that wrapped would come out with the opposite
// sign.
TEST_F (RenderTest, IntegerOutputRoundTripsAndClipsInsteadOfWrapping)
{
	Audio in = music (0.05);
	write ("in16.wav", in, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	write ("in16.flac", in, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
	// The reference is the file read back, not the generated signal, since writing 16 bits has
	// already rounded the samples once.
	const Audio original = read ("in16.wav");

	// At unity, 16-bit samples come back unchanged, in the input's own file type.
	Outcome run = render ({"--bits", "16", "-o", path ("unity"), path ("in16.wav"), path ("in16.flac")});
	ASSERT_EQ (run.status, 0) << run.err;
	EXPECT_EQ (read ("unity/in16.wav").channels, original.channels);
	EXPECT_EQ (read ("unity/in16.flac").channels, original.channels);
	SF_INFO info {};
	SNDFILE* flac = sf_open (path ("unity/in16.flac").c_str (), SFM_READ, &info);
	ASSERT_NE (flac, nullptr);
	sf_close (flac);
	// Reading the header shows that the output really is 16-bit FLAC; equal samples alone would
	// not tell one lossless type from another.
	EXPECT_EQ (info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

	run = render ({"--bits", "16", "--set", "Gain=+12", "-o", path ("loud.wav"), path ("in16.wav")});
	ASSERT_EQ (run.status, 0) << run.err;
	const Audio loud = read ("loud.wav");
	for (size_t j = 0; j < loud.frames (); ++j)
	{
		// 0.5 at +12 dB is about 2: clipped to full scale with the input's sign.
		if (std::fabs (original.channels[0][j]) > 0.3)
		{
			// The product is positive only if the signs agree, and dividing both sides by the
			// input's size leaves the demand that the output exceeds 0.9. The inputs picked are
			// above 0.3, and +12 dB is a factor of about 3.98, so each would reach at least 1.19
			// unclipped.
			ASSERT_GT (loud.channels[0][j] * original.channels[0][j], 0.9 * std::fabs (original.channels[0][j])) << j;
		}
		ASSERT_LE (std::fabs (loud.channels[0][j]), 1.0);
	}
}

// --- presets ---------------------------------------------------------------------------

TEST_F (RenderTest, SavedPresetLoadsInTheSdkReaderWithIdenticalState)
{
	// Kept in one list, because the same settings first make the preset and later render directly
	// for the comparison.
	const std::vector<std::string> settings = {"--set", "Gain=-7.5", "--set", "Pan=30R", "--set", "Mono=On",
	                                           "--set", "Duck Release=515"};
	std::vector<std::string> args = settings;
	args.insert (args.end (), {"--save-preset", path ("p.vstpreset")});
	Outcome run = render (args);
	ASSERT_EQ (run.status, 0) << run.err;

	// The SDK's own reader, a fresh instance of the bundle.
	Ombrel::Vst3Module module;
	std::string error;
	ASSERT_TRUE (module.load (OMBREL_BUNDLE_PATH, error)) << error;
	PClassInfo info {};
	ASSERT_TRUE (module.findAudioEffect (info));
	// Declared after the module, so it is destroyed before it: locals go in reverse order, and an
	// instance must not outlive the library that holds its code.
	Ombrel::EffectInstance instance;
	ASSERT_TRUE (instance.create (module.factory (), info.cid, error)) << error;
	// Taken before the preset is restored, to prove at the end that loading it changed something.
	std::vector<char> defaults;
	ASSERT_TRUE (Ombrel::componentState (instance.component, defaults));

	IBStream* file = FileStream::open (path ("p.vstpreset").c_str (), "rb");
	ASSERT_NE (file, nullptr);
	PresetFile preset (file);
	ASSERT_TRUE (preset.readChunkList ());
	// The preset must name the class it was made for; hosts use this ID to match a preset to its
	// plug-in.
	EXPECT_EQ (preset.getClassID (), FUID::fromTUID (info.cid));
	ASSERT_TRUE (preset.restoreComponentState (instance.component));
	const PresetFile::Entry* entry = preset.getEntry (kComponentState);
	ASSERT_NE (entry, nullptr);
	// Reads the component's chunk raw from the file, at the size and position the chunk list
	// gives. Comparing it with what the restored instance saves shows that the state goes in and
	// out without changing a byte.
	std::vector<char> stored (static_cast<size_t> (entry->size));
	ASSERT_TRUE (preset.seekToComponentState ());
	int32 got = 0;
	file->read (stored.data (), static_cast<int32> (stored.size ()), &got);
	// Gives up this function's own reference; the preset reader still holds one until it goes out
	// of scope.
	file->release ();

	std::vector<char> state;
	ASSERT_TRUE (Ombrel::componentState (instance.component, state));
	EXPECT_EQ (state, stored);
	// Without this, a state that ignored the settings would pass the comparison above, as the
	// defaults would equal themselves.
	EXPECT_NE (state, defaults);

	// Loaded back by the renderer, the preset renders as the settings it was made from.
	write ("in.wav", music (0.05));
	// One run that loads the preset, saves it again and renders. The saved copy must equal the
	// first file byte for byte, and the audio must equal a render from the plain settings.
	run = render ({"--preset", path ("p.vstpreset"), "--save-preset", path ("again.vstpreset"), "-o",
	               path ("from-preset.wav"), path ("in.wav")});
	ASSERT_EQ (run.status, 0) << run.err;
	args = settings;
	args.insert (args.end (), {"-o", path ("from-settings.wav"), path ("in.wav")});
	run = render (args);
	ASSERT_EQ (run.status, 0) << run.err;
	EXPECT_EQ (slurp (path ("again.vstpreset")), slurp (path ("p.vstpreset")));
	EXPECT_EQ (slurp (path ("from-preset.wav")), slurp (path ("from-settings.wav")));
}

// Proves which preset a bare name finds by rendering twice, once by name and once with the
// settings expected to be in it, and comparing the files. The factory cases must run while the
// user's folder is still empty, because a user preset saved there later takes over the name Mono
// Check.
TEST_F (RenderTest, BareNamesFindTheUsersPresetFirstThenTheFactoryPresets)
{
	// The user's folder under a HOME of the test's own; the factory presets are the ones the
	// build made beside the program.
	const char* oldHome = std::getenv ("HOME");
	// Copied before setenv, which may invalidate the text getenv pointed to. Afterwards the old
	// pointer serves only to tell whether HOME was set at all.
	const std::string savedHome = oldHome ? oldHome : "";
	// Changes the test process itself; the renderer inherits the value when it is forked.
	setenv ("HOME", path ("home").c_str (), 1);
	const std::string userFolder = path ("home/.vst3/presets/Harvoy/Ombrel");
	ASSERT_EQ (std::system (("mkdir -p '" + userFolder + "'").c_str ()), 0);
	write ("in.wav", music (0.05));

	struct Case
	{
		const char* what;
		std::vector<std::string> byName, bySettings;
	};
	const Case cases[] = {
	    {"factory preset", {"--preset", "Mono Check"}, {"--set", "Mono=On"}},
	    {"factory preset with its extension", {"--preset", "Wide Stereo.vstpreset"}, {"--set", "Width=160"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE (c.what);
		std::vector<std::string> args = c.byName;
		args.insert (args.end (), {"-o", path ("by-name.wav"), path ("in.wav")});
		Outcome run = render (args);
		ASSERT_EQ (run.status, 0) << run.err;
		args = c.bySettings;
		args.insert (args.end (), {"-o", path ("by-settings.wav"), path ("in.wav")});
		run = render (args);
		ASSERT_EQ (run.status, 0) << run.err;
		EXPECT_EQ (slurp (path ("by-name.wav")), slurp (path ("by-settings.wav")));
	}

	// A user preset of the same name comes first.
	Outcome run = render ({"--set", "Gain=-12", "--save-preset", userFolder + "/Mono Check.vstpreset"});
	ASSERT_EQ (run.status, 0) << run.err;
	run = render ({"--preset", "Mono Check", "-o", path ("by-name.wav"), path ("in.wav")});
	ASSERT_EQ (run.status, 0) << run.err;
	run = render ({"--set", "Gain=-12", "-o", path ("by-settings.wav"), path ("in.wav")});
	ASSERT_EQ (run.status, 0) << run.err;
	EXPECT_EQ (slurp (path ("by-name.wav")), slurp (path ("by-settings.wav")));

	run = render ({"--preset", "No Such Preset", "-o", path ("none.wav"), path ("in.wav")});
	EXPECT_NE (run.status, 0);
	EXPECT_NE (run.err.find ("--preset"), std::string::npos) << run.err;

	// A HOME that was not set is removed again, since an empty one is not the same thing.
	if (oldHome)
		setenv ("HOME", savedHome.c_str (), 1);
	else
		unsetenv ("HOME");
}

// --- precision and parallel runs -------------------------------------------------------

TEST_F (RenderTest, SixtyFourBitRunAgreesWithThirtyTwoBitRun)
{
	// Runs many settings at once, with and without --double, so that a step handled differently at
	// the two sample sizes shows up in the result.
	write ("in.wav", music (0.3));
	write ("side.wav", constant (0.3, 0.2, 2));
	const std::vector<std::string> busy = {"--sidechain", path ("side.wav"), "--set", "Duck Amount=-12",
	                                       "--set", "Width=170", "--set", "Pan=20L", "--set", "Gain=-3",
	                                       "--set", "Invert R=On", "--block", "300"};
	std::vector<std::string> args = busy;
	args.insert (args.end (), {"-o", path ("f32.wav"), path ("in.wav")});
	ASSERT_EQ (render (args).status, 0);
	args = busy;
	args.insert (args.end (), {"--double", "-o", path ("f64.wav"), path ("in.wav")});
	ASSERT_EQ (render (args).status, 0);

	const Audio a = read ("f32.wav"), b = read ("f64.wav");
	ASSERT_EQ (a.frames (), b.frames ());
	// The largest relative difference of all samples. The divisor never falls below 1e-3, or
	// samples near a zero crossing would blow the ratio up; below that level the limit is in
	// effect an absolute 1.2e-10.
	double worst = 0;
	for (size_t c = 0; c < 2; ++c)
		for (size_t j = 0; j < a.frames (); ++j)
			worst = std::max (worst, std::fabs (a.channels[c][j] - b.channels[c][j]) /
			                             std::max (1e-3, std::fabs (b.channels[c][j])));
	EXPECT_LE (worst, 1.2e-7); // one rounding of a float
}

// Compares whole files, headers included, between runs with different numbers of jobs. The
// sidechain lasts 0.1 s and is shorter than every input, so its end is passed in each render.
TEST_F (RenderTest, ParallelRunsMatchOneThread)
{
	write ("side.wav", constant (0.1, 0.3));
	std::vector<std::string> inputs;
	for (int i = 0; i < 3; ++i)
	{
		// Lengths of 0.2, 1.6 and 3.0 s, with frequencies scaled by 1.0, 1.3 and 1.6. As no two
		// inputs are alike, outputs that changed places between threads could not pass.
		write ("in" + std::to_string (i) + ".wav", music (0.2 + 1.4 * i, 1.0 + 0.3 * i)); // up to three chunks
		inputs.push_back (path ("in" + std::to_string (i) + ".wav"));
	}
	const std::vector<std::string> settings = {"--sidechain", path ("side.wav"), "--set", "Duck Amount=-9",
	                                           "--block", "256"};
	// Several files at once, and one file with its effect on a thread of its own.
	for (const char* jobs : {"1", "3"})
	{
		std::vector<std::string> args = settings;
		args.insert (args.end (), {"--jobs", jobs, "-o", path (std::string ("jobs") + jobs)});
		args.insert (args.end (), inputs.begin (), inputs.end ());
		const Outcome run = render (args);
		ASSERT_EQ (run.status, 0) << run.err;
	}
	for (const char* jobs : {"1", "2"})
	{
		std::vector<std::string> args = settings;
		args.insert (args.end (), {"--jobs", jobs, "--levels", path (std::string ("levels") + jobs + ".csv"), "-o",
		                           path (std::string ("single") + jobs + ".wav"), inputs[2]});
		const Outcome run = render (args);
		ASSERT_EQ (run.status, 0) << run.err;
	}

	for (int i = 0; i < 3; ++i)
	{
		const std::string name = "/in" + std::to_string (i) + ".wav";
		const std::string serial = slurp (path ("jobs1") + name);
		// slurp gives an empty string for a missing file, so without this check two missing
		// outputs would count as equal.
		EXPECT_FALSE (serial.empty ());
		EXPECT_EQ (serial, slurp (path ("jobs3") + name)) << name;
	}
	// Ties the two groups together: the longest input gives the same file whether rendered alone
	// or among others.
	EXPECT_EQ (slurp (path ("single1.wav")), slurp (path ("jobs1/in2.wav")));
	EXPECT_EQ (slurp (path ("single2.wav")), slurp (path ("single1.wav")));
	EXPECT_EQ (slurp (path ("levels2.csv")), slurp (path ("levels1.csv")));
}

// --- bad input -------------------------------------------------------------------------

TEST_F (RenderTest, BadInputGivesOneLineErrorAndLeavesNoFile)
{
	// Builds one fixture for each kind of bad input, then runs the table below. A good preset and
	// a good input serve as the base, so each case has one thing wrong.
	write ("in.wav", music (0.05));
	const std::string original = slurp (path ("in.wav"));
	write ("three.wav", Audio {kRate, std::vector<std::vector<double>> (3, std::vector<double> (100, 0.1))});
	write ("side44.wav", constant (0.05, 0.1, 1, 44100));
	std::ofstream (path ("text.wav")) << "not audio";
	std::ofstream (path ("garbage.vstpreset")) << "VST3 certainly not a preset";
	std::ofstream (path ("a-file")) << "x";

	// A preset of another class: a real preset with its class ID changed.
	ASSERT_EQ (render ({"--save-preset", path ("mine.vstpreset")}).status, 0);
	// The file is altered in one place only. Swapping between '0' and '1' always changes the
	// character and keeps it a valid hex digit, so the preset stays readable and just names
	// another class.
	std::string foreign = slurp (path ("mine.vstpreset"));
	foreign[8] = foreign[8] == '0' ? '1' : '0'; // first character of the ASCII class ID
	std::ofstream (path ("foreign.vstpreset"), std::ios::binary) << foreign;

	// Bundles that are missing, or hold something other than a VST 3 module.
	const std::string fake = path ("Fake.vst3/Contents/x86_64-linux");
	std::system (("mkdir -p '" + fake + "' && cp /bin/true '" + fake + "/Fake.so'").c_str ());

	struct BadCase
	{
		std::vector<std::string> args;
		std::string expected; // in the message
	};
	// Shared by most cases and never created by the test, so anything found in it came from a
	// failed run.
	const std::string out = path ("out");
	const std::string in = path ("in.wav");
	const std::vector<BadCase> cases = {
	    {{"-o", out, path ("missing.wav")}, "missing.wav': No such file"},
	    {{"-o", out, path ("text.wav")}, "text.wav'"},
	    {{"-o", out, path ("three.wav")}, "has 3 channels"},
	    {{"--sidechain", path ("missing.wav"), "-o", out, in}, "--sidechain: cannot read"},
	    {{"--set", "Loudness=3", "-o", out, in}, "parameters: Gain, Bypass, Pan, Width, Mono, Swap L/R, Invert L, "
	                                             "Invert R, Glide, Duck Amount, Duck Threshold, Duck Release"},
	    {{"--set", "Pan=left", "-o", out, in}, "cannot read 'left' as a value of Pan"},
	    {{"--preset", path ("garbage.vstpreset"), "-o", out, in}, "is not a VST 3 preset"},
	    {{"--preset", path ("foreign.vstpreset"), "-o", out, in}, "preset of another plug-in"},
	    {{"--preset", path ("missing.vstpreset"), "-o", out, in}, "--preset: cannot read"},
	    {{"--plugin", path ("Missing.vst3"), "-o", out, in}, "--plugin: cannot find"},
	    {{"--plugin", path ("Fake.vst3"), "-o", out, in}, "--plugin: "},
	    {{"--plugin", path ("text.wav"), "-o", out, in}, "is not a loadable module"},
	    {{"-o", path ("a-file/out"), in}, "a-file' is not a folder"},
	    {{"-o", path ("a-file"), in, path ("side44.wav")}, "a-file' is not a folder"},
	    {{"-o", path ("out.flac"), in}, "give --bits 16 or --bits 24"},
	    {{"-o", dir, in}, "is the input itself"},
	    {{"--save-preset", path ("a-file/p.vstpreset")}, "--save-preset: cannot write"},
	    {{"--face", path ("a-file/face.png")}, "--face: cannot write"},
	};
	for (const BadCase& c : cases)
	{
		std::string shown;
		for (const std::string& a : c.args)
			shown += a + " ";
		SCOPED_TRACE (shown);
		const Outcome run = render (c.args);
		EXPECT_EQ (run.status, 1);
		EXPECT_NE (run.err.find (c.expected), std::string::npos) << run.err;
		// The first line break must also be the last character. An empty message would pass here,
		// since npos equals 0 - 1 in size_t; the search for the expected text above rules that
		// out.
		EXPECT_EQ (run.err.find ('\n'), run.err.size () - 1) << "not one line: " << run.err;
		EXPECT_TRUE (listing (out).empty ());
	}
	// Nothing was added beside the fixtures, and the input is untouched.
	for (const std::string& name : listing (dir))
		EXPECT_EQ (name.find (".partial"), std::string::npos) << name;
	EXPECT_EQ (slurp (path ("in.wav")), original);
}

// Points audio, level file and picture at a 64 KiB file system, so writing must fail partway, and
// checks that none of the three stays behind. The inputs lie outside it, in the test's own folder.
TEST_F (RenderTest, FullDiskLeavesNoFile)
{
	mountPoint = path ("small");
	mkdir (mountPoint.c_str (), 0755);
	if (mount ("tmpfs", mountPoint.c_str (), "tmpfs", 0, "size=64k") != 0)
	{
		// Cleared so that TearDown does not try to unmount a plain folder.
		mountPoint.clear ();
		GTEST_SKIP () << "cannot mount a small tmpfs here (needs root)";
	}
	write ("in.wav", music (1.0)); // 375 KiB of output
	write ("side.wav", constant (1.0, 0.5));
	const Outcome run = render ({"--sidechain", path ("side.wav"), "--set", "Duck Amount=-10", "--levels",
	                         path ("small/levels.csv"), "--face", path ("small/face.png"), "-o", mountPoint,
	                         path ("in.wav")});
	EXPECT_EQ (run.status, 1);
	EXPECT_NE (run.err.find ("No space left on device"), std::string::npos) << run.err;
	EXPECT_EQ (run.err.find ('\n'), run.err.size () - 1) << run.err;
	EXPECT_TRUE (listing (mountPoint).empty ());
}

// --- the finished episode -------------------------------------------------------------

/** A mono tone of amplitude a from `from` seconds on, silent before. */
Audio toneFrom (double seconds, double from, double a, double hz, int rate)
{
	// The phase is counted from the start of the tone, so it begins at zero and rises without a
	// jump. Frames before that stay exactly 0, which gives later tests a sharp and known onset.
	Audio v;
	v.rate = rate;
	v.channels.assign (1, std::vector<double> (static_cast<size_t> (seconds * rate), 0.0));
	for (size_t j = static_cast<size_t> (from * rate); j < v.frames (); ++j)
		v.channels[0][j] = a * std::sin (2 * M_PI * hz * (static_cast<double> (j) / rate - from));
	return v;
}

// Renders the ducked music once alone and once with --mix, then rebuilds the mix by hand from the
// first result and the voice. The voice is both the sidechain and the added signal.
TEST_F (RenderTest, MixAddsTheVoiceToTheDuckedMusicAndLastsAsLongAsTheLonger)
{
	write ("music.wav", music (1.0));
	write ("voice.wav", toneFrom (1.5, 0.25, 0.3, 300, kRate)); // half a second longer
	const std::vector<std::string> duck = {"--sidechain", path ("voice.wav"), "--set", "Duck Amount=-12",
	                                       "--set", "Duck Threshold=-30"};
	std::vector<std::string> plain = duck, mixed = duck;
	for (const char* a : {"-o", "ducked.wav"})
		plain.push_back (a);
	// Replaces the bare name pushed as a placeholder with its path in the test's folder.
	plain.back () = path ("ducked.wav");
	plain.push_back (path ("music.wav"));
	for (const std::string& a : {std::string ("--mix"), std::string ("-6"), std::string ("-o"), path ("mixed.wav"),
	                             path ("music.wav")})
		mixed.push_back (a);
	Outcome run = render (plain);
	ASSERT_EQ (run.status, 0) << run.err;
	run = render (mixed);
	ASSERT_EQ (run.status, 0) << run.err;

	const Audio ducked = read ("ducked.wav"), out = read ("mixed.wav"), voice = read ("voice.wav");
	// Without --mix the output keeps the music's 48000 frames, although the sidechain has 72000.
	ASSERT_EQ (ducked.frames (), static_cast<size_t> (kRate));
	ASSERT_EQ (out.frames (), voice.frames ());
	// The level given to --mix, as a factor of about 0.501. The mono voice goes into both channels
	// at that same level.
	const double g = std::pow (10.0, -6.0 / 20);
	for (size_t j = 0; j < out.frames (); ++j)
	{
		for (size_t c = 0; c < 2; ++c)
		{
			// Past the music's end the ducker works on silence: only the voice is left.
			const double music = j < ducked.frames () ? ducked.channels[c][j] : 0.0;
			ASSERT_NEAR (out.channels[c][j], music + g * voice.channels[0][j], 1e-6) << "frame " << j;
		}
	}
}

// Renders to a target loudness and measures the output again with the meter, so the summary's
// claim is checked against the written file. One case cannot reach its target and must stop at the
// true-peak ceiling instead.
TEST_F (RenderTest, LoudnessMeetsTheTargetOrStopsAtTheCeiling)
{
	write ("music.wav", music (5.0)); // about -9 LUFS, peaks at -6 dBFS
	struct Case
	{
		std::vector<std::string> args;
		// NAN marks the case that ends at the ceiling; its loudness is worked out from the
		// shortfall in the summary.
		double lufs;        // expected output loudness
		const char* said;   // in the summary
	};
	const std::vector<Case> cases = {
	    {{"--loudness", "-16", "-o", path ("a.wav")}, -16.0, "to -16.0 LUFS"},
	    {{"--loudness", "-23", "--bits", "16", "-o", path ("a.flac")}, -23.0, "to -23.0 LUFS"},
	    // The gain to -5 LUFS would put the true peak past a -4 dBTP ceiling.
	    {{"--loudness=-5", "--true-peak=-4", "-o", path ("a.wav")}, NAN, "short of -5.0 LUFS"},
	};
	for (const Case& c : cases)
	{
		std::vector<std::string> args = c.args;
		args.push_back (path ("music.wav"));
		SCOPED_TRACE (args[0] + " " + args[1]);
		const Outcome run = render (args);
		ASSERT_EQ (run.status, 0) << run.err;
		EXPECT_NE (run.out.find (c.said), std::string::npos) << run.out;
		// The output path is the last but one argument, as the input was appended after it. The
		// folder and its slash are cut off because read () adds them again.
		const std::string name = args[args.size () - 2].substr (dir.size () + 1);
		const Audio out = read (name);
		std::vector<double> interleaved;
		for (size_t j = 0; j < out.frames (); ++j)
			for (const auto& ch : out.channels)
				interleaved.push_back (ch[j]);
		Ombrel::LoudnessMeter meter (2, kRate, {});
		meter.add (interleaved.data (), static_cast<int> (out.frames ()));
		if (!std::isnan (c.lufs))
		{
			EXPECT_NEAR (meter.integrated (), c.lufs, 0.1);
		}
		else
		{
			// At the ceiling, as far short of the target as the summary says.
			const size_t at = run.out.find (" dB short of");
			ASSERT_NE (at, std::string::npos);
			// Reads the number in front of " dB short of": from there the search goes back to the
			// space before it. For "2.1 dB short of" it starts at the 2 and atof stops at the next
			// space.
			const double shortfall = std::atof (run.out.c_str () + run.out.rfind (' ', at - 1) + 1);
			EXPECT_GT (shortfall, 1.0);
			// A shortfall of 2.1 dB, for example, means the file must measure -7.1 LUFS, within
			// 0.1.
			EXPECT_NEAR (meter.integrated (), -5.0 - shortfall, 0.1);
			EXPECT_NEAR (meter.truePeak (), -4.0, 0.01);
		}
	}

	// Silence cannot be brought anywhere: one line, and no file.
	write ("silence.wav", constant (2.0, 0.0, 2));
	const Outcome run = render ({"--loudness", "-16", "-o", path ("out"), path ("silence.wav")});
	EXPECT_EQ (run.status, 1);
	EXPECT_NE (run.err.find ("silent or too short to measure"), std::string::npos) << run.err;
	EXPECT_EQ (run.err.find ('\n'), run.err.size () - 1) << run.err;
	EXPECT_TRUE (listing (path ("out")).empty ());
}

// Checks that the sidechain is followed by time and not by sample number when its rate differs.
// Taking the 48 kHz samples as 44.1 kHz would move the onset from 2.0 s to 2.0 * 48000 / 44100 =
// 2.18 s, outside the allowed 2 ms.
TEST_F (RenderTest, VoiceAtAnotherRateDucksOnTimeAndRateResamplesTheOutput)
{
	// A steady bed at 44.1 kHz; a voice at 48 kHz that starts at 2.000 s.
	write ("bed.wav", constant (3.0, 0.25, 2, 44100));
	write ("voice48.wav", toneFrom (3.0, 2.0, 0.5, 500, 48000));
	Outcome run = render ({"--sidechain", path ("voice48.wav"), "--set", "Duck Amount=-12", "--set",
	                       "Duck Threshold=-30", "-o", path ("ducked.wav"), path ("bed.wav")});
	ASSERT_EQ (run.status, 0) << run.err;
	const Audio out = read ("ducked.wav");
	ASSERT_EQ (out.rate, 44100);
	ASSERT_EQ (out.frames (), static_cast<size_t> (3 * 44100));
	// Finds the first frame where the steady 0.25 has dropped by more than 0.1 percent. If nothing
	// ducks, the count runs to the end, 3.0 s, and the upper limit below fails.
	size_t first = 0;
	while (first < out.frames () && out.channels[0][first] > 0.25 * 0.999)
		++first;
	EXPECT_GE (static_cast<double> (first) / 44100, 2.0);
	EXPECT_LT (static_cast<double> (first) / 44100, 2.002);

	for (int rate : {48000, 22050})
	{
		run = render ({"--rate", std::to_string (rate), "-o", path ("r.wav"), path ("bed.wav")});
		ASSERT_EQ (run.status, 0) << run.err;
		const Audio r = read ("r.wav");
		EXPECT_EQ (r.rate, rate);
		// The length in seconds must stay: 144000 frames at 48 kHz and 66150 at 22.05 kHz, give or
		// take one for rounding.
		EXPECT_NEAR (static_cast<double> (r.frames ()), 3.0 * rate, 1.0);
		EXPECT_NE (run.out.find ("written at " + std::to_string (rate) + " Hz"), std::string::npos) << run.out;
	}
}

TEST_F (RenderTest, LossyOutputsReadBackAndMp3InputsWork)
{
	write ("music.wav", constant (2.0, 0.0, 2, 44100));
	Audio tone = toneFrom (2.0, 0.0, 0.3, 440, 44100);
	// Makes the tone stereo with two equal channels. A vector may be given its own element here;
	// push_back copes with the move to new memory.
	tone.channels.push_back (tone.channels[0]);
	write ("music.wav", tone);
	struct Case
	{
		std::vector<std::string> args;
		const char* output;
		int rate;
	};
	// The rate belongs to each case because an output format may force its own. The last case
	// gives a folder, so the file name comes from the input and the type from --format.
	const std::vector<Case> cases = {
	    {{"-o", path ("out.mp3")}, "out.mp3", 44100},
	    {{"-o", path ("out.opus")}, "out.opus", 48000}, // Opus runs at 48 kHz
	    {{"-o", path ("out.ogg")}, "out.ogg", 44100},
	    {{"--format", "mp3", "--bitrate", "64", "-o", path ("folder")}, "folder/music.mp3", 44100},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE (c.output);
		std::vector<std::string> args = c.args;
		args.push_back (path ("music.wav"));
		const Outcome run = render (args);
		ASSERT_EQ (run.status, 0) << run.err;
		const Audio back = read (c.output);
		EXPECT_EQ (back.rate, c.rate);
		EXPECT_EQ (back.channels.size (), 2u);
		// Encoders may pad the end to a whole frame.
		EXPECT_GE (static_cast<double> (back.frames ()), 2.0 * c.rate - 1);
		// Allows up to 2400 extra frames, which is 50 ms at 48 kHz. Samples are not compared, as
		// lossy coding changes them.
		EXPECT_LT (static_cast<double> (back.frames ()), 2.0 * c.rate + 2400);
	}
	// An MP3 as input.
	const Outcome run = render ({"-o", path ("from-mp3.wav"), path ("out.mp3")});
	ASSERT_EQ (run.status, 0) << run.err;
	EXPECT_EQ (read ("from-mp3.wav").rate, 44100);
	EXPECT_GE (read ("from-mp3.wav").frames (), static_cast<size_t> (2 * 44100));
}

// Renders each dither setting twice and demands equal files, so any noise added must be the same
// from run to run. Then it looks at the mean error, which rounding must not shift.
TEST_F (RenderTest, SixteenBitsAreDitheredReproduciblyWithoutDcOffset)
{
	// A 1 kHz sine at -70 dBFS, in floats: about 10 steps of 16 bits high.
	Audio sine = toneFrom (1.0, 0.0, std::pow (10.0, -70.0 / 20), 1000, kRate);
	write ("sine.wav", sine);
	for (const char* dither : {"tpdf", "none"})
	{
		SCOPED_TRACE (dither);
		ASSERT_EQ (render ({"--bits", "16", "--dither", dither, "-o", path ("a.wav"), path ("sine.wav")}).status, 0);
		ASSERT_EQ (render ({"--bits", "16", "--dither", dither, "-o", path ("b.wav"), path ("sine.wav")}).status, 0);
		EXPECT_EQ (slurp (path ("a.wav")), slurp (path ("b.wav")));
		const Audio out = read ("a.wav");
		// The mean difference between output and input, in steps of 16 bits. Always rounding down
		// would give about half a step, ten times the limit of 0.05.
		double dc = 0;
		for (size_t j = 0; j < out.frames (); ++j)
			dc += (out.channels[0][j] - sine.channels[0][j]) * 32768 / static_cast<double> (out.frames ());
		EXPECT_LT (std::fabs (dc), 0.05);
	}
}

// Two groups of errors with their own status: values that cannot be read or lie out of range end
// with 2, and options that do not fit each other or the output end with 1.
TEST_F (RenderTest, BadValuesOfTheEpisodeOptions)
{
	write ("in.wav", music (0.05));
	write ("side.wav", constant (0.05, 0.1));
	const std::string in = path ("in.wav"), out = path ("out");
	struct BadCase
	{
		std::vector<std::string> args;
		int status;
		std::string expected;
	};
	const std::vector<BadCase> cases = {
	    {{"--dither", "shaped", "-o", out, in}, 2, "--dither 'shaped': expected tpdf"},
	    {{"--sidechain", path ("side.wav"), "--mix=loud", "-o", out, in}, 2, "--mix 'loud'"},
	    {{"--sidechain", path ("side.wav"), "--mix", "30", "-o", out, in}, 2, "--mix '30'"},
	    {{"--loudness", "-80", "-o", out, in}, 2, "--loudness '-80'"},
	    {{"--loudness", "-16", "--true-peak", "1", "-o", out, in}, 2, "--true-peak '1'"},
	    {{"--rate", "44.1k", "-o", out, in}, 2, "--rate '44.1k'"},
	    {{"--rate", "1000", "-o", out, in}, 2, "--rate '1000'"},
	    {{"--format", "wma", "-o", out, in}, 2, "--format 'wma'"},
	    {{"--bitrate", "1000", "-o", out, in}, 2, "--bitrate '1000'"},
	    {{"--mix", "-o", out, in}, 1, "--mix adds the sidechain"},
	    {{"--bitrate", "96", "-o", out, in}, 1, "is not an MP3 or Opus file"},
	    {{"--bits", "16", "-o", path ("x.mp3"), in}, 1, "leave out --bits"},
	    {{"--format", "flac", "-o", out, in}, 1, "give --bits 16 or --bits 24"},
	};
	for (const BadCase& c : cases)
	{
		SCOPED_TRACE (c.args[0] + " " + c.args[1]);
		const Outcome run = render (c.args);
		EXPECT_EQ (run.status, c.status);
		EXPECT_NE (run.err.find (c.expected), std::string::npos) << run.err;
		// With status 1 the first line break is the last character. With status 2 exactly 28
		// characters follow the first line, so a change to that trailing text must change this
		// number.
		EXPECT_EQ (run.err.find ('\n'), run.err.size () - 1 - (c.status == 2 ? 28 : 0)) << run.err;
		EXPECT_TRUE (listing (out).empty ());
	}
	// An unwritable episode leaves nothing, the temporary samples of --loudness included.
	write ("long.wav", music (1.0));
	// The folder can be entered and listed but not written to, so the output cannot be created
	// there.
	mkdir (path ("locked").c_str (), 0500);
	const Outcome run = render ({"--loudness", "-16", "-o", path ("locked/x.mp3"), path ("long.wav")});
	// Root ignores folder permissions and may well succeed, so failure is demanded of other users
	// only.
	if (geteuid () != 0)
	{
		EXPECT_EQ (run.status, 1);
	}
	// A run that succeeded has rightly left its file, so the empty folder is required only after a
	// failure.
	if (run.status != 0)
	{
		EXPECT_TRUE (listing (path ("locked")).empty ());
	}
}

// --- the measurements behind --levels ----------------------------------------------------

TEST (LevelTrackerTest, RowsFollowTheTenMillisecondGridAndCarryTheGainOverSilence)
{
	// 44.1 kHz: windows of 441 frames, fed in blocks of 300 that straddle their ends.
	constexpr int kFrames = 1000;
	// 1000 frames make windows from 0, 441 and 882, the last with only 118 frames. The blocks
	// begin at 0, 300, 600 and 900, so the second and third each contain the end of a window.
	std::vector<float> in (kFrames), out (kFrames), ref (kFrames);
	for (int j = 0; j < kFrames; ++j)
	{
		// The first level is negative, so its peak of 0.5 comes out right only if the size of a
		// sample counts and not its sign.
		in[j] = j < 441 ? -0.5f : j < 882 ? 0.25f : 0.125f;
		ref[j] = j < 441 ? 0.5f : 0.0f; // silent reference after the first window: nothing to divide by
		out[j] = ref[j] * 0.1f;
	}
	Ombrel::LevelTracker levels (44100, true);
	for (int j = 0; j < kFrames; j += 300)
	{
		// Each array holds the single channel's pointer, moved on to the start of this block.
		float* i[1] = {in.data () + j};
		float* o[1] = {out.data () + j};
		float* r[1] = {ref.data () + j};
		// The last block has only 100 frames, hence the min.
		levels.add (i, o, r, 1, std::min (300, kFrames - j));
	}
	// Needed for the third row: its window is never filled, so it is closed only here.
	levels.finish ();

	const auto& rows = levels.rows ();
	ASSERT_EQ (rows.size (), 3u);
	const double inPeaks[] = {0.5, 0.25, 0.125};
	for (size_t k = 0; k < 3; ++k)
	{
		EXPECT_DOUBLE_EQ (rows[k].time, 0.01 * static_cast<double> (k));
		// The three levels are powers of two and exact in float and double, so a plain equality
		// holds.
		EXPECT_EQ (rows[k].inPeak, inPeaks[k]);
		// In the first window the gain is 0.05 / 0.5 = 0.1. In the other two the reference is
		// silent, and the rows must repeat 0.1 instead of dividing zero by zero.
		EXPECT_NEAR (rows[k].duckGain, 0.1, 1e-7);
	}
	EXPECT_NEAR (rows[0].outPeak, 0.05f, 1e-8);
	EXPECT_EQ (rows[1].outPeak, 0.0f);
	EXPECT_NEAR (levels.deepestGain (), 0.1, 1e-7);
	EXPECT_EQ (levels.peakIn (), 0.5f);
	EXPECT_EQ (levels.frames (), kFrames);
}

} // namespace
