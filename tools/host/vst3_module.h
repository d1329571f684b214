// SPDX-License-Identifier: GPL-3.0-or-later
// A VST 3 module loaded as a Linux host loads it: the bundle's shared object opened with
// dlopen, ModuleEntry called, the factory taken from GetPluginFactory, and on destruction
// the factory released, ModuleExit called and the object closed.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <string>

namespace Ombrel {

class Vst3Module
{
public:
	Vst3Module () = default;
	~Vst3Module ();
	Vst3Module (const Vst3Module&) = delete;
	Vst3Module& operator= (const Vst3Module&) = delete;

	/** Loads the module at path: a bundle folder (NAME.vst3, whose binary is
	    Contents/x86_64-linux/NAME.so) or the shared object itself. False with a
	    one-line reason in error; nothing stays loaded then. */
	bool load (const std::string& path, std::string& error);

	/** The shared object that was opened. */
	const std::string& binaryPath () const { return binary; }
	/** The module's factory; null until load succeeded. Owned by the module. */
	Steinberg::IPluginFactory* factory () const { return pluginFactory; }

	/** The first class of the category kVstAudioEffectClass; false when there is none. */
	bool findAudioEffect (Steinberg::PClassInfo& info) const;
	/** The factory's vendor, or empty. */
	std::string vendor () const;

	/** The binary inside a bundle folder: Contents/x86_64-linux/<bundle name without .vst3>.so. */
	static std::string bundleBinary (const std::string& bundle);

private:
	void unload ();

	std::string binary;
	void* handle = nullptr;
	bool (*moduleExit) () = nullptr;
	Steinberg::IPluginFactory* pluginFactory = nullptr;
};

} // namespace Ombrel
