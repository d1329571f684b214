// SPDX-License-Identifier: GPL-3.0-or-later
// The window's link to the ducker running in this process: the effect's current values and
// readouts, read on the main loop, and edits applied as a client's set-param is (at once,
// shown in the node's Props, remembered).
#pragma once

#include "duck_face_link.h"

namespace Ombrel {

class DuckClient;

class InProcessLink : public DuckFaceLink
{
public:
	explicit InProcessLink (DuckClient& client) : client (client) {}

	void values (double (&normalized)[kNumParams]) override;
	DuckReadouts readouts () override;
	void beginEdit (ParamId) override {}
	void performEdit (ParamId id, double normalized) override;
	void endEdit (ParamId) override {}
	std::string sidechainSource () override;

private:
	DuckClient& client;
};

} // namespace Ombrel
