#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

// ---- What a game index or picture cache was built from ------------------------------------------

// The folder a scan read and the state it found there: the folder's absolute path and a stamp of
// its state. `subfolders` names the subfolders whose state the stamp covers, when the stamp is made
// from times alone (see folderTimesSource).
struct ScanSource {
    std::string folder;
    std::string stamp;
    std::vector<std::string> subfolders;
    bool operator==(const ScanSource&) const = default;
};
// A stamp of the names of the folder's entries and of the modification times of its subfolders:
// adding, removing or renaming an entry of the folder, or of one of its subfolders, changes it.
ScanSource scanSource(const std::filesystem::path& folder);
// A stamp of the modification times of the folder and of the named subfolders, without listing
// anything: adding, removing or renaming an entry of the folder, or of one of those subfolders,
// changes it.
ScanSource folderTimesSource(const std::filesystem::path& folder, std::vector<std::string> subfolders);
// The names of the folder's subfolders, sorted; none when it cannot be listed.
std::vector<std::string> subfoldersOf(const std::filesystem::path& folder);

// A file built by scanning a folder keeps what it was built from in a side file beside it,
// "<file>.source" ("folder=", "stamp=" and "subfolder=" lines), so the file itself keeps its format.
std::filesystem::path scanSourcePath(const std::filesystem::path& builtFile);
std::optional<ScanSource> readScanSource(const std::filesystem::path& builtFile);
void writeScanSource(const std::filesystem::path& builtFile, const ScanSource& source);
void forgetScanSource(const std::filesystem::path& builtFile);
// Why a file built from `recorded` cannot be used for `current` and must be built again; absent when
// both name the same folder in the same state.
std::optional<std::string> staleScanReason(const std::optional<ScanSource>& recorded, const ScanSource& current);

} // namespace zub
