// SPDX-License-Identifier: GPL-3.0-or-later
// queryInterface for the host-side objects that implement one interface and are never
// counted (they live as long as their owner).
#pragma once

#include "pluginterfaces/base/funknown.h"

namespace Ombrel {

template <typename Interface>
Steinberg::tresult answerInterface (Interface* self, const Steinberg::TUID iid, void** obj)
{
	if (Steinberg::FUnknownPrivate::iidEqual (iid, Interface::iid) ||
	    Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
	{
		*obj = self;
		return Steinberg::kResultOk;
	}
	*obj = nullptr;
	return Steinberg::kNoInterface;
}

} // namespace Ombrel
