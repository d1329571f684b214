// Platforms without an editor view of their own: the host shows its generic editor.
#include "editor.h"

namespace Ombrel {

Steinberg::IPlugView* createEditor (Plugin* /*plugin*/)
{
	return nullptr;
}

} // namespace Ombrel
