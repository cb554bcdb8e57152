/*
 * Ties a built file to the folder it was scanned from, so a later run can tell whether that file
 * may be reused. scanSource or folderTimesSource describes the folder as it is now, readScanSource
 * fetches the description saved beside the built file, and staleScanReason compares the two.
 * writeScanSource saves a description for the next comparison. The two stamp functions hash
 * different entries, so compare a recorded stamp only with one made by the same function.
 */
#include "collections/scansource.h"

#include "base/errors.h"
#include "base/nameresolver.h"
#include "base/textfile.h"
#include "base/utf8path.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zub {

// ---- What a game index or picture cache was built from ------------------------------------------

namespace {

constexpr std::uint64_t fnvOffset = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

// 64-bit FNV-1a: the byte is XORed in before the multiplication, and unsigned overflow wraps as
// the hash expects. Stamps are kept on disk, so changing the order or the constants makes recorded
// ones stop matching.
void digest(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= fnvPrime;
    }
}

// Resolves links and dots in the part of the path that exists, so different spellings of one
// folder give the same text; staleScanReason compares that text exactly. If resolving fails, the
// path is only made absolute and tidied by its text.
std::string absoluteFolderText(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) absolute = fs::absolute(folder, ec).lexically_normal();
    return utf8Of(absolute);
}

} // namespace

namespace {

// The newline hashed after each entry keeps "ab", "c" apart from "a", "bc". The order of entries
// counts, so callers must supply a repeatable one.
std::string stampOf(const std::vector<std::string>& entries) {
    std::uint64_t hash = fnvOffset;
    for (const std::string& entry : entries) {
        digest(hash, entry);
        digest(hash, std::string_view("\n", 1));
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string stamp = std::to_string(entries.size()) + ":";
    // Takes four bits at a time from the top, shifts 60 down to 0, so leading zeros stay and there
    // are 16 digits each time.
    for (int shift = 60; shift >= 0; shift -= 4) stamp += hex[(hash >> shift) & 0xF];
    return stamp;
}

// An unreadable time becomes "?" instead of an error, so the stamp changes once the time can be
// read. The number is in ticks of the file clock and serves only to test equality.
std::string timeText(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    return ec ? std::string("?") : std::to_string(time.time_since_epoch().count());
}

} // namespace

ScanSource scanSource(const fs::path& folder) {
    ScanSource source{absoluteFolderText(folder), {}, {}};
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        source.stamp = "missing";
        return source;
    }
    // Names alone catch a game added, removed or renamed in the folder itself; the time of a
    // subfolder catches the same one level down without listing it.
    std::vector<std::string> entries;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string entry = utf8Of(it->path().filename());
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            // A file name cannot hold a zero byte, so the name and the time cannot run together.
            // Plain files add their name alone: editing one in place leaves the stamp as it was.
            entry += '\0';
            entry += timeText(it->path());
        }
        entries.push_back(std::move(entry));
    }
    if (ec) {
        // The scan itself reports the failure; the state is never taken for a known one.
        source.stamp = "unreadable";
        return source;
    }
    // Directory listing order is unspecified; without sorting, an unchanged folder could give a
    // different stamp.
    std::sort(entries.begin(), entries.end());
    source.stamp = stampOf(entries);
    return source;
}

ScanSource folderTimesSource(const fs::path& folder, std::vector<std::string> subfolders) {
    ScanSource source{absoluteFolderText(folder), {}, std::move(subfolders)};
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        source.stamp = "missing";
        return source;
    }
    // The folder's own time comes first, so two subfolders make three entries and a stamp starting
    // with "3:". The subfolder list is hashed in the order given, and a subfolder that has
    // vanished counts with the time "?".
    std::vector<std::string> entries{timeText(folder)};
    for (const std::string& subfolder : source.subfolders) entries.push_back(subfolder + '\0' + timeText(folder / pathOfUtf8(subfolder)));
    source.stamp = stampOf(entries);
    return source;
}

std::vector<std::string> subfoldersOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) names.push_back(utf8Of(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

fs::path scanSourcePath(const fs::path& builtFile) {
    fs::path side = builtFile;
    side += ".source";
    return side;
}

// Absent when there is no side file or when its folder or stamp line is lacking, which
// staleScanReason reports as a reason to rebuild. Lines with other prefixes are ignored, and a
// repeated folder or stamp line overrides the earlier one.
std::optional<ScanSource> readScanSource(const fs::path& builtFile) {
    const fs::path side = scanSourcePath(builtFile);
    std::error_code ec;
    if (!fs::is_regular_file(side, ec)) return std::nullopt;
    std::ifstream in(side, std::ios::binary);
    std::optional<std::string> folder, stamp;
    std::vector<std::string> subfolders;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("folder=")) folder = line.substr(7);
        if (line.starts_with("stamp=")) stamp = line.substr(6);
        if (line.starts_with("subfolder=")) subfolders.push_back(line.substr(10));
    }
    if (!folder || !stamp) return std::nullopt;
    return ScanSource{*folder, *stamp, std::move(subfolders)};
}

void writeScanSource(const fs::path& builtFile, const ScanSource& source) {
    std::string text = "folder=" + source.folder + "\nstamp=" + source.stamp + "\n";
    for (const std::string& subfolder : source.subfolders) text += "subfolder=" + subfolder + "\n";
    writeFileWhole(scanSourcePath(builtFile), text, "the scan record");
}

void forgetScanSource(const fs::path& builtFile) {
    const fs::path side = scanSourcePath(builtFile);
    std::error_code ec;
    // Removing a file that does not exist sets no error, so forgetting twice is harmless; only a
    // real failure throws.
    fs::remove(side, ec);
    if (ec) throw ConversionError("cannot remove " + utf8Of(side) + ": " + ec.message());
}

// The folder is checked before the stamp, so a moved source is reported as such and not as a
// change. The subfolder lists are not compared, because folderTimesSource hashes their names into
// the stamp.
std::optional<std::string> staleScanReason(const std::optional<ScanSource>& recorded, const ScanSource& current) {
    if (!recorded) return "it does not record which folder it was built from";
    if (recorded->folder != current.folder) return "it was built for " + recorded->folder;
    if (recorded->stamp != current.stamp) return current.folder + " has changed since it was built";
    return std::nullopt;
}

} // namespace zub
