// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3_module.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Ombrel {

using namespace Steinberg;

// Loads a plug-in's shared object and answers questions about its factory. load() finds the
// binary, opens it, looks up the three entry points, starts the module and takes the factory. The
// members record how far that came, and unload() undoes just those steps, so the failure paths, a
// second load() and the destructor share it. The factory pointer must not be used after unload().
Vst3Module::~Vst3Module ()
{
	unload ();
}

std::string Vst3Module::bundleBinary (const std::string& bundle)
{
	std::string base = bundle;
	// Trailing slashes would leave the name empty; a lone "/" is kept. /p/Duck.vst3/ gives
	// /p/Duck.vst3/Contents/x86_64-linux/Duck.so.
	while (base.size () > 1 && base.back () == '/')
		base.pop_back ();
	const size_t slash = base.rfind ('/');
	std::string name = slash == std::string::npos ? base : base.substr (slash + 1);
	const size_t dot = name.rfind (".vst3");
	// Cuts the suffix only at the very end: a.vst3.old keeps its full name.
	if (dot != std::string::npos && dot + 5 == name.size ())
		name.resize (dot);
	return base + "/Contents/x86_64-linux/" + name + ".so";
}

bool Vst3Module::load (const std::string& path, std::string& error)
{
	unload ();
	struct stat st {};
	if (stat (path.c_str (), &st) != 0)
	{
		error = "cannot find the plug-in '" + path + "': " + std::strerror (errno);
		return false;
	}
	binary = S_ISDIR (st.st_mode) ? bundleBinary (path) : path;
	if (S_ISDIR (st.st_mode) && stat (binary.c_str (), &st) != 0)
	{
		error = "'" + path + "' is not a VST 3 bundle: it has no " + binary.substr (path.size ());
		return false;
	}

	// A name without a slash would make dlopen search the library path.
	if (binary.find ('/') == std::string::npos)
		binary = "./" + binary;
	// RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
	// the module's symbols from serving libraries loaded afterwards.
	handle = dlopen (binary.c_str (), RTLD_NOW | RTLD_LOCAL);
	if (!handle)
	{
		const char* reason = dlerror ();
		error = "'" + binary + "' is not a loadable module: " + (reason ? reason : "unknown reason");
		return false;
	}
	auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
	auto exit = reinterpret_cast<bool (*) ()> (dlsym (handle, "ModuleExit"));
	auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*) ()> (dlsym (handle, "GetPluginFactory"));
	if (!entry || !exit || !getFactory)
	{
		// moduleExit is still null, so this only closes the object: ModuleExit is not called
		// without a successful ModuleEntry.
		unload ();
		error = "'" + path + "' is not a VST 3 module: it lacks ModuleEntry, ModuleExit or GetPluginFactory";
		return false;
	}
	if (!entry (handle))
	{
		unload ();
		error = "the module '" + path + "' refused to start (ModuleEntry failed)";
		return false;
	}
	// Set once ModuleEntry has succeeded, so from here on unload() pairs it with ModuleExit, even
	// when the factory turns out null.
	moduleExit = exit;
	pluginFactory = getFactory ();
	if (!pluginFactory)
	{
		unload ();
		error = "the module '" + path + "' gave no factory";
		return false;
	}
	return true;
}

// info is written only when a class is found; on false it keeps the caller's contents.
bool Vst3Module::findAudioEffect (PClassInfo& info) const
{
	if (!pluginFactory)
		return false;
	for (int32 i = 0; i < pluginFactory->countClasses (); ++i)
	{
		PClassInfo candidate {};
		if (pluginFactory->getClassInfo (i, &candidate) == kResultOk &&
		    std::strcmp (candidate.category, kVstAudioEffectClass) == 0)
		{
			info = candidate;
			return true;
		}
	}
	return false;
}

std::string Vst3Module::vendor () const
{
	PFactoryInfo info {};
	if (!pluginFactory || pluginFactory->getFactoryInfo (&info) != kResultOk)
		return {};
	// The length is bounded by the array, as a vendor name that fills it may have no terminating
	// zero.
	return std::string (info.vendor, strnlen (info.vendor, sizeof (info.vendor)));
}

// The order matters: the code of the factory and of ModuleExit lives in the shared object, so
// dlclose comes last. Nulling each member makes a repeated call do nothing.
void Vst3Module::unload ()
{
	if (pluginFactory)
		pluginFactory->release ();
	pluginFactory = nullptr;
	if (moduleExit)
		moduleExit ();
	moduleExit = nullptr;
	if (handle)
		dlclose (handle);
	handle = nullptr;
}

} // namespace Ombrel
