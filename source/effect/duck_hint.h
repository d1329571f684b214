// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the face's ducking hint, after "DUCKING  ·  ": where the sidechain input is
// set (in a host), or where it comes from (where the program itself feeds it).
#pragma once

#include <string>

namespace Ombrel {

/** "set the sidechain input in <host>": the host's name as it reports it, "Cubase" for any
    name that starts with it (its versions and editions share the menu), "your host" for an
    empty or unknown name. */
std::string duckHintForHost (const std::string& hostName);

/** "sidechain: <source>" (a microphone's description, a file's name); "sidechain: none"
    when empty. */
std::string duckHintForSource (const std::string& source);

/** UTF-8 of a host's UTF-16 name, up to its first null or max units; unpaired surrogates
    become U+FFFD. */
std::string utf8OfUtf16 (const char16_t* text, int max);

} // namespace Ombrel
