#pragma once

#include "base/errors.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace zub {

// A failure reading or writing a ZIP archive; the message names the archive and the reason.
class ZipError : public ConversionError {
public:
    using ConversionError::ConversionError;
};

// The text of a libzip error code from opening an archive.
std::string zipOpenErrorText(int code);

// The relative path an entry name stands for inside the extraction folder: backslashes count as
// separators, "." parts and empty parts are dropped. Absent for names that would leave the folder
// (absolute paths, drive letters, ".." parts). An empty path means the entry names the folder itself.
std::optional<std::filesystem::path> safeEntryPath(std::string_view entryName);

// Two file entries of an archive whose paths differ only by letter case (ASCII): on a case-insensitive
// disk (the FAT cards the output goes to) they are one file, so only the later one is unpacked.
// Both are named as safeEntryPath gives them, with "/" separators.
struct CaseClash {
    std::string dropped; // the earlier entry
    std::string kept;    // the later one
    bool operator==(const CaseClash&) const = default;
};

// The warning for a clash: "<archive> holds both <dropped> and <kept>, ...: the later, <kept>, is kept".
std::string describeCaseClash(const std::filesystem::path& archive, const CaseClash& clash);

// Extracts every entry of an archive into a folder (created if needed), overwriting existing files
// and keeping the entries' modification times. Entries are streamed, so memory stays bounded
// whatever the archive's size; large archives are shared out to a few threads. Throws ZipError for
// an unreadable or corrupt archive (naming the earliest failing entry; later entries may already be
// written), and before writing anything for an entry whose name would leave the folder.
// Names are unpacked as a case-insensitive disk would take them: folders whose names differ only by
// letter case are one folder, named as the archive first names it, and of files whose paths differ
// only so the later entry alone is unpacked; the answer lists those clashes in archive order.
// `stop` is asked every few megabytes written (never for a small archive); once it answers
// true the extraction ends with ConversionStopped, leaving what it had written.
std::vector<CaseClash> extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                  const StopCheck& stop = {});

// Writes a ZIP archive of everything below a folder (paths relative to it, folders as entries, in
// sorted order). Files are compressed as ZipWriter::addFile does; `stop` as for ZipWriter::close.
void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
               const StopCheck& stop = {});

class DeflatePipeline;

// Writes a new ZIP archive (replacing one at the same path when committed).
//
// Files added with compression are deflated by worker threads (one per core) ahead of the writing,
// so close() mostly copies: files up to a few megabytes as one piece, larger ones in 1 MiB pieces
// that are joined into one DEFLATE stream. A larger file none of whose samples (spread from start to
// end) compresses is stored as it is; a small file that does not compress is kept in stored DEFLATE blocks.
// The pieces waiting to be written are held to a fixed budget, so memory stays bounded whatever
// the file sizes. Files are read when the archive is written, not when they are added.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& archive);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void addDirectory(const std::string& entryName);
    void addFile(const std::string& entryName, const std::filesystem::path& source, bool compress = true);
    void addData(const std::string& entryName, std::string data, bool compress = true);
    // Writes the archive to disk; without it the archive is discarded. `stop` is asked every few
    // megabytes written; once it answers true the archive is not written and close() throws
    // ConversionStopped.
    void close(const StopCheck& stop = {});

private:
    std::filesystem::path path_;
    void addStored(const std::string& entryName, const std::filesystem::path& source, bool compress);

    zip* archive_ = nullptr;
    std::vector<std::unique_ptr<std::string>> buffers_;
    std::unique_ptr<DeflatePipeline> pipeline_;
};

} // namespace zub
