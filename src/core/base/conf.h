#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zub {

// The settings file: key to value, as the window reads it once and Save rewrites it.
using Settings = std::map<std::string, std::string>;

// Line syntax of the settings file (UTF-8, LF or CR LF):
// - A line starting with "#" is a comment; a line without "=" is skipped.
// - The key ends at the first "=" and is cleaned by cleanString. The value is the rest of the line, so
//   it may hold further "=".
// - Plain form `key = value`: the value is the rest cleaned by cleanString, taken as it stands; a "%"
//   in it is an ordinary character.
// - Escaped form `key == value` (a second "=" right after the first): the rest after it is cleaned,
//   then every %XX (two hex digits) becomes the byte XX; a "%" not followed by two hex digits stays.
// A repeated key keeps its last value.
//
// confLine writes the plain form whenever the value reads back unchanged from it and holds no
// control character but the tab (so no CR or LF, nothing that cleanString would remove), which is
// every value a user normally types; only other values take the escaped form. The marker keeps
// older files intact: decoding %XX in every line would turn a percent-encoded web address
// (".../Zub%20DOS/") or a path holding "%41" into another value, whereas plain values are never
// decoded, and the only lines read differently now are those with a second "=", which used to be
// skipped.

// Reads a settings file. Throws ConversionError naming the file and the reason when it cannot be read.
Settings loadConf(const std::filesystem::path& confFile);

// The same rules over text already in memory.
Settings parseConf(std::string_view text);

// The line (without line break) that parseConf reads back as exactly `value` under `key`. In the
// escaped form, "%", control bytes, DEL and a blank at either end of the value are written as %XX
// (upper-case hex). The key is written as it is: it must be a non-empty key that cleanString leaves
// alone and that holds neither "=" nor a line break, and not start with "#".
std::string confLine(std::string_view key, std::string_view value);

// Drops trailing CR, LF and blanks, then all leading white space; trailing tabs stay.
std::string cleanString(std::string_view text);

} // namespace zub
