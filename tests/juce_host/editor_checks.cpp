// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as a Linux host shows it: JUCE asks whether there is one, opens it in a window
// of its own (XEmbed), shows it and closes it again, a few times over.
#include "checks.h"
#include "x11_probe.h"

// JUCE's own view of its Linux run loop: the descriptors that plug-ins registered with it.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <map>

namespace OmbrelJuceHost {

namespace {

const int kWidth = 560;
const int kHeight = 346;
const std::uint32_t kFaceBackground = 0x1B1E24; // the editor face's background colour

std::uint32_t commonestColour (const std::vector<std::uint32_t>& pixels, size_t& distinct)
{
	std::map<std::uint32_t, size_t> counts;
	for (std::uint32_t p : pixels)
		++counts[p];
	distinct = counts.size ();
	std::uint32_t best = 0;
	size_t bestCount = 0;
	for (const auto& [colour, count] : counts)
		if (count > bestCount)
		{
			best = colour;
			bestCount = count;
		}
	return best;
}

void savePng (const std::vector<std::uint32_t>& pixels, const juce::File& file, Report& report)
{
	juce::Image image (juce::Image::RGB, kWidth, kHeight, false);
	for (int y = 0; y < kHeight; ++y)
		for (int x = 0; x < kWidth; ++x)
			image.setPixelAt (x, y, juce::Colour (0xFF000000u | pixels[static_cast<size_t> (y * kWidth + x)]));
	file.deleteFile ();
	juce::FileOutputStream stream (file);
	juce::PNGImageFormat png;
	report.check (stream.openedOk () && png.writeImageToStream (image, stream),
	              "editor: screenshot written to " + file.getFullPathName ().toStdString ());
}

/** Counts what the host hears of one parameter: gestures begun and ended, values changed. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
	explicit GestureCounter (juce::AudioProcessorParameter* p) : parameter (p) { parameter->addListener (this); }
	~GestureCounter () override { parameter->removeListener (this); }
	void parameterValueChanged (int, float) override { ++changes; }
	void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

	juce::AudioProcessorParameter* parameter;
	int begun = 0;
	int ended = 0;
	int changes = 0;
};

void runLoopFor (int milliseconds)
{
	juce::MessageManager::getInstance ()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until done() holds, for at most two seconds (a loaded machine may
    be slow to pass X events on). */
template <typename Condition>
bool waitFor (Condition done)
{
	const auto start = juce::Time::getMillisecondCounterHiRes ();
	while (!done () && juce::Time::getMillisecondCounterHiRes () - start < 2000)
		runLoopFor (10);
	return done ();
}

/** Presses or releases the primary button and waits until the host has heard of it. */
template <typename Condition>
void pressAndWait (X11Probe& probe, bool down, Condition heard)
{
	probe.pressButton (1, down);
	waitFor (heard);
}

/** Real pointer input to the face in the host's window: the MONO button and a Gain drag reach
    the host as edits, each drag one gesture. */
void checkInput (juce::AudioPluginInstance& plugin, X11Probe& probe, unsigned long window,
                 const std::string& name, Report& report)
{
	auto* mono = findParameter (plugin, "Mono");
	auto* gain = findParameter (plugin, "Gain");
	if (!report.check (probe.canFakeInput () && mono && gain, name + "the display takes test input (XTest)"))
		return;

	GestureCounter monoEdits (mono);
	juce::String shown[2];
	for (int i = 0; i < 2; ++i)
	{
		probe.movePointer (window, 68, 315); // the MONO button
		runLoopFor (20);
		pressAndWait (probe, true, [&] { return monoEdits.begun > i; });
		pressAndWait (probe, false, [&] { return monoEdits.ended > i; });
		shown[i] = textOf (plugin, "Mono");
	}
	report.check (shown[0] == "On" && shown[1] == "Off" && monoEdits.begun == 2 && monoEdits.ended == 2,
	              name + "clicking MONO twice turns it on and off, one edit each",
	              format ("\"%s\", then \"%s\"; %d begun, %d ended", shown[0].toRawUTF8 (), shown[1].toRawUTF8 (),
	                      monoEdits.begun, monoEdits.ended));

	// Up from the Gain knob's centre and on beyond the window's top edge: the pointer stays
	// with the editor until the button is released.
	GestureCounter gainEdits (gain);
	const float before = gain->getValue ();
	probe.movePointer (window, 104, 160);
	runLoopFor (20);
	pressAndWait (probe, true, [&] { return gainEdits.begun > 0; });
	for (int y = 150; y >= -60; y -= 15)
	{
		probe.movePointer (window, 104, y);
		runLoopFor (15);
	}
	waitFor ([&] { return gain->getValue () == 1.0f; }); // far enough up for the top of the range
	const int endedWhileHeld = gainEdits.ended;
	pressAndWait (probe, false, [&] { return gainEdits.ended > 0; });
	runLoopFor (50); // time for a second, wrong end of the edit to show
	const float after = gain->getValue ();
	report.check (after > before && gainEdits.begun == 1 && gainEdits.ended == 1 && endedWhileHeld == 0
	                  && gainEdits.changes > 0,
	              name + format ("dragging Gain up moves it from %s to %s dB in one gesture",
	                             gain->getText (before, 20).toRawUTF8 (), gain->getText (after, 20).toRawUTF8 ()),
	              format ("%d begun, %d ended (%d before the release), %d changes", gainEdits.begun,
	                      gainEdits.ended, endedWhileHeld, gainEdits.changes));
	gain->setValueNotifyingHost (gain->getDefaultValue ());
}

/** A change the host makes (Bypass, as from its own bypass button) shows on the face without
    any input to the editor, and the face returns to what it was when the change is undone. */
void checkHostChangesShow (juce::AudioPluginInstance& plugin, X11Probe& probe, unsigned long window,
                           const std::vector<std::uint32_t>& shown, const std::string& name, Report& report)
{
	auto* bypass = findParameter (plugin, "Bypass");
	if (bypass == nullptr)
		return;
	bypass->setValueNotifyingHost (1.0f);
	const bool changed = waitFor ([&] { return probe.capture (window, kWidth, kHeight) != shown; });
	bypass->setValueNotifyingHost (0.0f);
	const bool back = waitFor ([&] { return probe.capture (window, kWidth, kHeight) == shown; });
	report.check (changed && back, name + "Bypass set by the host shows on the face, and goes again",
	              format ("%s when set, %s when cleared", changed ? "changed" : "unchanged",
	                      back ? "back" : "not back"));
}

/** Posts a message and runs the loop until it arrives, for at most two seconds. */
bool messagesFlow ()
{
	auto delivered = std::make_shared<bool> (false);
	juce::MessageManager::callAsync ([delivered] { *delivered = true; });
	return waitFor ([&] { return *delivered; });
}

/** Opens the editor in a window, waits for its face on the display, checks it, closes it. */
void openAndClose (juce::AudioPluginInstance& plugin, X11Probe& probe, int round, const juce::File& screenshot,
                   Report& report)
{
	const std::string name = format ("editor, round %d: ", round);
	// Settle what the previous round left behind before counting descriptors.
	runLoopFor (50);
	const auto descriptorsBefore = juce::LinuxEventLoopInternal::getRegisteredFds ();
	const auto opened = juce::Time::getMillisecondCounterHiRes ();
	auto* editor = plugin.createEditorIfNeeded ();
	if (!report.check (editor != nullptr, name + "the editor opens"))
		return;
	auto window = std::make_unique<juce::DocumentWindow> ("Ombrel", juce::Colours::black,
	                                                      juce::DocumentWindow::closeButton, true);
	window->setUsingNativeTitleBar (false);
	window->setContentOwned (editor, true);
	window->setVisible (true);
	report.check (editor->getWidth () == kWidth && editor->getHeight () == kHeight,
	              name + format ("the editor is %d x %d", kWidth, kHeight),
	              format ("%d x %d", editor->getWidth (), editor->getHeight ()));

	// The face is on the display once a window of the editor's size under the host's window
	// shows mostly the face's background colour.
	const auto top = reinterpret_cast<unsigned long> (window->getPeer () ? window->getPeer ()->getNativeHandle () : nullptr);
	std::vector<std::uint32_t> pixels;
	std::uint32_t commonest = 0;
	size_t distinct = 0;
	double shownAfter = -1;
	unsigned long faceWindow = 0;
	while (juce::Time::getMillisecondCounterHiRes () - opened < 5000)
	{
		juce::MessageManager::getInstance ()->runDispatchLoopUntil (20);
		for (unsigned long w : probe.windowsOfSize (top, kWidth, kHeight, true))
		{
			pixels = probe.capture (w, kWidth, kHeight);
			commonest = commonestColour (pixels, distinct);
			faceWindow = w;
			if (commonest == kFaceBackground && distinct >= 16)
				break;
		}
		if (commonest == kFaceBackground && distinct >= 16)
		{
			shownAfter = juce::Time::getMillisecondCounterHiRes () - opened;
			break;
		}
	}
	if (report.check (shownAfter >= 0, name + format ("the face shows, %.0f ms after opening", shownAfter),
	                  format ("%zu pixels read, commonest colour %06X, %zu colours", pixels.size (), commonest,
	                          distinct)))
	{
		if (screenshot != juce::File ())
			savePng (pixels, screenshot, report);
		checkHostChangesShow (plugin, probe, faceWindow, pixels, name, report);
		checkInput (plugin, probe, faceWindow, name, report);
	}

	const auto descriptorsOpen = juce::LinuxEventLoopInternal::getRegisteredFds ();
	report.check (descriptorsOpen.size () > descriptorsBefore.size (),
	              name + "the editor registered a descriptor with the host's run loop",
	              format ("%zu registered before opening, %zu while open", descriptorsBefore.size (),
	                      descriptorsOpen.size ()));

	window = nullptr; // deletes the editor
	std::vector<unsigned long> left;
	waitFor ([&] {
		left = probe.windowsOfSize (0, kWidth, kHeight, false);
		return left.empty ();
	});
	report.check (plugin.getActiveEditor () == nullptr, name + "the editor is gone after closing");
	report.check (left.empty (), name + "closing leaves no editor-sized window on the display",
	              format ("%zu left", left.size ()));
	report.check (juce::LinuxEventLoopInternal::getRegisteredFds () == descriptorsBefore,
	              name + "closing takes the editor's descriptors off the host's run loop");
	report.check (messagesFlow (), name + "the host's message loop still delivers messages after closing");
}

} // namespace

void runEditorChecks (ScannedPlugin& scanned, EditorExpectation expectation, const juce::File& screenshot,
                      Report& report)
{
	auto plugin = scanned.create (report);
	if (plugin == nullptr)
		return;
	const bool has = plugin->hasEditor ();
	report.note (has ? "the plug-in has an editor" : "the plug-in has no editor (createView answers null)");
	if (!has)
	{
		if (expectation == EditorExpectation::required)
			report.check (false, "editor: the plug-in offers an editor", "hasEditor() is false");
		else
			report.check (plugin->createEditorIfNeeded () == nullptr,
			              "editor: the plug-in reports that it has no editor, and opens none");
		return;
	}
	if (expectation == EditorExpectation::absent)
	{
		report.check (false, "editor: the plug-in reports that it has no editor", "hasEditor() is true");
		return;
	}
	report.check (true, "editor: the plug-in offers an editor");

	X11Probe probe;
	// Asking for the screens opens JUCE's own X connection (and registers its descriptor),
	// so that what the first round finds registered afterwards is the editor's alone.
	const auto* screen = juce::Desktop::getInstance ().getDisplays ().getPrimaryDisplay ();
	if (!report.check (probe.connected () && screen != nullptr, "editor: the X display is reachable"))
		return;
	for (int round = 1; round <= 3; ++round)
		openAndClose (*plugin, probe, round, round == 1 ? screenshot : juce::File (), report);
}

} // namespace OmbrelJuceHost
