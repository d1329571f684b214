// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_job.h"

#include "effect_instance.h"
#include "loudness_meter.h"
#include "mixer.h"
#include "output_file.h"
#include "output_format.h"
#include "output_writer.h"
#include "preset_io.h"
#include "sidechain_source.h"
#include "work_queue.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Frames read and written per libsndfile call, at least: large transfers, cut into whole
// blocks of the effect. Larger when the effect runs on a thread of its own, so that the two
// threads meet less often.
constexpr int kChunkFrames = 16384;
constexpr int kPipelinedChunkFrames = 65536;

int chunkFrames (int blockSize, bool pipelined)
{
	return blockSize * std::max (1, (pipelined ? kPipelinedChunkFrames : kChunkFrames) / blockSize);
}

/** Closes a SNDFILE when it goes out of scope. */
struct SoundFile
{
	SNDFILE* file = nullptr;
	~SoundFile ()
	{
		if (file)
			sf_close (file);
	}
	/** Closes now; false when libsndfile reports an error while finishing the file. */
	bool close ()
	{
		const int status = file ? sf_close (file) : 0;
		file = nullptr;
		return status == 0;
	}
};

sf_count_t readFrames (SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float (f, p, n); }
sf_count_t readFrames (SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double (f, p, n); }

void setBuffers (AudioBusBuffers& bus, float** channels) { bus.channelBuffers32 = channels; }
void setBuffers (AudioBusBuffers& bus, double** channels) { bus.channelBuffers64 = channels; }

/** Runs one task at a time on its own thread: the effect's blocks beside the rest of a
    file's work, when there is a core to spare. */
class Helper
{
public:
	Helper () : thread ([this] { loop (); }) {}
	~Helper ()
	{
		{
			std::lock_guard<std::mutex> lock (mutex);
			quit = true;
		}
		changed.notify_all ();
		thread.join ();
	}
	void start (std::function<void ()> next)
	{
		std::lock_guard<std::mutex> lock (mutex);
		task = std::move (next);
		busy = true;
		changed.notify_all ();
	}
	void wait ()
	{
		std::unique_lock<std::mutex> lock (mutex);
		changed.wait (lock, [this] { return !busy; });
	}

private:
	void loop ()
	{
		std::unique_lock<std::mutex> lock (mutex);
		for (;;)
		{
			changed.wait (lock, [this] { return quit || busy; });
			if (busy)
			{
				lock.unlock ();
				task ();
				lock.lock ();
				busy = false;
				changed.notify_all ();
			}
			else if (quit)
				return;
		}
	}

	std::mutex mutex;
	std::condition_variable changed;
	std::function<void ()> task;
	bool busy = false;
	bool quit = false;
	std::thread thread; // last: starts once the rest is built
};

/** One file's samples on their way through the effect: read, deinterleaved, processed by
    the effect (and the reference), measured, interleaved and written, a chunk at a time. */
template <typename Sample>
class Runner
{
public:
	Runner (const RenderPlan& plan, SNDFILE* input, SidechainSource* sidechain, OutputWriter& output, int channels,
	        int sideChannels, EffectInstance& effect, EffectInstance* reference, LevelTracker& levels,
	        LoudnessMeter* inputLoudness, WorkQueue* meters, const std::string& inputPath, std::string& error)
	: plan (plan), input (input), sidechain (sidechain), output (output), channels (channels),
	  sideChannels (sideChannels), effect (effect), reference (reference), levels (levels),
	  inputLoudness (inputLoudness), meters (meters), inputPath (inputPath), error (error),
	  chunk (chunkFrames (plan.blockSize, plan.pipelined))
	{
		for (Slot& s : slots)
		{
			s.interleaved.assign (static_cast<size_t> (chunk) * channels, Sample (0));
			for (auto* set : {&s.in, &s.out, &s.ref, &s.side})
				for (auto& channel : *set)
					channel.assign (static_cast<size_t> (chunk), Sample (0));
		}
	}

	/** One stage after the other. */
	bool runSerial ()
	{
		Slot& s = slots[0];
		for (;;)
		{
			const int n = read (s);
			if (n <= 0)
				return n == 0;
			processEffect (s, n);
			processReference (s, n);
			if (!finish (s, n))
				return false;
		}
	}

	/** The effect's blocks of one chunk on a helper thread, while this thread runs the
	    reference on the same chunk, finishes the chunk before and reads the next. */
	bool runPipelined ()
	{
		Helper helper;
		int frames[2] = {read (slots[0]), 0};
		if (frames[0] <= 0)
			return frames[0] == 0;
		for (int cur = 0;; cur = 1 - cur)
		{
			const int other = 1 - cur;
			Slot& now = slots[cur];
			const int n = frames[cur];
			helper.start ([this, &now, n] { processEffect (now, n); });
			processReference (now, n);
			bool ok = frames[other] <= 0 || finish (slots[other], frames[other]);
			frames[other] = ok ? read (slots[other]) : -1;
			ok = ok && frames[other] >= 0;
			helper.wait ();
			if (!ok)
				return false;
			if (frames[other] == 0)
				return finish (now, n);
		}
	}

private:
	struct Slot
	{
		std::vector<Sample> interleaved;
		std::vector<Sample> in[2], out[2], ref[2], side[2];
	};

	/** Reads the next chunk into s; the frame count, 0 at the end, -1 on an error. With
	    --mix the input goes on as silence while the sidechain lasts. */
	int read (Slot& s)
	{
		int n = 0;
		if (!inputEnded)
		{
			n = static_cast<int> (readFrames (input, s.interleaved.data (), chunk));
			if (sf_error (input) != SF_ERR_NO_ERROR)
			{
				error = "cannot read '" + inputPath + "': " + sf_strerror (input);
				return -1;
			}
			n = std::max (n, 0);
			inputEnded = n < chunk;
			if (inputLoudness)
			{
				std::vector<Sample> copy (s.interleaved.begin (), s.interleaved.begin () + static_cast<size_t> (n) * channels);
				LoudnessMeter* meter = inputLoudness;
				meters->post ([meter, copy = std::move (copy), n] { meter->add (copy.data (), n); });
			}
		}
		int frames = n;
		if (sidechain)
		{
			// A shorter sidechain goes on as silence; a longer one is cut at the input's end,
			// or lengthens the output when it is mixed in.
			const int wanted = plan.mix && inputEnded ? chunk : n;
			const int m = sidechain->pull (s.side, wanted, error);
			if (m < 0)
				return -1;
			if (plan.mix)
				frames = std::max (n, m);
		}
		for (int c = 0; c < channels; ++c)
			for (int j = 0; j < frames; ++j)
				s.in[c][j] = j < n ? s.interleaved[static_cast<size_t> (j) * channels + c] : Sample (0);
		return frames;
	}

	/** Runs instance over the chunk's blocks: input and sidechain of s into target. */
	void processBlocks (EffectInstance& instance, Slot& s, std::vector<Sample> (&target)[2], bool withSidechain, int n)
	{
		Sample* inPtr[2] {};
		Sample* outPtr[2] {};
		Sample* sidePtr[2] {};
		AudioBusBuffers inputs[2] {};
		AudioBusBuffers outputs[1] {};
		inputs[0].numChannels = channels;
		setBuffers (inputs[0], inPtr);
		inputs[1].numChannels = sideChannels;
		setBuffers (inputs[1], sidePtr);
		outputs[0].numChannels = channels;
		setBuffers (outputs[0], outPtr);
		ProcessData data;
		data.processMode = kOffline;
		data.symbolicSampleSize = sizeof (Sample) == 8 ? kSample64 : kSample32;
		data.numInputs = withSidechain && sideChannels > 0 ? 2 : 1;
		data.inputs = inputs;
		data.numOutputs = 1;
		data.outputs = outputs;
		for (int offset = 0; offset < n; offset += plan.blockSize)
		{
			for (int c = 0; c < 2; ++c)
			{
				inPtr[c] = s.in[c].data () + offset;
				outPtr[c] = target[c].data () + offset;
				sidePtr[c] = s.side[c].data () + offset;
			}
			data.numSamples = std::min (plan.blockSize, n - offset);
			instance.process (data);
		}
	}

	void processEffect (Slot& s, int n) { processBlocks (effect, s, s.out, true, n); }

	/** The reference runs without its sidechain bus: the ducker stays off. */
	void processReference (Slot& s, int n)
	{
		if (reference)
			processBlocks (*reference, s, s.ref, false, n);
	}

	/** Measures the chunk block by block, as the meters see it, and writes it. */
	bool finish (Slot& s, int n)
	{
		framesRendered += n;
		for (int offset = 0; plan.trackLevels && offset < n; offset += plan.blockSize)
		{
			Sample* inPtr[2] = {s.in[0].data () + offset, s.in[1].data () + offset};
			Sample* outPtr[2] = {s.out[0].data () + offset, s.out[1].data () + offset};
			Sample* refPtr[2] = {s.ref[0].data () + offset, s.ref[1].data () + offset};
			levels.add (inPtr, outPtr, reference ? refPtr : nullptr, channels, std::min (plan.blockSize, n - offset));
		}
		if (plan.mix && sidechain)
		{
			Sample* outPtr[2] = {s.out[0].data (), s.out[1].data ()};
			const Sample* sidePtr[2] = {s.side[0].data (), s.side[1].data ()};
			mixVoice (outPtr, channels, sidePtr, sideChannels, plan.mixGain, n);
		}
		for (int c = 0; c < channels; ++c)
			for (int j = 0; j < n; ++j)
				s.interleaved[static_cast<size_t> (j) * channels + c] = s.out[c][j];
		if (!output.write (s.interleaved.data (), n, error))
			return false;
		if (plan.framesDone)
			plan.framesDone->fetch_add (n);
		return true;
	}

	const RenderPlan& plan;
	SNDFILE* input;
	SidechainSource* sidechain;
	OutputWriter& output;
	int channels;
	int sideChannels;
	EffectInstance& effect;
	EffectInstance* reference;
	LevelTracker& levels;
	LoudnessMeter* inputLoudness; // null: not measured
	WorkQueue* meters;
	const std::string& inputPath;
	std::string& error;
	int chunk;
	bool inputEnded = false;
	Slot slots[2];

public:
	int64_t framesRendered = 0;
};

template <typename Sample>
bool run (const RenderPlan& plan, SNDFILE* input, SidechainSource* sidechain, OutputWriter& output, int channels,
          int sideChannels, EffectInstance& effect, EffectInstance* reference, LevelTracker& levels,
          LoudnessMeter* inputLoudness, WorkQueue* meters, const std::string& inputPath, int64_t& frames,
          std::string& error)
{
	Runner<Sample> runner (plan, input, sidechain, output, channels, sideChannels, effect, reference, levels,
	                       inputLoudness, meters, inputPath, error);
	const bool ok = plan.pipelined ? runner.runPipelined () : runner.runSerial ();
	frames = runner.framesRendered;
	return ok;
}

/** Creates an instance with state, ready to process. */
bool startInstance (const RenderPlan& plan, const std::vector<char>& state, EffectInstance& instance,
                    double rate, int channels, int sideChannels, std::string& error)
{
	if (!instance.create (plan.factory, plan.cid, error))
		return false;
	// The state goes in before activation, so every control starts settled on its value.
	if (!applyComponentState (instance.component, state))
	{
		error = "the effect refused its settings";
		return false;
	}
	return instance.start (rate, plan.blockSize, plan.doublePrecision, channels, sideChannels, error);
}

} // namespace

bool probeAudioFile (const std::string& path, const char* role, int& channels, int& sampleRate,
                     int64_t& frames, int& format, std::string& error)
{
	SF_INFO info {};
	SoundFile file;
	struct stat st {};
	if (stat (path.c_str (), &st) != 0 || S_ISDIR (st.st_mode))
	{
		error = std::string ("cannot read the ") + role + " '" + path + "': " +
		        (S_ISDIR (st.st_mode) ? "it is a folder" : std::strerror (errno));
		return false;
	}
	file.file = sf_open (path.c_str (), SFM_READ, &info);
	if (!file.file)
	{
		error = std::string ("cannot read the ") + role + " '" + path + "': " + sf_strerror (nullptr);
		return false;
	}
	if (info.channels < 1 || info.channels > 2)
	{
		error = std::string ("the ") + role + " '" + path + "' has " + std::to_string (info.channels) +
		        " channels; only mono and stereo files are taken";
		return false;
	}
	if (info.samplerate <= 0)
	{
		error = std::string ("the ") + role + " '" + path + "' has no valid sample rate";
		return false;
	}
	channels = info.channels;
	sampleRate = info.samplerate;
	frames = info.frames;
	format = info.format;
	return true;
}

RenderReport renderFile (const RenderPlan& plan, const std::string& inputPath, const std::string& outputPath,
                         int format)
{
	const auto started = std::chrono::steady_clock::now ();
	RenderReport report;
	std::string& error = report.error;

	SF_INFO inInfo {};
	SoundFile input;
	input.file = sf_open (inputPath.c_str (), SFM_READ, &inInfo);
	if (!input.file)
	{
		error = "cannot read the input '" + inputPath + "': " + sf_strerror (nullptr);
		return report;
	}
	const int channels = inInfo.channels;
	report.channels = channels;
	report.sampleRate = inInfo.samplerate;

	SF_INFO sideInfo {};
	SoundFile sidechain;
	if (!plan.sidechainPath.empty ())
	{
		sidechain.file = sf_open (plan.sidechainPath.c_str (), SFM_READ, &sideInfo);
		if (!sidechain.file)
		{
			error = "cannot read the sidechain '" + plan.sidechainPath + "': " + sf_strerror (nullptr);
			return report;
		}
	}
	const int sideChannels = sidechain.file ? sideInfo.channels : 0;
	std::unique_ptr<SidechainSource> sideSource;
	if (sidechain.file)
		sideSource = std::make_unique<SidechainSource> (sidechain.file, sideChannels, sideInfo.samplerate,
		                                                inInfo.samplerate, plan.sidechainPath);

	EffectInstance effect;
	if (!startInstance (plan, plan.state, effect, inInfo.samplerate, channels, sideChannels, error))
		return report;
	const bool measure = !plan.referenceState.empty () && sideChannels > 0;
	std::unique_ptr<EffectInstance> reference;
	if (measure)
	{
		reference = std::make_unique<EffectInstance> ();
		if (!startInstance (plan, plan.referenceState, *reference, inInfo.samplerate, channels, 0, error))
			return report;
	}

	OutputFile out;
	if (!out.create (outputPath, error))
		return report;
	SF_INFO outInfo {};
	outInfo.format = format;
	outInfo.channels = channels;
	outInfo.samplerate = encodedRate (format, plan.rate ? plan.rate : inInfo.samplerate);
	SoundFile output;
	output.file = sf_open_fd (out.fd (), SFM_WRITE, &outInfo, SF_FALSE);
	if (!output.file)
	{
		error = "cannot write '" + outputPath + "': " + sf_strerror (nullptr);
		return report;
	}
	// Integer samples are made by the quantizer (rounded, dithered, clipped); this only
	// guards any other conversion.
	if (plan.bits != 0)
		sf_command (output.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
	// No PEAK chunk: it holds the time of writing, and the same render should give the same bytes.
	sf_command (output.file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
	if (isLossy (format) && !setBitrate (output.file, format, plan.bitrate ? plan.bitrate : defaultBitrate (format)))
	{
		error = "cannot write '" + outputPath + "': the encoder refused " +
		        std::to_string (plan.bitrate ? plan.bitrate : defaultBitrate (format)) + " kbit/s";
		return report;
	}

	OutputSettings settings;
	settings.format = format;
	settings.channels = channels;
	settings.rate = inInfo.samplerate;
	settings.fileRate = outInfo.samplerate;
	settings.bits = plan.bits;
	settings.dither = plan.dither;
	settings.normalize = plan.normalize;
	settings.targetLufs = plan.targetLufs;
	settings.ceilingDbtp = plan.ceilingDbtp;
	settings.shortTerm = plan.keepLevels;
	settings.summary = plan.summary;
	settings.truePeak = plan.truePeak;
	OutputWriter writer (settings, output.file, outputPath);
	std::unique_ptr<LoudnessMeter> inputLoudness;
	if (plan.summary)
	{
		LoudnessMeter::What what;
		what.truePeak = plan.truePeak;
		inputLoudness = std::make_unique<LoudnessMeter> (channels, inInfo.samplerate, what);
	}
	// Each meter measures on a thread of its own, in order: together they cost more than
	// the rest of a plain render.
	std::unique_ptr<WorkQueue> meters, outputMeters;
	if (inputLoudness)
		meters = std::make_unique<WorkQueue> ();
	if (writer.meter ())
	{
		outputMeters = std::make_unique<WorkQueue> ();
		writer.measureOn (outputMeters.get ());
	}

	report.levels = std::make_unique<LevelTracker> (inInfo.samplerate, plan.keepLevels);
	const bool ran = plan.doublePrecision
	                     ? run<double> (plan, input.file, sideSource.get (), writer, channels, sideChannels, effect,
	                                    reference.get (), *report.levels, inputLoudness.get (), meters.get (), inputPath, report.frames, error)
	                     : run<float> (plan, input.file, sideSource.get (), writer, channels, sideChannels, effect,
	                                   reference.get (), *report.levels, inputLoudness.get (), meters.get (), inputPath, report.frames, error);
	if (!ran || !writer.finish (error))
		return report;
	if (meters)
		meters->drain ();
	report.levels->finish ();

	if (!output.close ())
	{
		error = "cannot write '" + outputPath + "': " + sf_strerror (nullptr);
		return report;
	}
	if (!out.commit (error))
		return report;

	report.outputRate = outInfo.samplerate;
	report.outputFrames = writer.framesWritten ();
	if (inputLoudness)
	{
		report.inMeasured = inputLoudness->measured ();
		report.inLufs = inputLoudness->integrated ();
		report.inRange = inputLoudness->range ();
		report.inTruePeak = inputLoudness->truePeak ();
	}
	report.inTruePeakMeasured = plan.truePeak;
	report.outTruePeakMeasured = plan.truePeak || plan.normalize;
	report.gainDb = writer.gain ().gainDb;
	report.shortfallDb = writer.gain ().shortfallDb;
	if (const LoudnessMeter* outLoudness = writer.meter ())
	{
		report.outMeasured = outLoudness->measured ();
		report.outLufs = outLoudness->integrated () + report.gainDb;
		report.outRange = outLoudness->range ();
		report.outTruePeak = writer.truePeak () + report.gainDb;
	}
	report.shortTerm = writer.shortTermRows ();
	report.ok = true;
	report.duckMeasured = measure;
	report.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now () - started).count ();
	return report;
}

} // namespace Ombrel
