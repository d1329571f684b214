// SPDX-License-Identifier: GPL-3.0-or-later
#include "moduleentry.h"

namespace Steinberg {

namespace {
// Hosts load and unload modules from their main thread; no lock is needed.
int moduleCounter = 0;
void (*lastExitHooks[4]) () = {};
} // namespace

bool InitModule () { return true; }
bool DeinitModule () { return true; }

bool enterModule ()
{
	if (++moduleCounter == 1)
		return InitModule ();
	return true;
}

bool moduleEntered ()
{
	return moduleCounter > 0;
}

bool onLastModuleExit (void (*hook) ())
{
	for (auto& slot : lastExitHooks)
	{
		if (slot == hook)
			return true;
		if (!slot)
		{
			slot = hook;
			return true;
		}
	}
	return false;
}

bool exitModule ()
{
	if (moduleCounter <= 0)
	{
		moduleCounter = 0;
		return false;
	}
	if (--moduleCounter == 0)
	{
		for (auto hook : lastExitHooks)
			if (hook)
				hook ();
		return DeinitModule ();
	}
	return true;
}

} // namespace Steinberg
