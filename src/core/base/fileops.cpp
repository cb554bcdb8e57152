/*
 * Moves, merges, measures, copies and replaces files and folders. The merging move calls itself
 * for each entry of a folder and throws at the first clash, leaving what has moved so far in its
 * new place. The whole-file writer ties a temporary file to an object's lifetime: construct it,
 * fill and close the temporary file, then commit, or destruction deletes it.
 */
#include "base/fileops.h"

#include "base/errors.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/utf8path.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace zub {

std::uintmax_t bytesBelow(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_regular_file(status)) return fs::file_size(path, ec);
    if (!fs::is_directory(status)) return 0;
    std::uintmax_t total = 0;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
    return total;
}

void moveNoReplace(const fs::path& from, const fs::path& to) {
    if (!renameNoReplace(from, to))
        throw ConversionError("cannot move " + utf8Of(from) + " to " + utf8Of(to) + ": that name is taken");
}

void moveMerging(const fs::path& from, const fs::path& to, NameMatch match) {
    // The link itself is looked at, not its target, so even a link that leads nowhere counts as
    // something in the way.
    const fs::file_status there = fs::symlink_status(to);
    if (!fs::exists(there)) {
        fs::rename(from, to);
        return;
    }
    const bool isFolder = fs::is_directory(fs::symlink_status(from));
    if (isFolder && fs::is_directory(there)) {
        // The entries are listed before the first one moves, since moving them changes the folder
        // being read; sorting makes the order independent of the file system.
        std::vector<fs::path> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(from)) entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            const std::string name = utf8Of(entry.filename());
            moveMerging(entry, match == NameMatch::anyCase ? resolveEntry(to, name, nullptr) : to / pathOfUtf8(name), match);
        }
        // This removes only an empty folder, which holds here because each entry has moved or has
        // thrown.
        fs::remove(from);
        return;
    }
    if (!isFolder && fs::is_regular_file(there)) {
        fs::rename(from, to);
        return;
    }
    throw ConversionError("cannot move " + utf8Of(from) + " to " + utf8Of(to) + ": something else has that name");
}

// Whole elements are compared, so "/a/bc" is not inside "/a/b" although the text starts the same.
bool isSameOrInside(const fs::path& inner, const fs::path& outer) {
    auto a = outer.begin(), b = inner.begin();
    for (; a != outer.end(); ++a, ++b) {
        if (a->empty() && std::next(a) == outer.end()) break; // a trailing separator
        if (b == inner.end() || *a != *b) return false;
    }
    return true;
}

WholeFileWriter::WholeFileWriter(fs::path file) : file_(std::move(file)), temporary_(file_) {
    temporary_ += ".partial";
    // Whatever has the temporary name is a leftover of an earlier write that was cut short, or a
    // link put there: writing through a link would change the file it leads to, so it goes (a
    // link's removal leaves that file alone) and the writer makes a file of its own.
    std::error_code ec;
    const fs::file_status there = fs::symlink_status(temporary_, ec);
    if (fs::is_symlink(there) || fs::is_regular_file(there)) fs::remove(temporary_, ec);
    else if (fs::exists(there))
        throw ConversionError("cannot write " + utf8Of(file_) + ": " + utf8Of(temporary_.filename()) +
                              " is in the way (it is not a file)");
}

WholeFileWriter::~WholeFileWriter() {
    if (committed_) return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
}

void WholeFileWriter::commit() {
    std::error_code ec;
    // On failure committed_ stays false, so the destructor still removes the temporary file.
    fs::rename(temporary_, file_, ec);
    if (ec)
        throw ConversionError("cannot write " + utf8Of(file_) + " (through " + utf8Of(temporary_.filename()) +
                              "): " + ec.message());
    committed_ = true;
}

void copyKeepingTime(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // The time is set last, because copying the content gives the file a new one.
    fs::last_write_time(to, fs::last_write_time(from));
}

} // namespace zub
