/*
 * Unpacks zip archives into a folder and builds new ones through libzip. Extraction goes over the
 * entries twice: the first pass turns each name into a relative path and throws on one that would
 * leave the destination, the second creates folders and streams file contents. ZipWriter queues
 * entries on an open handle; libzip reads their content when close() runs, so source files must
 * still be there then. A writer destroyed without close() discards what was queued. Failed opens,
 * reads and writes throw ZipError with path and reason, while folder creation throws the
 * filesystem library's own exception.
 */
#include "shell/ziparchive.h"

#include "shell/platform.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace zub {

namespace {

// 1 MiB, held on the heap by extractZip() and reused for every entry.
constexpr size_t copyBufferSize = 1 << 20;

// `what` has to read on into the archive path: "cannot add a.txt to" gives "cannot add a.txt to
// x.zip: reason".
std::string describe(const fs::path& archive, const std::string& what, const std::string& reason) {
    return what + " " + archive.string() + ": " + reason;
}

// A failed zip_open() leaves no handle to ask, so the text is built from its code. It is copied
// out before zip_error_fini() frees it.
std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Tests only the first two characters, so "C:" and "C:file" both match while "ab:" does not.
bool isDriveLetter(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// Closes a zip_file_t on every path out of a block.
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// write() may take fewer bytes than asked: if 600 of 1000 are taken, the next turn offers the
// remaining 400.
void writeAll(int fd, const char* data, size_t size, const fs::path& target) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // Interrupted before a byte was taken, so the same range is tried again.
            if (errno == EINTR) continue;
            throw ZipError("cannot write " + target.string() + ": " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The caller owns the returned descriptor and must close it. An existing file is emptied.
int openForWriting(const fs::path& target) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES && fs::is_regular_file(target)) {
        // An earlier read-only copy is overwritten like any other file.
        std::error_code ec;
        // A failure here needs no check of its own, because the second open() then fails and is
        // reported below.
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
        fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) throw ZipError("cannot create " + target.string() + ": " + std::strerror(errno));
    return fd;
}

} // namespace

// Gives the entry's path relative to the destination, or nullopt for an absolute name, a leading
// drive letter or any ".." part. For example "a\.\b//c.txt" becomes "a/b/c.txt".
std::optional<fs::path> safeEntryPath(std::string_view entryName) {
    std::string name(entryName);
    // Done first, so that "..\x" is split and refused just like "../x".
    for (char& c : name)
        if (c == '\\') c = '/';
    // Without this the empty first part would be skipped below and "/etc/x" would pass as "etc/x".
    if (!name.empty() && name.front() == '/') return std::nullopt;
    fs::path result;
    size_t start = 0;
    bool first = true;
    // With "a/b" the parts span 0-1 and 2-3, then start is 4 and the loop ends. An empty name or a
    // trailing slash yields one empty part, which is skipped.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (first && isDriveLetter(part)) return std::nullopt;
        first = false;
        // Refused even where the path would stay inside, as in "a/../b".
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") result /= std::string(part);
        start = end + 1;
    }
    // Empty, but not nullopt, for names such as "" or "./": they stand for the destination itself.
    return result;
}

// A refused name stops the run before the destination is created; a later failure leaves the
// entries already unpacked in place.
void extractZip(const fs::path& archive, const fs::path& destination) {
    int code = 0;
    zip_t* raw = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!raw) throw ZipError(describe(archive, "cannot open archive", openErrorText(code)));
    // Discarding closes the handle without writing, which is all a read-only archive needs.
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(raw, zip_discard);

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    struct Planned {
        zip_uint64_t index;
        fs::path relative;
        bool directory;
        std::optional<long long> mtime;
    };
    std::vector<Planned> plan;
    plan.reserve(static_cast<size_t>(count));
    // Every name is checked before anything is written.
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ZipError(describe(archive, "cannot read entry of archive", zip_strerror(za.get())));
        const std::string_view name(st.name);
        const auto relative = safeEntryPath(name);
        if (!relative)
            throw ZipError(describe(archive, "refusing archive",
                                    "entry \"" + std::string(name) + "\" would be written outside " +
                                        destination.string()));
        // Taken from the raw name, since safeEntryPath() drops the trailing separator: "docs/" and
        // "docs" give the same path.
        const bool directory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        std::optional<long long> mtime;
        if (st.valid & ZIP_STAT_MTIME) mtime = static_cast<long long>(st.mtime);
        plan.push_back({static_cast<zip_uint64_t>(i), *relative, directory, mtime});
    }

    fs::create_directories(destination);
    std::vector<char> buffer(copyBufferSize);
    // Saves repeated folder creation for neighbours: "g/a", "g/b", "h/c" create "g" and "h" once
    // each.
    fs::path lastParent;
    for (const Planned& entry : plan) {
        // Appending an empty path would add a trailing separator to the destination.
        const fs::path target = entry.relative.empty() ? destination : destination / entry.relative;
        if (entry.directory || entry.relative.empty()) {
            fs::create_directories(target);
            continue;
        }
        const fs::path parent = target.parent_path();
        if (parent != lastParent) {
            // An archive need not hold entries for its folders, so the parent is made from the
            // file's own path.
            fs::create_directories(parent);
            lastParent = parent;
        }
        std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(za.get(), entry.index, 0));
        if (!file)
            throw ZipError(describe(archive, "cannot read entry " + entry.relative.generic_string() + " of",
                                    zip_strerror(za.get())));
        const int fd = openForWriting(target);
        // The descriptor is a plain int, so it has to be closed by hand when reading or writing
        // throws.
        try {
            for (;;) {
                const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
                if (n < 0)
                    throw ZipError(describe(archive, "cannot read entry " + entry.relative.generic_string() + " of",
                                            zip_file_strerror(file.get())));
                if (n == 0) break;
                writeAll(fd, buffer.data(), static_cast<size_t>(n), target);
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Some file systems report a failed write only at close. This stands outside the try block
        // so that the descriptor is not closed twice.
        if (::close(fd) != 0) throw ZipError("cannot write " + target.string() + ": " + std::strerror(errno));
        // Comes after the last write, which would otherwise set the time anew.
        if (entry.mtime) setModificationTime(target, *entry.mtime);
    }
}

ZipWriter::ZipWriter(const fs::path& archive) : path_(archive) {
    int code = 0;
    // ZIP_TRUNCATE makes an existing file count as empty, so its old entries are not carried over.
    archive_ = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive_) throw ZipError(describe(archive, "cannot create archive", openErrorText(code)));
}

ZipWriter::~ZipWriter() {
    // close() clears the handle whether it succeeds or throws, so it is not released twice.
    if (archive_) zip_discard(archive_);
}

// No overwrite flag here: a folder entry that already exists makes this throw, unlike addFile()
// and addData().
void ZipWriter::addDirectory(const std::string& entryName) {
    if (zip_dir_add(archive_, entryName.c_str(), ZIP_FL_ENC_UTF_8) < 0)
        throw ZipError(describe(path_, "cannot add folder " + entryName + " to", zip_strerror(archive_)));
}

void ZipWriter::addFile(const std::string& entryName, const fs::path& source, bool compress) {
    // Start 0 and length -1 take the whole file, whose content is read at close().
    zip_source_t* src = zip_source_file(archive_, source.c_str(), 0, -1);
    if (!src) throw ZipError(describe(path_, "cannot read " + source.string() + " for", zip_strerror(archive_)));
    const zip_int64_t index = zip_file_add(archive_, entryName.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // libzip takes over the source only when the add succeeds.
        zip_source_free(src);
        throw ZipError(describe(path_, "cannot add " + entryName + " to", zip_strerror(archive_)));
    }
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
}

void ZipWriter::addData(const std::string& entryName, std::string data, bool compress) {
    // libzip reads the buffer at close(); keep it alive until then by handing over ownership.
    auto* owned = new std::string(std::move(data));
    // The last 0 tells libzip not to free the buffer, which buffers_ owns.
    zip_source_t* src = zip_source_buffer(archive_, owned->data(), owned->size(), 0);
    if (!src) {
        delete owned;
        throw ZipError(describe(path_, "cannot add " + entryName + " to", zip_strerror(archive_)));
    }
    // Stored before the add, so the buffer has an owner even if the add throws.
    buffers_.emplace_back(owned);
    const zip_int64_t index = zip_file_add(archive_, entryName.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        throw ZipError(describe(path_, "cannot add " + entryName + " to", zip_strerror(archive_)));
    }
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
}

// Writes the archive. Call it once, after the last add, as the handle is gone afterwards.
void ZipWriter::close() {
    if (zip_close(archive_) != 0) {
        // The text belongs to the handle, so it is copied before the discard.
        const std::string reason = zip_strerror(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        throw ZipError(describe(path_, "cannot write archive", reason));
    }
    archive_ = nullptr;
}

} // namespace zub
