#include "vst3_helpers/moduleentry.h"

namespace Steinberg {

namespace {
// Hosts load and unload modules from their main thread; no lock is needed.
int moduleCounter = 0;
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

bool exitModule ()
{
	if (moduleCounter <= 0)
	{
		moduleCounter = 0;
		return false;
	}
	if (--moduleCounter == 0)
		return DeinitModule ();
	return true;
}

} // namespace Steinberg
