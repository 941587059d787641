#pragma once

#include <QStringView>

#include <nlohmann/json.hpp>

#include <vector>

namespace lumivo {

// One number per dot-separated part of a version text, in order. Compared number by number; when one
// sequence is the start of the other, the shorter one is the smaller (std::vector's ordering).
using ParsedVersion = std::vector<long long>;

// Never fails: a text that cannot be read gives 0, 0, 0. A part is read as an optional sign and the
// digits 0-9 only, white space around it ignored; a part too large for the number type makes the whole
// text unreadable, rather than being clamped into a version that the server never named.
ParsedVersion parse_version(QStringView version_str);
// A JSON value that is not a text gives 0, 0, 0.
ParsedVersion parse_version(const nlohmann::json& version_str);

// True when `candidate` is strictly greater than `current`.
bool is_newer_version(const ParsedVersion& candidate, const ParsedVersion& current);

} // namespace lumivo
