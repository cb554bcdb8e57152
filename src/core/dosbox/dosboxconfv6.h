#pragma once

#include <filesystem>
#include <optional>
#include <string>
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

// A new configuration: a copy of the base with the file's settings laid over it. Reading stops at
// "[autoexec]". Throws ConversionError naming the file for a missing file or a malformed line.
DosboxConf loadDosboxConf(const std::filesystem::path& file, const DosboxConf& base);

// Writes the sections and keys, one "key=value" line each, replacing the file.
void writeDosboxConf(const std::filesystem::path& file, const DosboxConf& conf);

} // namespace zub
