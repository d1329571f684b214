// SPDX-License-Identifier: GPL-3.0-or-later
// The module's class factory. The Debian build of the VST 3 SDK lacks this helper;
// this is a small version written from the IPluginFactory, IPluginFactory2 and
// IPluginFactory3 contracts in pluginterfaces/base/ipluginbase.h.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <vector>

namespace Steinberg {

class CPluginFactory : public IPluginFactory3
{
public:
	explicit CPluginFactory (const PFactoryInfo& info);
	virtual ~CPluginFactory ();

	using CreateFunc = FUnknown* (*)(void* context);

	/** Registers a class. False for a null info or create function. */
	bool registerClass (const PClassInfo* info, CreateFunc createFunc, void* context = nullptr);
	bool registerClass (const PClassInfo2* info, CreateFunc createFunc, void* context = nullptr);
	bool registerClass (const PClassInfoW* info, CreateFunc createFunc, void* context = nullptr);

	// FUnknown
	tresult PLUGIN_API queryInterface (const TUID iid, void** obj) SMTG_OVERRIDE;
	uint32 PLUGIN_API addRef () SMTG_OVERRIDE;
	uint32 PLUGIN_API release () SMTG_OVERRIDE;

	// IPluginFactory
	tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) SMTG_OVERRIDE;
	int32 PLUGIN_API countClasses () SMTG_OVERRIDE;
	tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) SMTG_OVERRIDE;
	tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;

	// IPluginFactory2
	tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) SMTG_OVERRIDE;

	// IPluginFactory3
	tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) SMTG_OVERRIDE;
	tresult PLUGIN_API setHostContext (FUnknown* context) SMTG_OVERRIDE;

private:
	struct ClassEntry
	{
		PClassInfo2 info8 {};
		PClassInfoW info16 {};
		CreateFunc createFunc {nullptr};
		void* context {nullptr};
		bool isUnicode {false};
	};

	const ClassEntry* entryAt (int32 index) const;

	int32 refCount {1};
	PFactoryInfo factoryInfo;
	std::vector<ClassEntry> classes;
};

/** The module's one factory while it lives; cleared by the factory's destructor. */
extern IPluginFactory* gPluginFactory;

} // namespace Steinberg
