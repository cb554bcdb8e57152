/*
 * Keeps a DOSBox configuration as ordered lists of sections and keys, and reads and writes it as
 * text. Loading copies a base configuration and lays the file's settings over it through set(),
 * which finds or appends the section through section(). Lookups are linear and compare names
 * exactly, brackets and case included. Writing walks the same lists, so the order in memory is the
 * order in the file.
 */
#include "dosbox/dosboxconfv6.h"

#include "base/textfile.h"
#include "base/errors.h"
#include "base/utf8path.h"

#include <fstream>
#include <stdexcept>

namespace zub {

namespace {
// A tab is not in this set, so one beside a key or value stays part of it.
constexpr std::string_view blanksAndBreaks = " \r\n";
}

bool DosboxConf::hasSection(const std::string& name) const {
    for (const auto& entry : sections_)
        if (entry.first == name) return true;
    return false;
}

// The returned reference holds only until another section is added, since the vector may then move
// its elements.
DosboxConf::Section& DosboxConf::section(const std::string& name) {
    for (auto& entry : sections_)
        if (entry.first == name) return entry.second;
    sections_.emplace_back(name, Section{});
    return sections_.back().second;
}

void DosboxConf::set(const std::string& sectionName, const std::string& key, const std::string& value) {
    Section& keys = section(sectionName);
    for (auto& entry : keys) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    keys.emplace_back(key, value);
}

std::optional<std::string> DosboxConf::get(const std::string& sectionName, const std::string& key) const {
    for (const auto& entry : sections_) {
        if (entry.first != sectionName) continue;
        for (const auto& [k, v] : entry.second)
            if (k == key) return v;
    }
    return std::nullopt;
}

void requireLaunchFileSize(const std::filesystem::path& file, std::string_view what) {
    std::error_code ec;
    // The error_code overload does not throw: for a missing file ec is set and the size is
    // ignored. A file of exactly 4194304 bytes still passes.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > maxLaunchFileBytes)
        throw ConversionError(std::string(what) + " " + utf8Of(file) + " is " + std::to_string(size) +
                              " bytes, more than the " + std::to_string(maxLaunchFileBytes) +
                              " bytes such a file may have: it is not read");
}

DosboxConf loadDosboxConf(const std::filesystem::path& file, const DosboxConf& base) {
    requireLaunchFileSize(file, "the DOSBox configuration");
    DosboxConf conf = base;
    const std::vector<std::string> lines = readTextLines(file);
    std::optional<std::string> current;
    size_t number = 0;
    for (const std::string& line : lines) {
        // Counted before any line is skipped, so error messages give the line's real position,
        // starting at 1.
        ++number;
        if (line.starts_with('#')) continue;
        // Must come before the general '[' test, which would otherwise take the launch commands
        // below for settings and reject those without "=".
        if (line.starts_with("[autoexec]")) break;
        if (line.starts_with('[')) {
            current = std::string(trimRight(line, blanksAndBreaks));
            // Registers the section even if no key follows, so an empty one is still written out.
            conf.section(*current);
            continue;
        }
        const std::string_view text = trimRight(line, blanksAndBreaks);
        if (text.empty()) continue;
        const std::vector<std::string> pieces = split(text, '=');
        if (pieces.size() < 2)
            throw ConversionError(utf8Of(file) + " line " + std::to_string(number) + ": no \"=\" in \"" +
                                     std::string(text) + "\"");
        if (!current)
            throw ConversionError(utf8Of(file) + " line " + std::to_string(number) +
                                     ": a setting before the first section");
        const std::string value(trim(pieces[1], blanksAndBreaks));
        // An empty value keeps what the base has: "core=" leaves an inherited "core=auto" as it
        // is.
        if (value.empty()) continue;
        conf.set(*current, std::string(trim(pieces[0], blanksAndBreaks)), value);
    }
    return conf;
}

void writeDosboxConf(const std::filesystem::path& file, const DosboxConf& conf) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
    for (const auto& [name, keys] : conf.sections()) {
        out << name << '\n';
        for (const auto& [key, value] : keys) out << key << '=' << value << '\n';
    }
    // Closing flushes the buffer, so a write that fails only then is still seen by the check
    // below.
    out.close();
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
}

} // namespace zub
