// SPDX-License-Identifier: GPL-3.0-or-later
// Number formatting and parsing that behave as printf/scanf do in the C locale,
// whatever locale the host process has set.
#pragma once

#include <cstddef>

namespace Ombrel {

/** Writes value as "%.<decimals>f" would in the C locale, never as "-0" (a value that
    rounds to zero prints without a sign). Always terminates; answers the length. */
int formatFixed (char* buffer, std::size_t size, double value, int decimals);

/** Reads one floating-point number from the start of text as "%lf" would in the C locale:
    leading white space skipped, anything after the number ignored. False if none. */
bool parseDouble (const char* text, double& value);

} // namespace Ombrel
