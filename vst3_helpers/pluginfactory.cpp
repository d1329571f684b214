// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginfactory.h"

#include "base/source/fobject.h"

#include <cstring>

namespace Steinberg {

// Keeps a table of class descriptions, each paired with a create function, and serves it to the
// host through three generations of the factory interface. Registration appends to the table, so a
// class's index is its registration order; the host reads descriptions by index but asks for
// instances by class ID. An entry fills either an 8-bit or a Unicode description, and a flag tells
// the readers which one holds the data. The factory is reference-counted and deletes itself at
// zero.
IPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory (const PFactoryInfo& info) : factoryInfo (info) {}

CPluginFactory::~CPluginFactory ()
{
	// Only the factory that the global points to clears it, so destroying another instance leaves
	// the global alone.
	if (gPluginFactory == static_cast<IPluginFactory*> (this))
		gPluginFactory = nullptr;
}

bool CPluginFactory::registerClass (const PClassInfo* info, CreateFunc createFunc, void* context)
{
	if (!info || !createFunc)
		return false;
	// The older description has only these four fields; the rest of info8 keeps the defaults that
	// ClassEntry gives it.
	ClassEntry entry;
	std::memcpy (entry.info8.cid, info->cid, sizeof (TUID));
	entry.info8.cardinality = info->cardinality;
	std::memcpy (entry.info8.category, info->category, sizeof (info->category));
	std::memcpy (entry.info8.name, info->name, sizeof (info->name));
	entry.createFunc = createFunc;
	entry.context = context;
	classes.push_back (entry);
	return true;
}

bool CPluginFactory::registerClass (const PClassInfo2* info, CreateFunc createFunc, void* context)
{
	if (!info || !createFunc)
		return false;
	ClassEntry entry;
	entry.info8 = *info;
	entry.createFunc = createFunc;
	entry.context = context;
	classes.push_back (entry);
	return true;
}

bool CPluginFactory::registerClass (const PClassInfoW* info, CreateFunc createFunc, void* context)
{
	if (!info || !createFunc)
		return false;
	ClassEntry entry;
	entry.info16 = *info;
	// Without this flag the readers and createInstance would look at info8, which stays at its
	// defaults here.
	entry.isUnicode = true;
	entry.createFunc = createFunc;
	entry.context = context;
	classes.push_back (entry);
	return true;
}

tresult PLUGIN_API CPluginFactory::queryInterface (const TUID iid, void** obj)
{
	// A match takes a reference for the caller and returns from inside the macro, so the lines
	// after the list run only for an unsupported interface.
	QUERY_INTERFACE (iid, obj, IPluginFactory::iid, IPluginFactory)
	QUERY_INTERFACE (iid, obj, IPluginFactory2::iid, IPluginFactory2)
	QUERY_INTERFACE (iid, obj, IPluginFactory3::iid, IPluginFactory3)
	QUERY_INTERFACE (iid, obj, FUnknown::iid, IPluginFactory)
	*obj = nullptr;
	return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef ()
{
	return static_cast<uint32> (FUnknownPrivate::atomicAdd (refCount, 1));
}

uint32 PLUGIN_API CPluginFactory::release ()
{
	// atomicAdd returns the new value, so 0 means that the last reference is gone. The count is
	// kept in a local because refCount can't be read after the delete.
	const int32 count = FUnknownPrivate::atomicAdd (refCount, -1);
	if (count == 0)
	{
		delete this;
		return 0;
	}
	return static_cast<uint32> (count);
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo (PFactoryInfo* info)
{
	if (!info)
		return kInvalidArgument;
	*info = factoryInfo;
	return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses ()
{
	return static_cast<int32> (classes.size ());
}

// The pointer leads into the vector, so a later registerClass may invalidate it; callers use it at
// once and don't keep it.
const CPluginFactory::ClassEntry* CPluginFactory::entryAt (int32 index) const
{
	if (index < 0 || index >= static_cast<int32> (classes.size ()))
		return nullptr;
	return &classes[static_cast<size_t> (index)];
}

tresult PLUGIN_API CPluginFactory::getClassInfo (int32 index, PClassInfo* info)
{
	const ClassEntry* entry = entryAt (index);
	if (!info || !entry)
		return kInvalidArgument;
	// A Unicode entry has no 8-bit text to give: the caller gets a blank description and
	// kResultFalse, and reads the class through getClassInfoUnicode.
	if (entry->isUnicode)
	{
		*info = PClassInfo ();
		return kResultFalse;
	}
	std::memcpy (info->cid, entry->info8.cid, sizeof (TUID));
	info->cardinality = entry->info8.cardinality;
	std::memcpy (info->category, entry->info8.category, sizeof (info->category));
	std::memcpy (info->name, entry->info8.name, sizeof (info->name));
	return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2 (int32 index, PClassInfo2* info)
{
	const ClassEntry* entry = entryAt (index);
	if (!info || !entry)
		return kInvalidArgument;
	if (entry->isUnicode)
	{
		*info = PClassInfo2 ();
		return kResultFalse;
	}
	*info = entry->info8;
	return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode (int32 index, PClassInfoW* info)
{
	const ClassEntry* entry = entryAt (index);
	if (!info || !entry)
		return kInvalidArgument;
	// This query serves both kinds of entry, as 8-bit descriptions are widened on the way out.
	if (entry->isUnicode)
		*info = entry->info16;
	else
		info->fromAscii (entry->info8);
	return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance (FIDString cid, FIDString iid, void** obj)
{
	if (!obj)
		return kInvalidArgument;
	*obj = nullptr;
	if (!cid || !iid)
		return kNoInterface;
	for (const ClassEntry& entry : classes)
	{
		const TUID& classId = entry.isUnicode ? entry.info16.cid : entry.info8.cid;
		// IDs are compared as raw bytes, not as strings. The first match decides, so a second
		// class registered under the same ID is never created.
		if (std::memcmp (classId, cid, sizeof (TUID)) != 0)
			continue;
		FUnknown* instance = entry.createFunc (entry.context);
		if (!instance)
			return kNoInterface;
		const tresult result = instance->queryInterface (iid, obj);
		if (result != kResultOk)
			*obj = nullptr;
		// Drops the reference that creation gave. After a successful query the count goes from 2
		// to 1 and the caller holds the one left; after a failed query it goes from 1 to 0 and the
		// object is destroyed.
		instance->release ();
		return *obj ? kResultOk : kNoInterface;
	}
	return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext (FUnknown* /*context*/)
{
	// The context is neither used nor retained.
	return kNotImplemented;
}

} // namespace Steinberg
