/*
 * Opens an archive read-only through libzip and copies its directory into a list once, in archive
 * order. Later reads look entries up by name through the same handle, which stays open until
 * destruction.
 */
#include "base/zipdirectory.h"

#include "base/utf8path.h"
#include "base/ziparchive.h"

#include <zip.h>

namespace fs = std::filesystem;

namespace zub {

ZipDirectory::ZipDirectory(const fs::path& archive) : path_(archive) {
    int code = 0;
    archive_ = zip_open(utf8Of(archive).c_str(), ZIP_RDONLY, &code);
    if (!archive_) throw ZipError("cannot open the archive " + utf8Of(archive) + ": " + zipOpenErrorText(code));
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    entries_.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            // The text is copied first because it belongs to the handle. The handle must be
            // discarded here, since the destructor does not run when a constructor throws.
            const std::string reason = zip_strerror(archive_);
            zip_discard(archive_);
            throw ZipError("cannot read the directory of " + utf8Of(archive) + ": " + reason);
        }
        ZipEntryInfo entry;
        // Fields libzip does not mark as valid keep their defaults: an empty name or a size of 0.
        if (st.valid & ZIP_STAT_NAME) entry.name = st.name;
        if (st.valid & ZIP_STAT_SIZE) entry.size = st.size;
        if (st.valid & ZIP_STAT_COMP_SIZE) entry.compressedSize = st.comp_size;
        entries_.push_back(std::move(entry));
    }
}

ZipDirectory::~ZipDirectory() {
    if (archive_) zip_discard(archive_);
}

std::optional<std::string> ZipDirectory::read(std::string_view name) const {
    // A string_view need not end in a null character, which the C call requires.
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive_, key.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file) throw ZipError("cannot read " + key + " in " + utf8Of(path_) + ": " + zip_strerror(archive_));
    std::string content;
    char buffer[1 << 15];
    for (;;) {
        // Each pass takes at most 32768 bytes, so a 70000-byte entry needs at least three passes
        // before the 0 that ends the loop.
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            // Copied before zip_fclose frees the file handle that owns the text.
            const std::string reason = zip_file_strerror(file);
            zip_fclose(file);
            throw ZipError("cannot read " + key + " in " + utf8Of(path_) + ": " + reason);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    zip_fclose(file);
    return content;
}

} // namespace zub
