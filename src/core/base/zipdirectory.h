#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace zub {

// One entry of a ZIP archive as its central directory lists it.
struct ZipEntryInfo {
    std::string name;               // as stored, "/" separated; folders end with "/"
    std::uint64_t size = 0;         // unpacked
    std::uint64_t compressedSize = 0;
    bool isFolder() const { return name.ends_with('/'); }
};

// A ZIP archive opened for reading its central directory and, on demand, single entries. Opening
// reads the central directory only, never an entry's data. Throws ZipError naming the archive and
// the reason when it cannot be opened.
class ZipDirectory {
public:
    explicit ZipDirectory(const std::filesystem::path& archive);
    ~ZipDirectory();
    ZipDirectory(const ZipDirectory&) = delete;
    ZipDirectory& operator=(const ZipDirectory&) = delete;

    const std::vector<ZipEntryInfo>& entries() const { return entries_; }
    // The content of the entry of exactly that name; absent when there is none. Throws ZipError
    // when the entry cannot be read.
    std::optional<std::string> read(std::string_view name) const;

private:
    std::filesystem::path path_;
    zip* archive_ = nullptr;
    std::vector<ZipEntryInfo> entries_;
};

} // namespace zub
