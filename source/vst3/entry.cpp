// SPDX-License-Identifier: GPL-3.0-or-later
// The module's class factory: one effect class, "Ombrel".
#include "editor.h"
#include "ombrel.h"
#include "ombrel_version.h"
#include "plugin.h"

#include "pluginfactory.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/vsttypes.h"

using namespace Steinberg;

// Hands the host the module's one class factory. The first call builds it, stores it in
// gPluginFactory and registers the effect class; a call that finds it there adds a reference and
// returns the same object, so each caller holds a reference of its own.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory ()
{
	if (gPluginFactory)
	{
		gPluginFactory->addRef ();
		return gPluginFactory;
	}

	static const PFactoryInfo factoryInfo ("Harvoy", "https://www.harvoy.com",
	                                       "mailto:support@harvoy.com", Vst::kDefaultFactoryFlags);
	// Set before the class is registered, so no component can come out of this factory before the
	// function that makes its editor is known.
	Ombrel::Plugin::setViewFactory (Ombrel::createEditor);
	auto* factory = new CPluginFactory (factoryInfo);
	gPluginFactory = factory;

	static const TUID cid = INLINE_UID_FROM_FUID (Ombrel::kOmbrelUID);
	static const PClassInfo2 componentClass (cid,
	                                         PClassInfo::kManyInstances, kVstAudioEffectClass,
	                                         "Ombrel", 0, Vst::PlugType::kFx, nullptr, OMBREL_VERSION,
	                                         kVstVersionString);
	factory->registerClass (&componentClass, Ombrel::Plugin::create);
	return gPluginFactory;
}
