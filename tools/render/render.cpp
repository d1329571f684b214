// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-render: a small VST 3 host for files. Loads the effect's bundle through its
// exports, sets it up from a preset and parameter texts, and renders audio files through
// it, each with its own instance, in parallel; measures levels and ducking on the way and
// can paint the editor face as it stands at the end.
#include "effect_instance.h"
#include "output_file.h"
#include "param_settings.h"
#include "preset_io.h"
#include "preset_lookup.h"
#include "progress_bar.h"
#include "render_args.h"
#include "render_job.h"
#include "render_outputs.h"
#include "ombrel_version.h"
#include "vst3_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Ombrel;

namespace {

// Takes the command from its arguments to its exit status in one pass through main. The effect is
// loaded once, and one instance, settings, receives the preset and the single parameters; its
// state goes into a RenderPlan shared by the renders. Inputs, output paths and the output folder
// are checked before rendering begins. Worker threads then draw files from the jobs vector through
// an atomic index and leave a report in each. Summary, level list and face follow once the workers
// have joined.
const char* const kDuckAmountTitle = "Duck Amount";

// The fixed result of 1 lets main end with it at once or, after rendering, keep it as the exit
// status and carry on.
int fail (const std::string& message)
{
	std::fprintf (stderr, "ombrel-render: %s\n", message.c_str ());
	return 1;
}

bool exists (const std::string& path)
{
	struct stat st {};
	return stat (path.c_str (), &st) == 0;
}

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// does not.
bool isFolder (const std::string& path)
{
	struct stat st {};
	return stat (path.c_str (), &st) == 0 && S_ISDIR (st.st_mode);
}

std::string nameOf (const std::string& path)
{
	const size_t slash = path.rfind ('/');
	return slash == std::string::npos ? path : path.substr (slash + 1);
}

// Looks for the dot in the name alone, so "mix.v2/take" has no extension, and compares in lower
// case, so "take.WAV" passes. Main decides with it whether -o names a file or a folder.
bool hasAudioExtension (const std::string& path)
{
	const std::string name = nameOf (path);
	const size_t dot = name.rfind ('.');
	if (dot == std::string::npos)
		return false;
	std::string ext = name.substr (dot + 1);
	// tolower is undefined for negative values, which a plain char can hold in a non-ASCII name;
	// hence the cast to unsigned char.
	for (char& c : ext)
		c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
	return ext == "wav" || ext == "aif" || ext == "aiff" || ext == "flac";
}

/** The bundle that came with this program (built beside it in build/<preset>/, or
    installed under its prefix), else the one installed for the user. */
std::string defaultPlugin ()
{
	const std::string parent = programParent ();
	if (!parent.empty ())
	{
		for (const char* beside : {"/Ombrel.vst3", "/lib/vst3/Ombrel.vst3"})
			if (isFolder (parent + beside))
				return parent + beside;
	}
	// Returned without a look whether it exists: a missing bundle shows when main loads it.
	return homeFolder () + "/.vst3/Ombrel.vst3";
}

/** Creates folder and its missing parents. */
bool makeFolders (const std::string& folder, std::string& error)
{
	// Grows the path by one component per round: "a/b" gives "a" with start at 2, then "a/b" with
	// start at 4, which is past the length of 3 and ends the loop.
	std::string partial;
	size_t start = 0;
	while (start <= folder.size ())
	{
		const size_t slash = folder.find ('/', start);
		const size_t end = slash == std::string::npos ? folder.size () : slash;
		partial = folder.substr (0, end);
		// The slash that opens an absolute path yields an empty first part, which mkdir would
		// refuse, so it is passed over like the folders that are already there.
		if (!partial.empty () && !isFolder (partial) && mkdir (partial.c_str (), 0777) != 0)
		{
			error = "cannot create the output folder '" + folder + "': " +
			        (exists (partial) ? "'" + partial + "' is not a folder" : std::string (std::strerror (errno)));
			return false;
		}
		start = end + 1;
	}
	return true;
}

// One input and its result. Main fills the fields above report while checking, a single worker
// writes report, and main reads it after the join, so no lock is needed.
struct FileJob
{
	std::string input;
	std::string output;
	int format = 0;
	int64_t frames = 0;
	int sampleRate = 0;
	RenderReport report;
};

} // namespace

int main (int argc, char** argv)
{
	RenderArgs args;
	std::string error;
	if (!parseRenderArgs (std::vector<std::string> (argv + 1, argv + argc), args, error))
	{
		std::fprintf (stderr, "ombrel-render: %s\nTry 'ombrel-render --help'.\n", error.c_str ());
		return 2;
	}
	if (args.help)
	{
		std::fputs (renderUsage (), stdout);
		return 0;
	}
	if (args.version)
	{
		std::printf ("ombrel-render %s\n", OMBREL_VERSION);
		return 0;
	}
	// Listing, saving a preset, painting the face and printing the preset folder work from the
	// settings alone and need no input.
	if (args.inputs.empty () && !args.list && args.savePreset.empty () && args.face.empty () && !args.presetFolder)
	{
		std::fprintf (stderr, "ombrel-render: no input files\nTry 'ombrel-render --help'.\n");
		return 2;
	}
	if (!args.inputs.empty () && args.output.empty ())
		return fail ("no output given: -o FOLDER (or -o FILE for one input)");
	if (args.inputs.size () > 1 && (!args.face.empty () || !args.levels.empty ()))
		return fail ("--face and --levels take one input file, not " + std::to_string (args.inputs.size ()));
	if (args.inputs.empty () && !args.levels.empty ())
		return fail ("--levels needs an input file");
	OutputFile::removeTempFilesOnSignals ();

	// The module, its effect class and an instance that holds the settings.
	Vst3Module module;
	const std::string pluginPath = args.plugin.empty () ? defaultPlugin () : args.plugin;
	if (!module.load (pluginPath, error))
		return fail ("--plugin: " + error);
	PClassInfo classInfo {};
	if (!module.findAudioEffect (classInfo))
		return fail ("--plugin: '" + pluginPath + "' offers no audio effect");
	const FUID classId = FUID::fromTUID (classInfo.cid);
	// The class name sits in a fixed array; strnlen stops at the array's end should no terminating
	// zero come before it.
	const std::string presetSubFolder =
	    module.vendor () + "/" + std::string (classInfo.name, strnlen (classInfo.name, sizeof (classInfo.name)));
	const std::string presetFolder = userPresetFolder (presetSubFolder);
	// Answered only now because the folder's name needs the vendor and class name out of the
	// loaded module. Returning here leaves the other actions undone, such as --list.
	if (args.presetFolder)
	{
		std::printf ("%s\n", presetFolder.c_str ());
		return 0;
	}

	// Declared after module and so destroyed before it: the instance's code belongs to the loaded
	// bundle and must not outlast it.
	EffectInstance settings;
	if (!settings.create (module.factory (), classInfo.cid, error))
		return fail ("--plugin: " + error);
	IEditController& controller = *settings.controller;

	// The preset comes first so that --set changes single values on top of it. The settings follow
	// in their stored order, and the first one refused ends the run.
	if (!args.preset.empty ())
	{
		const std::string path = findPreset (args.preset, presetFolder, presetSubFolder);
		if (!loadPreset (path, classId, settings.component, error))
			return fail ("--preset: " + error);
	}
	for (const RenderArgs::Setting& setting : args.settings)
	{
		if (!applySetting (controller, setting.name, setting.value, error))
			return fail (setting.option + ": " + error);
	}
	if (args.list)
		std::fputs (parameterListing (controller).c_str (), stdout);
	if (!args.savePreset.empty ())
	{
		if (!savePreset (args.savePreset, classId, settings.component, error))
			return fail ("--save-preset: " + error);
	}

	RenderPlan plan;
	plan.factory = module.factory ();
	std::memcpy (plan.cid, classInfo.cid, sizeof (TUID));
	// Captured after the preset and --set, so that the state handed to the renders holds both.
	if (!componentState (settings.component, plan.state))
		return fail ("the effect gave no state");
	plan.blockSize = args.blockSize;
	plan.doublePrecision = args.doublePrecision;
	plan.bits = args.bits;
	plan.keepLevels = !args.levels.empty ();
	plan.sidechainPath = args.sidechain;

	// The inputs, the sidechain and the outputs, all checked before anything is rendered.
	std::vector<FileJob> jobs (args.inputs.size ());
	int sideRate = 0;
	if (!args.sidechain.empty ())
	{
		int channels = 0, format = 0;
		int64_t frames = 0;
		if (!probeAudioFile (args.sidechain, "sidechain", channels, sideRate, frames, format, error))
			return fail ("--sidechain: " + error);
	}
	// With one input, "-o out.wav" names a file, unless a folder of that name exists; "-o out" and
	// "-o out.wav/" name folders. back () needs a non-empty text, which the earlier check for a
	// missing -o ensures whenever there is an input.
	const bool outputIsFile = args.inputs.size () == 1 && !isFolder (args.output) &&
	                          args.output.back () != '/' && hasAudioExtension (args.output);
	std::string outputFolder = args.output;
	if (outputIsFile)
	{
		const size_t slash = args.output.rfind ('/');
		// "out/a.wav" gives "out". For "/a.wav" the slash is at 0, and the minimum length of 1
		// keeps "/" instead of an empty name.
		outputFolder = slash == std::string::npos ? "." : args.output.substr (0, std::max<size_t> (slash, 1));
	}
	else
	{
		// Trailing slashes go, since one is put back before each file name; the size test keeps a
		// lone "/" whole.
		while (outputFolder.size () > 1 && outputFolder.back () == '/')
			outputFolder.pop_back ();
	}
	int64_t totalFrames = 0;
	for (size_t i = 0; i < jobs.size (); ++i)
	{
		FileJob& job = jobs[i];
		job.input = args.inputs[i];
		int channels = 0, format = 0;
		if (!probeAudioFile (job.input, "input", channels, job.sampleRate, job.frames, format, error))
			return fail (error);
		if (sideRate != 0 && sideRate != job.sampleRate)
			return fail ("--sidechain: '" + args.sidechain + "' runs at " + std::to_string (sideRate) +
			             " Hz, the input '" + job.input + "' at " + std::to_string (job.sampleRate) + " Hz");
		job.output = outputIsFile ? args.output : outputFolder + "/" + nameOf (job.input);
		job.format = outputFormat (job.output, format, args.bits, channels, job.sampleRate, error);
		if (job.format == 0)
			return fail ("-o: " + error);
		// Inputs from different folders can share a name: "a/x.wav" and "b/x.wav" with "-o out"
		// both lead to "out/x.wav", and two workers would write it at once.
		for (size_t k = 0; k < i; ++k)
		{
			if (jobs[k].output == job.output)
				return fail ("'" + jobs[k].input + "' and '" + job.input + "' would both be written to '" +
				             job.output + "'");
		}
		totalFrames += job.frames;
	}
	if (!jobs.empty ())
	{
		// Folders are created only for a folder output, and only once the inputs have passed. With
		// a file output the folder must already exist.
		if (!outputIsFile && !isFolder (outputFolder) && !makeFolders (outputFolder, error))
			return fail ("-o: " + error);
		if (!canWriteInFolder (outputFolder, error))
			return fail ("-o: " + error);
		// Never overwrite an input: its output would replace it.
		for (const FileJob& job : jobs)
		{
			struct stat in {}, out {};
			if (stat (job.output.c_str (), &out) == 0 && stat (job.input.c_str (), &in) == 0 &&
			    in.st_dev == out.st_dev && in.st_ino == out.st_ino)
				return fail ("-o: the output '" + job.output + "' is the input itself; choose another folder");
		}
	}

	// The ducker's depth is measured against an instance with the ducker off.
	const int duckId = findParam (controller, kDuckAmountTitle);
	// Without a sidechain, or with the amount already at 0, there is no ducking to compare, and
	// referenceState stays as it was built.
	if (!args.sidechain.empty () && duckId >= 0)
	{
		const ParamValue amount = controller.getParamNormalized (static_cast<ParamID> (duckId));
		if (amount > 0)
		{
			// The ducker is off only while referenceState is taken; plan.state was captured
			// earlier and keeps the real amount. The amount must be put back, because the same
			// controller paints the face at the end.
			controller.setParamNormalized (static_cast<ParamID> (duckId), 0.0);
			componentState (settings.component, plan.referenceState);
			controller.setParamNormalized (static_cast<ParamID> (duckId), amount);
		}
	}

	// Render, each file with its own instance, several at once.
	std::atomic<int64_t> framesDone {0};
	plan.framesDone = &framesDone;
	// hardware_concurrency may return 0 when the number is unknown, which would leave no worker at
	// all.
	const unsigned cores = std::max (1u, std::thread::hardware_concurrency ());
	const size_t threads = args.jobs > 0 ? static_cast<size_t> (args.jobs) : cores;
	// 3 files with 8 threads make 3 workers, and the spare threads turn pipelined on; 8 files with
	// 8 threads make 8 workers and leave it off.
	const size_t workers = std::min<size_t> (jobs.size (), threads);
	// Fewer files than threads: each file's effect gets a thread of its own beside its file work.
	plan.pipelined = workers < threads;
	const auto started = std::chrono::steady_clock::now ();
	{
		// The inner block ends the bar before the summary prints: its destructor joins the drawing
		// thread and clears the line. framesDone is declared outside, so it outlives the bar that
		// refers to it.
		ProgressBar progress (framesDone, totalFrames);
		std::atomic<size_t> next {0};
		std::vector<std::thread> threads;
		for (size_t w = 0; w < workers; ++w)
		{
			threads.emplace_back ([&] {
				// next++ hands each index to one worker only, so no two touch the same job. A
				// worker takes a new file as soon as it is free, which evens out long and short
				// files.
				for (size_t i = next++; i < jobs.size (); i = next++)
					jobs[i].report = renderFile (plan, jobs[i].input, jobs[i].output, jobs[i].format);
			});
		}
		for (std::thread& t : threads)
			t.join ();
	}
	const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now () - started).count ();

	int status = 0;
	double audioSeconds = 0;
	int rendered = 0;
	for (const FileJob& job : jobs)
	{
		const RenderReport& r = job.report;
		if (!r.ok)
		{
			// A failed file sets the exit status and the loop goes on, so the others are still
			// reported; it adds neither to rendered nor to audioSeconds.
			status = fail (r.error);
			continue;
		}
		++rendered;
		const double seconds = static_cast<double> (r.frames) / r.sampleRate;
		audioSeconds += seconds;
		// The texts behind the c_str () calls are temporaries that live until the whole printf
		// expression ends; a pointer kept beyond this statement would dangle.
		std::printf ("%s -> %s\n  %.2f s, %s, %d Hz; peak in %s dBFS, out %s dBFS; deepest ducking %s\n",
		             job.input.c_str (), job.output.c_str (), seconds, r.channels == 1 ? "mono" : "stereo",
		             r.sampleRate, dbText (r.levels->peakIn ()).c_str (), dbText (r.levels->peakOut ()).c_str (),
		             r.duckMeasured ? (dbText (r.levels->deepestGain ()) + " dB").c_str ()
		                            : "- (the ducker is off or has no sidechain)");
	}
	// 120 s of audio rendered in 4 s reads as 30.0x; a measured time of 0 prints 0.0x instead of
	// dividing by it.
	if (!jobs.empty ())
		std::printf ("Rendered %d of %zu file%s, %.2f s of audio, in %.2f s: %.1fx real time\n", rendered, jobs.size (),
		             jobs.size () == 1 ? "" : "s", audioSeconds, wall, wall > 0 ? audioSeconds / wall : 0.0);

	// What the single file left on the face and in the level list.
	const RenderReport* only = jobs.size () == 1 && jobs[0].report.ok ? &jobs[0].report : nullptr;
	if (!args.levels.empty () && only)
	{
		if (!writeLevels (args.levels, *only->levels, only->duckMeasured, error))
			status = fail ("--levels: " + error);
	}
	// Painted from the settings alone when there are no files, with the meters at 0 and the
	// ducking at a gain of 1, or after the one file succeeded. If that file failed, no face is
	// written.
	if (!args.face.empty () && (jobs.empty () || only))
	{
		const float meterL = only ? only->levels->meterL () : 0.0f;
		const float meterR = only ? only->levels->meterR () : 0.0f;
		const float duck = only ? only->levels->duckMeter () : 1.0f;
		if (!writeFace (args.face, controller, meterL, meterR, duck, args.sidechain, error))
			status = fail ("--face: " + error);
	}
	std::fflush (stdout);
	return status;
}
