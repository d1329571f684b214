// SPDX-License-Identifier: GPL-3.0-or-later
// Audio through the host at the usual rates and block sizes, in 32-bit and 64-bit samples:
// levels after gain, balance, mono, bypass and the ducker, and the gain's glide time.
#include "checks.h"
#include "render.h"

#include <cmath>

namespace OmbrelJuceHost {

namespace {

using juce::AudioChannelSet;

const double kSettle = 0.25; // seconds for every smoother to arrive
// Seconds of output that are measured once the settle time is over; 2400 samples at 48 kHz.
const double kMeasure = 0.05;

// Goes into the check names, for example "48000 Hz, block 64, 32-bit", so that a failure tells
// which of the runs it came from.
std::string describe (const RunSetup& s)
{
	return format ("%g Hz, block %d, %s", s.sampleRate, s.blockSize, s.doublePrecision ? "64-bit" : "32-bit");
}

// The order of the input busses matters: main is bus 0 and the sidechain bus 1. A disabled
// sidechain is still added as a bus without channels, so the layout has two input busses in each
// case.
juce::AudioProcessor::BusesLayout layoutOf (AudioChannelSet main, AudioChannelSet side)
{
	juce::AudioProcessor::BusesLayout layout;
	layout.inputBuses.add (main);
	layout.inputBuses.add (side);
	layout.outputBuses.add (main);
	return layout;
}

/** Renders the settle time plus the measuring window with the parameters as set; the window's
    output is returned and firstSample tells where it starts. */
Channels settleAndMeasure (juce::AudioPluginInstance& plugin, const RunSetup& setup, const Source& source,
                           juce::int64& firstSample)
{
	const auto total = static_cast<juce::int64> ((kSettle + kMeasure) * setup.sampleRate);
	const auto keep = static_cast<juce::int64> (kMeasure * setup.sampleRate);
	// An index counted from the start of the render, the same count that the source is called
	// with. At 48 kHz the total is 14400 samples and 2400 are kept, so the window starts at 12000,
	// and out[c][i] belongs to source (c, 12000 + i).
	firstSample = total - keep;
	prepare (plugin, setup);
	return render (plugin, setup, total, source, keep);
}

// A NaN or an infinite value compares as false here, so a broken output or a silent one, at minus
// infinity dB, fails the check.
bool near (double value, double want, double tolerance) { return std::fabs (value - want) <= tolerance; }

/** The checks on a stereo main bus without a sidechain. */
void checkStereo (juce::AudioPluginInstance& plugin, const RunSetup& setup, Report& report)
{
	const std::string where = describe (setup);
	// Channels past the main pair are fed silence; this source is used only while the sidechain is
	// off.
	const Source source = [&] (int c, juce::int64 i) { return c < 2 ? mainSignal (c, i, setup.sampleRate) : 0.0; };
	juce::int64 first = 0;

	// Each case starts from the defaults, so that no setting of the case before it can add to the
	// measured level.
	resetToDefaults (plugin);
	setByText (plugin, "Gain", "-6");
	Channels out = settleAndMeasure (plugin, setup, source, first);
	double left = gainDb (out[0], source, 0, first);
	double right = gainDb (out[1], source, 1, first);
	// 0.005 dB is a difference of about 0.06 % in amplitude.
	report.check (near (left, -6.0, 0.005) && near (right, -6.0, 0.005),
	              format ("audio %s: Gain -6 dB gives %.3f / %.3f dB", where.c_str (), left, right));

	resetToDefaults (plugin);
	setByText (plugin, "Pan", "100L");
	out = settleAndMeasure (plugin, setup, source, first);
	left = gainDb (out[0], source, 0, first);
	// The silenced channel is judged by its peak, since silence has no finite level in dB.
	const double rightPeak = peak (out[1]);
	report.check (near (left, 0.0, 0.005) && rightPeak < 1e-6,
	              format ("audio %s: Pan 100L keeps left at %.3f dB, silences right", where.c_str (), left),
	              format ("right peak %g", rightPeak));

	resetToDefaults (plugin);
	setByText (plugin, "Mono", "On");
	out = settleAndMeasure (plugin, setup, source, first);
	double channelsApart = 0;
	double offAverage = 0;
	for (size_t i = 0; i < out[0].size (); ++i)
	{
		// Turns the position in the window into the position in the render, where the source has
		// the matching input sample.
		const auto n = first + static_cast<juce::int64> (i);
		const double average = (source (0, n) + source (1, n)) * 0.5;
		channelsApart = std::max (channelsApart, std::fabs (out[0][i] - out[1][i]));
		offAverage = std::max (offAverage, std::fabs (out[0][i] - average));
	}
	// The two channels must agree more closely with each other (1e-7) than with the computed
	// average (1e-5).
	report.check (channelsApart < 1e-7 && offAverage < 1e-5,
	              format ("audio %s: Mono On makes both channels the average", where.c_str ()),
	              format ("channels apart by %g, off the average by %g", channelsApart, offAverage));

	// The host passes the inactive sidechain as channels without buffers: no ducking.
	resetToDefaults (plugin);
	// A strong amount and a low threshold, so that ducking set off by mistake would show as a
	// clear drop in level.
	setByText (plugin, "Duck Amount", "-40");
	setByText (plugin, "Duck Threshold", "-60");
	out = settleAndMeasure (plugin, setup, source, first);
	left = gainDb (out[0], source, 0, first);
	right = gainDb (out[1], source, 1, first);
	report.check (near (left, 0.0, 0.005) && near (right, 0.0, 0.005),
	              format ("audio %s: Duck Amount -40 dB without a sidechain leaves %.3f / %.3f dB",
	                      where.c_str (), left, right));

	resetToDefaults (plugin);
	// Each of the settings before Bypass would change the signal on its own, so the output equals
	// the input only if Bypass overrides them all. The first pair is spelled out to fix the
	// element type, which the bare braces after it are then converted to.
	for (auto [name, text] : {std::pair {"Gain", "-12"}, {"Pan", "30R"}, {"Width", "0"}, {"Swap L/R", "On"},
	                          {"Invert R", "On"}, {"Bypass", "On"}})
		setByText (plugin, name, text);
	out = settleAndMeasure (plugin, setup, source, first);
	double offInput = 0;
	for (int c = 0; c < 2; ++c)
		for (size_t i = 0; i < out[0].size (); ++i)
			offInput = std::max (offInput, std::fabs (out[c][i] - source (c, first + static_cast<juce::int64> (i))));
	report.check (offInput < 1e-6, format ("audio %s: Bypass On passes the input unchanged", where.c_str ()),
	              format ("off the input by %g", offInput));

	// Bypassed by the host: it turns the plug-in's Bypass on, and off again when it plays on.
	setByText (plugin, "Bypass", "Off");
	// The steps of settleAndMeasure are written out because this render takes the extra argument
	// for the host's bypass. The window starts at sample settle, as the total is settle + keep.
	// Gain, Pan and the other settings of the last case are still in force, so an unchanged signal
	// can only come from the bypass.
	const auto settle = static_cast<juce::int64> (kSettle * setup.sampleRate);
	const auto keep = static_cast<juce::int64> (kMeasure * setup.sampleRate);
	prepare (plugin, setup);
	out = render (plugin, setup, settle + keep, source, keep, true);
	offInput = 0;
	for (int c = 0; c < 2; ++c)
		for (size_t i = 0; i < out[0].size (); ++i)
			offInput = std::max (offInput, std::fabs (out[c][i] - source (c, settle + static_cast<juce::int64> (i))));
	// Read before the next render, which runs without the host's bypass and is expected to turn
	// the parameter off again.
	const juce::String whileBypassed = textOf (plugin, "Bypass");
	// Only the effect on the parameter counts here, so no output is kept.
	render (plugin, setup, settle, source, 0);
	const juce::String afterwards = textOf (plugin, "Bypass");
	report.check (offInput < 1e-6 && whileBypassed == "On" && afterwards == "Off",
	              format ("audio %s: the host's bypass passes the input unchanged", where.c_str ()),
	              format ("off the input by %g, Bypass %s while bypassed, %s afterwards", offInput,
	                      whileBypassed.toRawUTF8 (), afterwards.toRawUTF8 ()));
}

/** Gain from 0 dB to -12 dB with Glide 0: within 1 % of the step after 10 ms at every rate. */
void checkGlideTime (juce::AudioPluginInstance& plugin, const RunSetup& setup, Report& report)
{
	// With a constant input, each output sample divided by 0.5 is the gain at that moment.
	const Source dc = [] (int c, juce::int64) { return c < 2 ? 0.5 : 0.0; };
	resetToDefaults (plugin);
	prepare (plugin, setup);
	// Rounds up to whole blocks, so that the gain change falls on a block boundary after at least
	// 50 ms. At 48 kHz with blocks of 64, 37.5 + 1 is cut to 38 blocks, or 2432 samples; with
	// blocks of 4096 it is one block.
	const auto before = static_cast<juce::int64> (0.05 * setup.sampleRate / setup.blockSize + 1) * setup.blockSize;
	render (plugin, setup, before, dc, 0);
	// The plug-in is not prepared again between the two renders, so the gain moves on from the 0
	// dB it had reached.
	setByText (plugin, "Gain", "-12");
	const auto after = static_cast<juce::int64> (0.05 * setup.sampleRate);
	// The kept length equals the total, so out[0][0] is the first sample after the change.
	const Channels out = render (plugin, setup, after, dc, after);

	const double start = 1.0; // 0 dB
	// The gain that the glide has reached at the end of the 50 ms, about 0.251 for -12 dB. The
	// last check below compares it with -12 dB, so a glide that ends at a wrong level cannot pass
	// as settled.
	const double target = out[0].back () / 0.5;
	// Becomes one more than the index of the last sample outside the 1 % band, which is the number
	// of samples the glide took. The whole window is scanned, so leaving the band again later
	// counts too. If the last such sample is number 479 at 48 kHz, this is 480 and settleMs is
	// 10.0.
	size_t lastOutside = 0;
	for (size_t i = 0; i < out[0].size (); ++i)
		if (std::fabs (out[0][i] / 0.5 - target) > 0.01 * std::fabs (start - target))
			lastOutside = i + 1;
	const double settleMs = 1000.0 * static_cast<double> (lastOutside) / setup.sampleRate;
	report.check (near (settleMs, 10.0, 0.1) && near (20 * std::log10 (target), -12.0, 0.005),
	              format ("audio %s: Gain 0 to -12 dB settles within 1 %% in %.2f ms", describe (setup).c_str (),
	                      settleMs),
	              format ("target %.4f dB", 20 * std::log10 (target)));
}

/** A constant sidechain 3 dB above the threshold with Duck Amount -40 dB: 20 dB of ducking. */
void checkDucking (juce::AudioPluginInstance& plugin, const RunSetup& setup, const char* sidechain, Report& report)
{
	// Channels 0 and 1 are the main bus and those from 2 on the sidechain, so the same source
	// serves a mono and a stereo sidechain.
	const Source source = [&] (int c, juce::int64 i) {
		return c < 2 ? mainSignal (c, i, setup.sampleRate) : 0.1; // sidechain at -20 dBFS
	};
	juce::int64 first = 0;
	resetToDefaults (plugin);
	setByText (plugin, "Duck Amount", "-40");
	// 3 dB below the sidechain's level of -20 dB; the expected drop is half of the 40 dB set as
	// Duck Amount.
	setByText (plugin, "Duck Threshold", "-23");
	Channels out = settleAndMeasure (plugin, setup, source, first);
	double left = gainDb (out[0], source, 0, first);
	double right = gainDb (out[1], source, 1, first);
	report.check (near (left, -20.0, 0.01) && near (right, -20.0, 0.01),
	              format ("audio %s: %s sidechain 3 dB over the threshold ducks by %.3f / %.3f dB",
	                      describe (setup).c_str (), sidechain, left, right));

	// Duck Amount stays at -40 dB. Only the threshold moves, to 20 dB above the sidechain, so the
	// ducker must now leave the level alone.
	setByText (plugin, "Duck Threshold", "0");
	out = settleAndMeasure (plugin, setup, source, first);
	left = gainDb (out[0], source, 0, first);
	report.check (near (left, 0.0, 0.005),
	              format ("audio %s: %s sidechain under the threshold leaves %.3f dB", describe (setup).c_str (),
	                      sidechain, left));
}

/** A mono main bus: one channel in and out. */
void checkMono (juce::AudioPluginInstance& plugin, const RunSetup& setup, Report& report)
{
	const Source source = [&] (int c, juce::int64 i) { return c == 0 ? mainSignal (0, i, setup.sampleRate) : 0.0; };
	juce::int64 first = 0;
	resetToDefaults (plugin);
	setByText (plugin, "Gain", "-6");
	setByText (plugin, "Invert L", "On");
	const Channels out = settleAndMeasure (plugin, setup, source, first);
	double offInverted = 0;
	for (size_t i = 0; i < out[0].size (); ++i)
	{
		// -6 dB is a factor of about 0.501, negated for Invert L. Comparing sample by sample keeps
		// the sign in the test, which a level in dB would lose.
		const double want = -source (0, first + static_cast<juce::int64> (i)) * std::pow (10.0, -6.0 / 20);
		offInverted = std::max (offInverted, std::fabs (out[0][i] - want));
	}
	report.check (out.size () == 1 && offInverted < 1e-6,
	              format ("audio %s: mono bus, Gain -6 dB and Invert L", describe (setup).c_str ()),
	              format ("%zu output channels, off by %g", out.size (), offInverted));
}

} // namespace

// Runs all layouts on one instance: the default busses first, then stereo, stereo with a
// sidechain, mono, the table of layouts, and last a mono sidechain. Each group depends on the
// layout set just before it, so the groups cannot be moved apart from their setBusesLayout calls.
void runAudioChecks (ScannedPlugin& scanned, Report& report)
{
	auto plugin = scanned.create (report);
	if (plugin == nullptr)
		return;

	auto* input = plugin->getBus (true, 0);
	auto* sidechain = plugin->getBus (true, 1);
	auto* output = plugin->getBus (false, 0);
	// Has to come before the first setBusesLayout, which changes which busses are enabled. The
	// pointers are tested ahead of their use in the same condition.
	report.check (plugin->getBusCount (true) == 2 && plugin->getBusCount (false) == 1 && input && sidechain
	                  && output && input->getName () == "Input" && input->isEnabled ()
	                  && sidechain->getName () == "Sidechain" && !sidechain->isEnabled ()
	                  && output->getName () == "Output" && output->isEnabled (),
	              "audio: busses Input and Output on, Sidechain off until the host turns it on");
	report.check (plugin->getLatencySamples () == 0 && plugin->getTailLengthSeconds () == 0.0,
	              "audio: no latency, no tail");

	const bool doubles = plugin->supportsDoublePrecisionProcessing ();
	report.check (doubles, "audio: the host may send 64-bit samples");
	std::vector<RunSetup> setups;
	// Three rates times three block sizes give 9 setups, or 18 when the plug-in takes 64-bit
	// samples. Without that support the check above has already failed, and the 32-bit runs still
	// go ahead.
	for (bool doublePrecision : {false, true})
		if (!doublePrecision || doubles)
			for (double rate : {44100.0, 48000.0, 96000.0})
				for (int block : {1, 64, 4096})
					setups.push_back ({rate, block, doublePrecision});

	// JUCE expects the bus layout to change only while the plug-in is released, and the checks
	// leave it prepared, so this comes before every group that sets a new layout.
	plugin->releaseResources ();
	const bool stereo = plugin->setBusesLayout (layoutOf (AudioChannelSet::stereo (), AudioChannelSet::disabled ()));
	report.check (stereo && plugin->getTotalNumInputChannels () == 2 && plugin->getTotalNumOutputChannels () == 2,
	              "audio: stereo in and out, sidechain off");
	for (const RunSetup& setup : setups)
	{
		checkStereo (*plugin, setup, report);
		checkGlideTime (*plugin, setup, report);
	}

	plugin->releaseResources ();
	const bool withSidechain = plugin->setBusesLayout (layoutOf (AudioChannelSet::stereo (), AudioChannelSet::stereo ()));
	// Two main channels and two of the sidechain. The ducking runs are skipped when the layout is
	// refused, as they would have no sidechain to listen to.
	if (report.check (withSidechain && plugin->getTotalNumInputChannels () == 4,
	                  "audio: the host turns the stereo sidechain on"))
		for (const RunSetup& setup : setups)
			checkDucking (*plugin, setup, "stereo", report);

	plugin->releaseResources ();
	const bool mono = plugin->setBusesLayout (layoutOf (AudioChannelSet::mono (), AudioChannelSet::disabled ()));
	// The source and the expected output in checkMono fit a single channel only, so it runs only
	// once this layout is in force.
	if (report.check (mono && plugin->getTotalNumOutputChannels () == 1, "audio: mono in and out"))
		for (const RunSetup& setup : setups)
			checkMono (*plugin, setup, report);

	// What the host may offer, and what the effect takes: main in and out alike, mono or
	// stereo; a sidechain of either width.
	struct LayoutCase
	{
		const char* name;
		AudioChannelSet in;
		AudioChannelSet side;
		AudioChannelSet out;
		bool accepted;
	};
	const LayoutCase layouts[] = {
	    {"stereo", AudioChannelSet::stereo (), AudioChannelSet::disabled (), AudioChannelSet::stereo (), true},
	    {"mono", AudioChannelSet::mono (), AudioChannelSet::disabled (), AudioChannelSet::mono (), true},
	    {"stereo, mono sidechain", AudioChannelSet::stereo (), AudioChannelSet::mono (), AudioChannelSet::stereo (), true},
	    {"mono, stereo sidechain", AudioChannelSet::mono (), AudioChannelSet::stereo (), AudioChannelSet::mono (), true},
	    {"mono in, stereo out", AudioChannelSet::mono (), AudioChannelSet::disabled (), AudioChannelSet::stereo (), false},
	    {"stereo in, mono out", AudioChannelSet::stereo (), AudioChannelSet::disabled (), AudioChannelSet::mono (), false},
	    {"5.1", AudioChannelSet::create5point1 (), AudioChannelSet::disabled (), AudioChannelSet::create5point1 (), false},
	};
	// Also serves the setBusesLayout call after the loop, since nothing in between prepares the
	// plug-in again.
	plugin->releaseResources ();
	for (const LayoutCase& c : layouts)
	{
		// Built by hand because layoutOf gives the output the same channels as the main input,
		// which the refused mixed cases must not have.
		juce::AudioProcessor::BusesLayout layout;
		layout.inputBuses.add (c.in);
		layout.inputBuses.add (c.side);
		layout.outputBuses.add (c.out);
		// This only asks whether the layout would do and does not apply it, so the order of the
		// cases is free. For the cases marked false, a refusal is what passes.
		report.check (plugin->checkBusesLayoutSupported (layout) == c.accepted,
		              format ("audio: layout %s is %s", c.name, c.accepted ? "accepted" : "refused"));
	}

	// A mono sidechain ducks as a stereo one does.
	if (plugin->setBusesLayout (layoutOf (AudioChannelSet::stereo (), AudioChannelSet::mono ()))
	    && plugin->getTotalNumInputChannels () == 3)
		checkDucking (*plugin, {48000.0, 64, false}, "mono", report);
	else
		report.check (false, "audio: the host turns a mono sidechain on");
}

} // namespace OmbrelJuceHost
