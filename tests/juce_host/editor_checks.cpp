// The editor as a Linux host shows it: JUCE asks whether there is one, opens it in a window
// of its own (XEmbed), shows it and closes it again, a few times over.
#include "checks.h"
#include "x11_probe.h"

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

/** Opens the editor in a window, waits for its face on the display, checks it, closes it. */
void openAndClose (juce::AudioPluginInstance& plugin, X11Probe& probe, int round, const juce::File& screenshot,
                   Report& report)
{
	const std::string name = format ("editor, round %d: ", round);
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

	window = nullptr; // deletes the editor
	juce::MessageManager::getInstance ()->runDispatchLoopUntil (200);
	report.check (plugin.getActiveEditor () == nullptr, name + "the editor is gone after closing");
	const auto left = probe.windowsOfSize (0, kWidth, kHeight, false);
	report.check (left.empty (), name + "closing leaves no editor-sized window on the display",
	              format ("%zu left", left.size ()));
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
	if (!report.check (expectation != EditorExpectation::absent, "editor: the plug-in reports no editor",
	                   "hasEditor() is true"))
		return;

	X11Probe probe;
	if (!report.check (probe.connected (), "editor: the X display is reachable"))
		return;
	for (int round = 1; round <= 3; ++round)
		openAndClose (*plugin, probe, round, round == 1 ? screenshot : juce::File (), report);
}

} // namespace OmbrelJuceHost
