// The bundle's Turtle files, written from the port table: manifest.ttl, ombrel.ttl (the
// plug-in and its UI) and presets.ttl (the factory presets).
#pragma once

#include <string>

namespace Ombrel::Lv2 {

std::string manifestTtl (const std::string& dspBinary, const std::string& uiBinary);
std::string pluginTtl ();
std::string presetsTtl ();

/** A float in Turtle: the shortest decimal that reads back as the same float. */
std::string turtleNumber (float value);

} // namespace Ombrel::Lv2
