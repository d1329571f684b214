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

/** Posts a message and runs the loop until it arrives, for at most two seconds. */
bool messagesFlow ()
{
	auto delivered = std::make_shared<bool> (false);
	juce::MessageManager::callAsync ([delivered] { *delivered = true; });
	const auto start = juce::Time::getMillisecondCounterHiRes ();
	while (!*delivered && juce::Time::getMillisecondCounterHiRes () - start < 2000)
		juce::MessageManager::getInstance ()->runDispatchLoopUntil (10);
	return *delivered;
}

/** Opens the editor in a window, waits for its face on the display, checks it, closes it. */
void openAndClose (juce::AudioPluginInstance& plugin, X11Probe& probe, int round, const juce::File& screenshot,
                   Report& report)
{
	const std::string name = format ("editor, round %d: ", round);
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
	while (juce::Time::getMillisecondCounterHiRes () - opened < 5000)
	{
		juce::MessageManager::getInstance ()->runDispatchLoopUntil (20);
		for (unsigned long w : probe.windowsOfSize (top, kWidth, kHeight, true))
		{
			pixels = probe.capture (w, kWidth, kHeight);
			commonest = commonestColour (pixels, distinct);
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
	                          distinct))
	    && screenshot != juce::File ())
		savePng (pixels, screenshot, report);

	const auto descriptorsOpen = juce::LinuxEventLoopInternal::getRegisteredFds ();
	report.check (descriptorsOpen.size () > descriptorsBefore.size (),
	              name + "the editor registered a descriptor with the host's run loop",
	              format ("%zu registered before opening, %zu while open", descriptorsBefore.size (),
	                      descriptorsOpen.size ()));

	window = nullptr; // deletes the editor
	juce::MessageManager::getInstance ()->runDispatchLoopUntil (200);
	report.check (plugin.getActiveEditor () == nullptr, name + "the editor is gone after closing");
	const auto left = probe.windowsOfSize (0, kWidth, kHeight, false);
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
