#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

// A DOSBox configuration: sections (with their brackets) in order, each with its keys in order.
class DosboxConf {
public:
    using Section = std::vector<std::pair<std::string, std::string>>;

    bool hasSection(const std::string& section) const;
    // Appends the section when it is new.
    Section& section(const std::string& name);
    // Sets a key: an existing key keeps its place, a new one is appended to its section (which is
    // appended too when new).
    void set(const std::string& section, const std::string& key, const std::string& value);
    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    const std::vector<std::pair<std::string, Section>>& sections() const { return sections_; }

    bool operator==(const DosboxConf&) const = default;

private:
    std::vector<std::pair<std::string, Section>> sections_;
};

// The largest DOSBox configuration, launch batch file or cue sheet of a game that is read: real ones
// are a few kilobytes, and they are read whole into memory.
inline constexpr std::uintmax_t maxLaunchFileBytes = std::uintmax_t(4) << 20;

// Throws ConversionError naming `what` ("the DOSBox configuration", ...), the file and its size when
// the file is larger than maxLaunchFileBytes; checked before the file is read. A file that cannot
// be looked at is left to its reader to report.
void requireLaunchFileSize(const std::filesystem::path& file, std::string_view what);

// A new configuration: a copy of the base with the file's settings laid over it. Reading stops at
// "[autoexec]". Throws ConversionError naming the file for a missing file, one larger than
// maxLaunchFileBytes or a malformed line.
DosboxConf loadDosboxConf(const std::filesystem::path& file, const DosboxConf& base);

// Writes the sections and keys, one "key=value" line each, replacing the file.
void writeDosboxConf(const std::filesystem::path& file, const DosboxConf& conf);

} // namespace zub
