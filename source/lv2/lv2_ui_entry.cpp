// SPDX-License-Identifier: GPL-3.0-or-later
// The UI binary's one export, lv2ui_descriptor: the X11 UI's callbacks on a Ui, with the
// idle and options interfaces as its extension data.
#include "lv2_ui.h"

#include <cstring>

namespace {

using Ombrel::Lv2::Ui;

// Adapts LV2's C function tables to one C++ object: the host gets the descriptor by index,
// instantiate makes a Ui, and its pointer comes back as the opaque handle of the later calls.
// These functions keep no state and cast the handle unchecked, so it must come from instantiate
// and not yet have gone through cleanup.
LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
	// A null or different plugin URI is refused before a Ui exists.
	if (!pluginUri || std::strcmp (pluginUri, Ombrel::Lv2::kPluginUri) != 0)
		return nullptr;
	return Ui::create (features, write, controller, widget);
}

void cleanup (LV2UI_Handle ui)
{
	delete static_cast<Ui*> (ui);
}

void portEvent (LV2UI_Handle ui, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
	static_cast<Ui*> (ui)->portEvent (port, bufferSize, format, buffer);
}

int idle (LV2UI_Handle ui)
{
	return static_cast<Ui*> (ui)->idle ();
}

uint32_t getOptions (LV2_Handle ui, LV2_Options_Option* options)
{
	return static_cast<Ui*> (ui)->getOptions (options);
}

uint32_t setOptions (LV2_Handle ui, const LV2_Options_Option* options)
{
	return static_cast<Ui*> (ui)->setOptions (options);
}

const LV2UI_Idle_Interface kIdle = {idle};
const LV2_Options_Interface kOptions = {getOptions, setOptions};

const void* extensionData (const char* uri)
{
	if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
		return &kIdle;
	if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
		return &kOptions;
	return nullptr;
}

const LV2UI_Descriptor kDescriptor = {Ombrel::Lv2::kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace

// Hosts count index up from 0 until they get null, so index 1 ends the listing.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
	return index == 0 ? &kDescriptor : nullptr;
}
