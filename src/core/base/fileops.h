#pragma once

#include <cstdint>
#include <filesystem>

namespace zub {

// Moves a file or folder, never onto an existing item: a taken name fails with ConversionError
// naming both paths.
void moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// How moveMerging matches the names of what it moves with those already there.
enum class NameMatch {
    exact,     // as on the target systems' file systems
    anyCase,   // as DOS and Windows would: an entry named in another letter case is the same entry
};

// Moves a file or folder onto `to`, merging it into what is already there: a folder's entries move
// into the folder of that name (recursively), a file replaces the file of that name (as unpacking
// over it would); with NameMatch::anyCase, an entry whose name is there in another letter case goes
// to that entry and keeps the name already there. Anything else in the way (a file where a folder
// goes, or the reverse) fails with ConversionError naming both paths. `from` is gone afterwards
// unless a failure stopped the move part-way.
void moveMerging(const std::filesystem::path& from, const std::filesystem::path& to,
                 NameMatch match = NameMatch::exact);

// Whether `inner` is `outer` or lies inside it, comparing the paths element by element as they are
// written: give both absolute, normalised and, where links matter, resolved. A trailing separator
// of `outer` counts for nothing.
// The bytes of a file, or of every file below a folder; links are not followed, and what cannot
// be looked at counts as nothing.
std::uintmax_t bytesBelow(const std::filesystem::path& path);

bool isSameOrInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

// A whole file written under a temporary name beside it ("<name>.partial") and renamed into place
// once complete, so that a write that fails part-way never leaves a file a later reader takes for
// whole, nor a half-written copy beside it: the temporary file goes unless the write is committed.
// Whatever had the temporary name before (a leftover, a link) is removed first, so nothing is ever
// written through a link; the rename replaces a link at the file's own name with the file.
//
//     WholeFileWriter writer(file);
//     ... write everything into writer.temporary() ...
//     writer.commit();
class WholeFileWriter {
public:
    explicit WholeFileWriter(std::filesystem::path file);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // Where the content is written.
    const std::filesystem::path& temporary() const { return temporary_; }
    // The content is complete: it replaces the file (any earlier file of that name, even a
    // read-only one). Throws ConversionError naming the file when it cannot.
    void commit();

private:
    std::filesystem::path file_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// Copies a file over any earlier copy, keeping its modification time.
void copyKeepingTime(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace zub
