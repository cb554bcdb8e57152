#include "base/ziparchive.h"

#include "base/platform.h"
#include "base/teststop.h"
#include "base/textfile.h"
#include "base/utf8path.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace zub {

std::string zipOpenErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

namespace {

// The machine's processors, asked once: the library reads a system file at each asking.
unsigned processorCount() {
    static const unsigned count = std::thread::hardware_concurrency();
    return count;
}


constexpr size_t copyBufferSize = 1 << 20;

std::string describe(const fs::path& archive, const std::string& what, const std::string& reason) {
    return what + " " + utf8Of(archive) + ": " + reason;
}


// Asks a stop check once for every stopInterval bytes moved (small work never asks), from whichever
// thread moves them but never from two at once, telling it the bytes moved since the last ask; once
// it has answered true, every later ask answers true without calling it again. A check that throws
// counts as answering true; its failure is kept.
class StopPoll {
public:
    StopPoll(const StopCheck& check, StepWork::Kind kind, std::string what)
        : check_(check), kind_(kind), what_(std::move(what)) {}

    // Whether the work is to stop, counting `bytes` more moved. Never throws, so that it may be
    // asked from a callback of a C library.
    bool due(std::uint64_t bytes) noexcept {
        if (!check_) return false;
        if (stopped_.load(std::memory_order_relaxed)) return true;
        if (since_.fetch_add(bytes, std::memory_order_relaxed) + bytes < stopInterval) return false;
        std::lock_guard lock(mutex_);
        if (stopped_) return true;
        if (since_ < stopInterval) return false; // another thread has just asked
        const std::uint64_t moved = since_.exchange(0);
        try {
            if (check_(StepWork{kind_, moved})) stopped_ = true;
        } catch (...) {
            failure_ = std::current_exception();
            stopped_ = true;
        }
        return stopped_;
    }
    // Throws ConversionStopped (or the check's own failure) when the work is to stop.
    void advance(std::uint64_t bytes) {
        if (due(bytes)) throwStopped();
    }
    bool stopped() const { return stopped_; }
    [[noreturn]] void throwStopped() {
        {
            std::lock_guard lock(mutex_);
            if (failure_) std::rethrow_exception(failure_);
        }
        throw ConversionStopped("stopped while " + what_);
    }

private:
    static constexpr std::uint64_t stopInterval = 4 << 20;
    const StopCheck& check_;
    StepWork::Kind kind_;
    std::string what_;
    std::mutex mutex_;
    std::atomic<std::uint64_t> since_{0};
    std::atomic<bool> stopped_{false};
    std::exception_ptr failure_;
};

bool isDriveLetter(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// Closes a zip_file_t on every path out of a block.
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

void writeAll(NativeFile& out, const char* data, size_t size, const fs::path& target) {
    if (!out.writeAll(data, size)) throw ZipError("cannot write " + utf8Of(target) + ": " + out.error());
}

// What making one file counts for between two asks of a stop check, whatever its size.
constexpr std::uint64_t entryCost = 4 << 10;

// Below this much data an archive is extracted by the calling thread alone.
constexpr zip_uint64_t parallelThreshold = 4 << 20;
constexpr unsigned maxWorkers = 4;

struct Planned {
    zip_uint64_t index;
    fs::path relative;
    bool directory;
    std::optional<long long> mtime;
    zip_uint64_t size;
    // Stored or deflated, not encrypted, sizes and CRC known: read raw and unpacked by us (see
    // extractEntry). Anything else goes through libzip's own reading.
    bool raw = false;
    bool deflated = false;
    zip_uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
};

// Deflated entries up to this size are unpacked in one call (libdeflate, much quicker than zlib's
// streaming inflate on small files); larger ones are streamed through zlib, so memory stays bounded.
constexpr zip_uint64_t wholeEntryLimit = 4 << 20;

// What libzip reads an archive through: positioned reads into a read-ahead buffer. libzip's own file source
// seeks and reads 4 KiB at a time, several system calls for every small entry; here the headers and
// compressed data of many small entries come out of one read, and large reads go straight into the
// caller's buffer.
class ArchiveReader {
public:
    ArchiveReader(std::unique_ptr<NativeFile> file, zip_uint64_t size, time_t mtime)
        : file_(std::move(file)), size_(size), mtime_(mtime) {
        zip_error_init(&error_);
    }
    ~ArchiveReader() { zip_error_fini(&error_); }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<ArchiveReader*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->offset_ = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return self->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = self->size_;
            st->mtime = self->mtime_;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(self->offset_, self->size_, data, length, &self->error_);
            if (to < 0) return -1;
            self->offset_ = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(self->offset_);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0; // an empty file is not an archive, as for libzip's own file source
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    static constexpr size_t readAhead = 256 << 10;

    zip_int64_t read(char* out, zip_uint64_t length) {
        if (offset_ >= size_) return 0;
        length = std::min(length, size_ - offset_);
        zip_uint64_t done = 0;
        while (done < length) {
            if (offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferLength_) {
                const zip_uint64_t n = std::min(length - done, bufferStart_ + bufferLength_ - offset_);
                std::memcpy(out + done, buffer_.data() + (offset_ - bufferStart_), n);
                done += n;
                offset_ += n;
                continue;
            }
            const bool direct = length - done >= readAhead;
            if (!direct && buffer_.empty()) buffer_.resize(readAhead);
            char* into = direct ? out + done : buffer_.data();
            const size_t want = direct ? length - done : readAhead;
            const std::int64_t n = file_->readAt(into, want, offset_);
            if (n < 0) {
                zip_error_set(&error_, ZIP_ER_READ, EIO);
                return -1;
            }
            if (n == 0) break; // the file got shorter: libzip reports what is missing
            if (direct) {
                done += static_cast<zip_uint64_t>(n);
                offset_ += static_cast<zip_uint64_t>(n);
            } else {
                bufferStart_ = offset_;
                bufferLength_ = static_cast<zip_uint64_t>(n);
            }
        }
        return static_cast<zip_int64_t>(done);
    }

    std::unique_ptr<NativeFile> file_;
    zip_uint64_t size_;
    time_t mtime_;
    zip_uint64_t offset_ = 0;
    std::vector<char> buffer_;
    zip_uint64_t bufferStart_ = 0;
    zip_uint64_t bufferLength_ = 0;
    zip_error_t error_;
};

std::unique_ptr<zip_t, decltype(&zip_discard)> openForReading(const fs::path& archive) {
    auto file = std::make_unique<NativeFile>(archive, NativeFile::Mode::read);
    const FileStamp stamp = file->isOpen() ? file->stamp() : FileStamp{};
    if (!stamp.regular) {
        // Whatever libzip itself says about a missing file or a folder.
        file.reset();
        int code = 0;
        zip_t* raw = zip_open(utf8Of(archive).c_str(), ZIP_RDONLY, &code);
        if (raw) return {raw, zip_discard};
        throw ZipError(describe(archive, "cannot open archive", zipOpenErrorText(code)));
    }
    zip_error_t error;
    zip_error_init(&error);
    auto* reader = new ArchiveReader(std::move(file), stamp.size, static_cast<time_t>(stamp.seconds));
    zip_source_t* source = zip_source_function_create(ArchiveReader::callback, reader, &error);
    zip_t* raw = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!raw) {
        if (source)
            zip_source_free(source); // frees the reader too
        else
            delete reader;
        // The same words zip_open uses: the code alone.
        const std::string text = zipOpenErrorText(zip_error_code_zip(&error));
        zip_error_fini(&error);
        throw ZipError(describe(archive, "cannot open archive", text));
    }
    zip_error_fini(&error);
    return {raw, zip_discard};
}

// What one extracting thread reuses from entry to entry.
struct EntryScratch {
    StopPoll* stop = nullptr; // asked as the data is written
    void written(std::uint64_t bytes) const {
        if (stop) stop->advance(bytes);
    }
    std::vector<char> buffer = std::vector<char>(copyBufferSize);
    std::vector<char> packed;
    std::vector<char> unpacked;
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor{
        nullptr, libdeflate_free_decompressor};
};

std::string entryError(const fs::path& archive, const Planned& entry, const std::string& reason) {
    return describe(archive, "cannot read entry " + entry.relative.generic_string() + " of", reason);
}

// Reads exactly `size` raw bytes of an entry; a short read is an archive that ends too early.
void readRaw(zip_file_t* file, char* into, zip_uint64_t size, const fs::path& archive, const Planned& entry) {
    while (size > 0) {
        const zip_int64_t n = zip_fread(file, into, size);
        if (n < 0) throw ZipError(entryError(archive, entry, zip_file_strerror(file)));
        if (n == 0) throw ZipError(entryError(archive, entry, zipOpenErrorText(ZIP_ER_EOF)));
        into += n;
        size -= static_cast<zip_uint64_t>(n);
    }
}

// Unpacks an entry read raw (see Planned::raw) into `out`: small deflated entries in one libdeflate
// call, larger ones through zlib's streaming inflate, stored ones copied; the size and the CRC are
// checked as libzip would (the CRC with libdeflate's, several times quicker than zlib's).
void unpackRaw(zip_file_t* file, NativeFile& out, const fs::path& target, const fs::path& archive, const Planned& entry,
               EntryScratch& scratch) {
    const auto fail = [&](int code) { throw ZipError(entryError(archive, entry, zipOpenErrorText(code))); };
    std::uint32_t crc = 0;
    zip_uint64_t written = 0;
    if (entry.deflated && entry.size <= wholeEntryLimit && entry.compressedSize <= wholeEntryLimit + (64 << 10)) {
        scratch.packed.resize(entry.compressedSize);
        scratch.unpacked.resize(entry.size);
        readRaw(file, scratch.packed.data(), entry.compressedSize, archive, entry);
        if (!scratch.decompressor) {
            scratch.decompressor.reset(libdeflate_alloc_decompressor());
            if (!scratch.decompressor) throw std::bad_alloc();
        }
        size_t produced = 0;
        if (libdeflate_deflate_decompress(scratch.decompressor.get(), scratch.packed.data(), entry.compressedSize,
                                          scratch.unpacked.data(), entry.size, &produced) != LIBDEFLATE_SUCCESS)
            fail(ZIP_ER_COMPRESSED_DATA);
        if (produced != entry.size) fail(ZIP_ER_INCONS);
        crc = libdeflate_crc32(0, scratch.unpacked.data(), produced);
        if (crc != entry.crc) fail(ZIP_ER_CRC);
        writeAll(out, scratch.unpacked.data(), produced, target);
        scratch.written(produced);
        return;
    }
    if (!entry.deflated) {
        zip_uint64_t left = entry.compressedSize;
        while (left > 0) {
            const zip_uint64_t n = std::min<zip_uint64_t>(left, scratch.buffer.size());
            readRaw(file, scratch.buffer.data(), n, archive, entry);
            crc = libdeflate_crc32(crc, scratch.buffer.data(), n);
            writeAll(out, scratch.buffer.data(), n, target);
            scratch.written(n);
            left -= n;
        }
        if (crc != entry.crc) fail(ZIP_ER_CRC);
        return;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};
    constexpr size_t inputSize = 256 << 10;
    scratch.packed.resize(inputSize);
    zip_uint64_t left = entry.compressedSize;
    for (;;) {
        if (stream.avail_in == 0 && left > 0) {
            const zip_uint64_t n = std::min<zip_uint64_t>(left, inputSize);
            readRaw(file, scratch.packed.data(), n, archive, entry);
            stream.next_in = reinterpret_cast<Bytef*>(scratch.packed.data());
            stream.avail_in = static_cast<uInt>(n);
            left -= n;
        }
        stream.next_out = reinterpret_cast<Bytef*>(scratch.buffer.data());
        stream.avail_out = static_cast<uInt>(scratch.buffer.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = scratch.buffer.size() - stream.avail_out;
        // Z_BUF_ERROR: the input is used up before the end of the stream, the entry is cut short.
        if (status != Z_OK && status != Z_STREAM_END) fail(status == Z_MEM_ERROR ? ZIP_ER_MEMORY : ZIP_ER_COMPRESSED_DATA);
        written += produced;
        if (written > entry.size) fail(ZIP_ER_INCONS);
        crc = libdeflate_crc32(crc, scratch.buffer.data(), produced);
        writeAll(out, scratch.buffer.data(), produced, target);
        scratch.written(produced);
        if (status == Z_STREAM_END) break;
    }
    if (written != entry.size) fail(ZIP_ER_INCONS);
    if (crc != entry.crc) fail(ZIP_ER_CRC);
}

// Writes one file entry; its folder exists already.
void extractEntry(zip_t* za, const fs::path& archive, const fs::path& destination, const Planned& entry,
                  EntryScratch& scratch) {
    const fs::path target = destination / entry.relative;
    scratch.written(entryCost);
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(za, entry.index, entry.raw ? ZIP_FL_COMPRESSED : 0));
    if (!file) throw ZipError(entryError(archive, entry, zip_strerror(za)));
    NativeFile out(target, NativeFile::Mode::replace);
    if (!out.isOpen()) throw ZipError("cannot create " + utf8Of(target) + ": " + out.error());
    if (entry.raw) {
        unpackRaw(file.get(), out, target, archive, entry, scratch);
    } else {
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), scratch.buffer.data(), scratch.buffer.size());
            if (n < 0) throw ZipError(entryError(archive, entry, zip_file_strerror(file.get())));
            if (n == 0) break;
            writeAll(out, scratch.buffer.data(), static_cast<size_t>(n), target);
            scratch.written(static_cast<std::uint64_t>(n));
        }
    }
    if (entry.mtime) out.setModificationTime(*entry.mtime); // through the open file; failures are ignored
    if (!out.close()) throw ZipError("cannot write " + utf8Of(target) + ": " + out.error());
}

// Extracts the entries one after the other in archive order, making folders as they are needed.
void extractInOrder(zip_t* za, const fs::path& archive, const fs::path& destination, const std::vector<Planned>& plan,
                    StopPoll& stop) {
    makeFolders(destination);
    EntryScratch scratch;
    scratch.stop = &stop;
    fs::path lastParent;
    for (const Planned& entry : plan) {
        if (entry.directory || entry.relative.empty()) {
            makeFolders(entry.relative.empty() ? destination : destination / entry.relative);
            continue;
        }
        const fs::path parent = (destination / entry.relative).parent_path();
        if (parent != lastParent) {
            makeFolders(parent);
            lastParent = parent;
        }
        extractEntry(za, archive, destination, entry, scratch);
        passTestStopPoint("entry unpacked");
    }
}

// Lays the entries' paths out as a case-insensitive disk would take them (see extractZip): each name
// that differs only by letter case from one met before takes that one's spelling, except a file's
// own name, whose earlier entry is dropped. Answers the dropped entries' clashes.
std::vector<CaseClash> foldLetterCase(std::vector<Planned>& plan) {
    struct Seen {
        fs::path spelled;
        std::optional<size_t> file; // the entry of a file, for a file's path
    };
    std::unordered_map<std::string, Seen> seen; // by the path in lower case, "/" separated
    std::vector<fs::path> written(plan.size()); // each entry's path as the archive gives it
    std::vector<bool> dropped(plan.size(), false);
    std::vector<CaseClash> clashes;
    for (size_t i = 0; i < plan.size(); ++i) {
        Planned& entry = plan[i];
        written[i] = entry.relative;
        const size_t depth = static_cast<size_t>(std::distance(entry.relative.begin(), entry.relative.end()));
        fs::path spelled;
        std::string folded;
        size_t level = 0;
        for (const fs::path& piece : written[i]) {
            const bool file = ++level == depth && !entry.directory;
            const std::string name = utf8Of(piece);
            folded += (folded.empty() ? "" : "/") + asciiLower(name);
            const auto found = seen.find(folded);
            if (found == seen.end()) {
                spelled /= piece;
                seen.emplace(folded, Seen{spelled, file ? std::optional<size_t>(i) : std::nullopt});
            } else if (file && found->second.file) {
                // The later file replaces the earlier one, as unpacking it over the other would.
                const size_t earlier = *found->second.file;
                dropped[earlier] = true;
                spelled /= piece;
                if (written[earlier] != written[i])
                    clashes.push_back({written[earlier].generic_string(), written[i].generic_string()});
                found->second = Seen{spelled, i};
            } else {
                // A folder met before, or a file and a folder of one name, which fails as with equal names.
                spelled = found->second.spelled;
            }
        }
        entry.relative = spelled;
    }
    size_t kept = 0;
    for (size_t i = 0; i < plan.size(); ++i)
        if (!dropped[i]) plan[kept++] = std::move(plan[i]);
    plan.resize(kept);
    return clashes;
}

} // namespace

std::string describeCaseClash(const fs::path& archive, const CaseClash& clash) {
    return utf8Of(archive) + " holds both " + clash.dropped + " and " + clash.kept +
           ", which differ only by letter case and are one file on a case-insensitive disk: the later, " + clash.kept +
           ", is kept";
}

std::optional<fs::path> safeEntryPath(std::string_view entryName) {
    std::string name(entryName);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (!name.empty() && name.front() == '/') return std::nullopt;
    fs::path result;
    size_t start = 0;
    bool first = true;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (first && isDriveLetter(part)) return std::nullopt;
        first = false;
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") result /= pathOfUtf8(part);
        start = end + 1;
    }
    return result;
}

std::vector<CaseClash> extractZip(const fs::path& archive, const fs::path& destination, const StopCheck& stop) {
    std::unique_ptr<zip_t, decltype(&zip_discard)> za = openForReading(archive);
    StopPoll poll(stop, StepWork::Kind::unpacking, "unpacking " + utf8Of(archive));

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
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
                                        utf8Of(destination)));
        const bool directory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        std::optional<long long> mtime;
        if (st.valid & ZIP_STAT_MTIME) mtime = static_cast<long long>(st.mtime);
        const zip_uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        Planned entry{static_cast<zip_uint64_t>(i), *relative, directory, mtime, size};
        constexpr zip_uint64_t known = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                                       ZIP_STAT_ENCRYPTION_METHOD;
        if (!directory && (st.valid & known) == known && st.encryption_method == ZIP_EM_NONE &&
            (st.comp_method == ZIP_CM_DEFLATE || (st.comp_method == ZIP_CM_STORE && st.comp_size == st.size))) {
            entry.raw = true;
            entry.deflated = st.comp_method == ZIP_CM_DEFLATE;
            entry.compressedSize = st.comp_size;
            entry.crc = st.crc;
        }
        plan.push_back(std::move(entry));
    }
    std::vector<CaseClash> clashes = foldLetterCase(plan);

    // Large archives are shared out to a few threads (inflating is what takes the time): the folders
    // are made first, then each thread takes the next file in archive order until none is left. Small
    // archives, and those where a file stands where a folder is needed, are extracted one entry after
    // the other. (Of entries leading to one file, a/b, a\b, ./a/b or A/B, only the last one is left.)
    std::vector<fs::path> folders; // relative to the destination
    std::unordered_set<fs::path::string_type> folderSet;
    std::unordered_set<fs::path::string_type> targets;
    std::vector<const Planned*> files;
    bool clash = false;
    zip_uint64_t totalSize = 0;
    for (const Planned& entry : plan) {
        fs::path folder = entry.relative;
        if (!entry.directory && !folder.empty()) {
            clash = !targets.insert(folder.native()).second || clash;
            files.push_back(&entry);
            totalSize += entry.size;
            folder = folder.parent_path();
        }
        // Stops at the destination, or at a folder listed before (its parents are listed too).
        for (; !folder.empty() && folderSet.insert(folder.native()).second; folder = folder.parent_path())
            folders.push_back(folder);
    }
    for (const auto& target : targets)
        if (folderSet.count(target)) clash = true;

    const unsigned cores = processorCount();
    unsigned workers = std::min(std::max(cores, 1u), maxWorkers);
    if (clash || files.size() < 2 || totalSize < parallelThreshold) workers = 1;
    if (workers == 1) {
        extractInOrder(za.get(), archive, destination, plan, poll);
        return clashes;
    }
    fs::create_directories(destination);
    std::sort(folders.begin(), folders.end()); // parents before children
    for (const auto& folder : folders) fs::create_directory(destination / folder);
    workers = static_cast<unsigned>(std::min<size_t>(workers, files.size()));

    std::atomic<size_t> next{0};
    std::atomic<bool> giveUp{false};
    std::mutex failureMutex;
    size_t failedAt = files.size();
    std::exception_ptr failure;
    auto work = [&](zip_t* handle) {
        std::unique_ptr<zip_t, decltype(&zip_discard)> own(nullptr, zip_discard);
        if (!handle) {
            try {
                own = openForReading(archive);
            } catch (...) {
                return; // a helper without its own handle leaves the work to the others
            }
            handle = own.get();
        }
        size_t current = files.size();
        try {
            EntryScratch scratch;
            scratch.stop = &poll;
            while (!giveUp.load(std::memory_order_relaxed)) {
                current = next.fetch_add(1, std::memory_order_relaxed);
                if (current >= files.size()) break;
                extractEntry(handle, archive, destination, *files[current], scratch);
                passTestStopPoint("entry unpacked");
            }
        } catch (...) {
            // Report the failure of the earliest entry, as a one-by-one extraction would.
            std::lock_guard lock(failureMutex);
            if (!failure || current < failedAt) {
                failure = std::current_exception();
                failedAt = current;
            }
            giveUp = true;
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned w = 1; w < workers; ++w) {
        try {
            helpers.emplace_back(work, nullptr);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the ones running share the work
        }
    }
    work(za.get());
    for (auto& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    return clashes;
}

// ---- Deflating ahead of the writer -------------------------------------------------------------

namespace {

// Files up to this size are deflated as one piece (libdeflate needs the whole input at once).
constexpr std::uint64_t wholeFileLimit = 4 << 20;
// Larger files are deflated in pieces of this size, each primed with the 32 KiB before it.
constexpr std::uint64_t pieceSize = 1 << 20;
constexpr std::uint64_t dictionarySize = 32 << 10;
// Input bytes the workers may hold (taken but not yet written); the output is of the same order.
constexpr std::uint64_t aheadBudget = 24 << 20;
// Data "does not compress" when a fast try does not bring it below this share of its size. A piece
// goes into stored blocks when none of its four samples (together sampleSize bytes) compresses.
constexpr std::uint64_t sampleSize = 64 << 10;
constexpr double storeAbove = 0.97;
constexpr int deflateLevel = 6;
constexpr unsigned maxDeflateWorkers = 8;

// Reads exactly size bytes at offset; a file that got shorter is an error.
void readExactly(NativeFile& in, char* into, std::uint64_t size, std::uint64_t offset, const fs::path& source) {
    while (size > 0) {
        const std::int64_t n = in.readAt(into, size, offset);
        if (n < 0) throw ZipError("cannot read " + utf8Of(source) + ": " + in.error());
        if (n == 0) throw ZipError("cannot read " + utf8Of(source) + ": it got shorter while being zipped");
        into += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::uint64_t>(n);
    }
}

void requireOpen(const NativeFile& in, const fs::path& source) {
    if (!in.isOpen()) throw ZipError("cannot read " + utf8Of(source) + ": " + in.error());
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

Compressor makeCompressor(int level) {
    Compressor c(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    return c;
}

// Whether data deflates below storeAbove of its size (a quick, fast-level try).
bool compresses(libdeflate_compressor* fast, const char* data, size_t size, std::vector<char>& scratch) {
    if (size == 0) return false;
    const size_t limit = static_cast<size_t>(static_cast<double>(size) * storeAbove);
    scratch.resize(std::max<size_t>(limit, 1));
    // libdeflate returns 0 when the output does not fit, i.e. when it is not small enough.
    return libdeflate_deflate_compress(fast, data, size, scratch.data(), limit) != 0;
}

// Whether any of four samples spread over a piece deflates: only a piece that is incompressible
// throughout skips the search for matches (zlib still stores what does not compress in the others).
bool pieceCompresses(libdeflate_compressor* fast, const char* data, size_t size, std::vector<char>& scratch) {
    constexpr size_t samples = 4;
    const size_t sample = std::min<size_t>(size, sampleSize / samples);
    for (size_t i = 0; i < samples; ++i) {
        const size_t at = size <= sample ? 0 : (size - sample) * i / (samples - 1);
        if (compresses(fast, data + at, sample, scratch)) return true;
    }
    return false;
}

} // namespace

// One piece of work: a whole small file, or one piece of a larger one.
struct DeflateJob {
    DeflateJob(fs::path source_, std::uint64_t offset_, std::uint64_t length_, bool whole_, bool last_)
        : source(std::move(source_)), offset(offset_), length(length_), whole(whole_), last(last_) {}

    fs::path source;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool whole = false; // a whole file, deflated by libdeflate into one complete stream
    bool last = false;  // the last piece of its file: ends the stream
    // Filled by the worker.
    bool ready = false;
    std::string output;
    std::uint32_t crc = 0;
    std::string error;
};

// Worker threads that deflate the jobs in the order they were added, running ahead of the archive
// writer by at most aheadBudget input bytes.
class DeflatePipeline {
public:
    DeflatePipeline() = default;
    ~DeflatePipeline() { stop(); }
    DeflatePipeline(const DeflatePipeline&) = delete;
    DeflatePipeline& operator=(const DeflatePipeline&) = delete;

    size_t add(DeflateJob job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        return jobs_.size() - 1;
    }

    // Waits until job i is done and returns it; it stays valid until released.
    DeflateJob& waitFor(size_t i) {
        std::unique_lock lock(mutex_);
        jobDone_.wait(lock, [&] { return jobs_[i].ready; });
        return jobs_[i];
    }

    // The writer is done with job i (jobs are released in order).
    void release(size_t i) {
        std::lock_guard lock(mutex_);
        DeflateJob& job = jobs_[i];
        std::string().swap(job.output);
        job.source.clear();
        ahead_ -= job.length;
        ++released_;
        workReady_.notify_all();
    }

    void noteFailure(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = message;
    }
    std::string failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // The stop check given to start(), if any.
    StopPoll* stopPoll() const { return stop_; }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            workReady_.notify_all();
        }
        for (auto& worker : workers_) worker.join();
        workers_.clear();
    }

    // Starts the workers; jobs added later are taken as well. `stop`, when given, is asked as the
    // writer takes the pieces.
    void start(StopPoll* stop = nullptr) {
        std::lock_guard lock(mutex_);
        stop_ = stop;
        if (!workers_.empty()) return;
        const unsigned cores = std::max(1u, processorCount());
        const unsigned count = std::min(cores, maxDeflateWorkers);
        for (unsigned w = 0; w < count; ++w) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (workers_.empty()) throw;
                break;
            }
        }
    }

private:

    void work() {
        Compressor strong = makeCompressor(deflateLevel);
        Compressor stored = makeCompressor(0);
        Compressor fast = makeCompressor(1);
        std::vector<char> input, scratch;
        for (;;) {
            DeflateJob* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                // The next job is always taken when it is the writer's next one, so the writer never
                // waits on the budget.
                workReady_.wait(lock, [&] {
                    return stopping_ || (next_ < jobs_.size() &&
                                         (next_ == released_ || ahead_ + jobs_[next_].length <= aheadBudget));
                });
                if (stopping_) return;
                job = &jobs_[next_++];
                ahead_ += job->length;
            }
            try {
                run(*job, strong.get(), stored.get(), fast.get(), input, scratch);
            } catch (const std::exception& e) {
                job->error = e.what();
                std::string().swap(job->output);
            }
            // Large buffers are not kept between jobs.
            if (input.capacity() > 2 * pieceSize + dictionarySize) std::vector<char>().swap(input);
            std::lock_guard lock(mutex_);
            job->ready = true;
            jobDone_.notify_all();
        }
    }

    static void run(DeflateJob& job, libdeflate_compressor* strong, libdeflate_compressor* stored,
                    libdeflate_compressor* fast, std::vector<char>& input, std::vector<char>& scratch) {
        NativeFile in(job.source, NativeFile::Mode::read);
        requireOpen(in, job.source);
        const std::uint64_t primed = job.whole ? 0 : std::min(dictionarySize, job.offset);
        input.resize(primed + job.length);
        readExactly(in, input.data(), primed + job.length, job.offset - primed, job.source);
        const char* data = input.data() + primed;
        job.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, data, job.length));
        if (job.whole) {
            job.output.resize(libdeflate_deflate_compress_bound(strong, job.length));
            size_t n = libdeflate_deflate_compress(strong, data, job.length, job.output.data(), job.output.size());
            if (n == 0 || n >= job.length) // no gain: stored blocks cost a few bytes, not a second pass
                n = libdeflate_deflate_compress(stored, data, job.length, job.output.data(), job.output.size());
            if (n == 0) throw ZipError("cannot deflate " + utf8Of(job.source));
            job.output.resize(n);
            return;
        }
        // One piece of a stream: zlib, primed with the bytes before it and ended by a flush to a byte
        // boundary, so that the pieces joined in order form a single DEFLATE stream. A piece that does
        // not compress goes into stored blocks without searching for matches.
        const int level = pieceCompresses(fast, data, static_cast<size_t>(job.length), scratch) ? deflateLevel : 0;
        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw ZipError("cannot deflate " + utf8Of(job.source) + ": zlib failed to start");
        struct End {
            z_stream* z;
            ~End() { deflateEnd(z); }
        } end{&z};
        if (primed > 0)
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(primed));
        job.output.resize(deflateBound(&z, job.length) + 16);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(job.length);
        z.next_out = reinterpret_cast<Bytef*>(job.output.data());
        z.avail_out = static_cast<uInt>(job.output.size());
        const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&z, flush);
        if ((job.last && rc != Z_STREAM_END) || (!job.last && (rc != Z_OK || z.avail_in != 0)))
            throw ZipError("cannot deflate " + utf8Of(job.source) + ": zlib error " + std::to_string(rc));
        job.output.resize(job.output.size() - z.avail_out);
    }

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::deque<DeflateJob> jobs_; // references stay valid as jobs are appended
    size_t next_ = 0;             // the next job a worker takes
    size_t released_ = 0;         // jobs the writer is done with
    std::uint64_t ahead_ = 0;     // input bytes of taken, unreleased jobs
    bool stopping_ = false;
    std::string failure_;
    std::vector<std::thread> workers_;
    StopPoll* stop_ = nullptr;
};

namespace {

// The source libzip writes a deflated entry from: the pieces of the pipeline, in order, already
// compressed (so libzip copies them as they are), with the CRC known once the last piece is read.
class DeflatedEntry {
public:
    DeflatedEntry(DeflatePipeline& pipeline, size_t firstJob, size_t jobCount, const FileStamp& stamp,
                  std::uint32_t mode)
        : pipeline_(pipeline), next_(firstJob), end_(firstJob + jobCount), size_(stamp.size),
          mtime_(static_cast<time_t>(stamp.seconds)), mode_(mode) {
        zip_error_init(&error_);
    }
    ~DeflatedEntry() { zip_error_fini(&error_); }
    DeflatedEntry(const DeflatedEntry&) = delete;
    DeflatedEntry& operator=(const DeflatedEntry&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<DeflatedEntry*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_READ:
            return self->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = self->size_;
            st->mtime = self->mtime_;
            st->comp_method = ZIP_CM_DEFLATE;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
            if (self->next_ == self->end_) {
                st->crc = self->crc_;
                st->valid |= ZIP_STAT_CRC;
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            // What libzip's own file source records: the Unix mode, and the DOS read-only bit.
            auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &self->error_);
            if (!attributes) return -1;
            attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
            attributes->host_system = ZIP_OPSYS_UNIX;
            attributes->external_file_attributes =
                (static_cast<zip_uint32_t>(self->mode_) << 16) | ((self->mode_ & 0200u) ? 0u : 1u);
            return 0;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t read(char* out, zip_uint64_t length) {
        zip_uint64_t done = 0;
        while (done < length && next_ < end_) {
            DeflateJob& job = pipeline_.waitFor(next_);
            if (!job.error.empty()) {
                pipeline_.noteFailure(job.error);
                zip_error_set(&error_, ZIP_ER_READ, 0);
                return -1;
            }
            const std::uint64_t n = std::min<std::uint64_t>(length - done, job.output.size() - position_);
            std::memcpy(out + done, job.output.data() + position_, n);
            done += n;
            position_ += n;
            if (position_ == job.output.size()) {
                crc_ = first_ ? job.crc
                              : static_cast<std::uint32_t>(crc32_combine(crc_, job.crc, static_cast<z_off_t>(job.length)));
                first_ = false;
                const std::uint64_t taken = job.length;
                pipeline_.release(next_);
                ++next_;
                position_ = 0;
                // Deflating is what takes the time: the bytes read count, not the few written.
                if (StopPoll* stop = pipeline_.stopPoll(); stop && stop->due(taken)) {
                    zip_error_set(&error_, ZIP_ER_CANCELLED, 0);
                    return -1;
                }
            }
        }
        return static_cast<zip_int64_t>(done);
    }

    DeflatePipeline& pipeline_;
    size_t next_;
    size_t end_;
    std::uint64_t size_;
    time_t mtime_;
    std::uint32_t mode_;
    std::uint64_t position_ = 0;
    std::uint32_t crc_ = 0;
    bool first_ = true;
    zip_error_t error_;
};

// Whether a larger file is worth deflating: samples spread evenly from its start to its end, so that
// a CD image with runs of plain data between packed media is deflated, not stored.
bool worthDeflating(const fs::path& source, std::uint64_t size) {
    constexpr std::uint64_t samples = 16;
    constexpr std::uint64_t sample = 16 << 10;
    static thread_local Compressor fast = makeCompressor(1);
    NativeFile in(source, NativeFile::Mode::read);
    requireOpen(in, source);
    std::vector<char> buffer(sample), scratch;
    for (std::uint64_t i = 0; i < samples; ++i) {
        readExactly(in, buffer.data(), sample, (size - sample) * i / (samples - 1), source);
        if (compresses(fast.get(), buffer.data(), buffer.size(), scratch)) return true;
    }
    return false;
}

} // namespace

ZipWriter::ZipWriter(const fs::path& archive) : path_(archive) {
    int code = 0;
    archive_ = zip_open(utf8Of(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive_) throw ZipError(describe(archive, "cannot create archive", zipOpenErrorText(code)));
}

ZipWriter::~ZipWriter() {
    if (pipeline_) pipeline_->stop();
    if (archive_) zip_discard(archive_);
}

void ZipWriter::addDirectory(const std::string& entryName) {
    if (zip_dir_add(archive_, entryName.c_str(), ZIP_FL_ENC_UTF_8) < 0)
        throw ZipError(describe(path_, "cannot add folder " + entryName + " to", zip_strerror(archive_)));
}

void ZipWriter::addStored(const std::string& entryName, const fs::path& source, bool compress) {
    zip_source_t* src = zip_source_file(archive_, utf8Of(source).c_str(), 0, -1);
    if (!src) throw ZipError(describe(path_, "cannot read " + utf8Of(source) + " for", zip_strerror(archive_)));
    const zip_int64_t index = zip_file_add(archive_, entryName.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        throw ZipError(describe(path_, "cannot add " + entryName + " to", zip_strerror(archive_)));
    }
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
}

void ZipWriter::addFile(const std::string& entryName, const fs::path& source, bool compress) {
    const FileStamp stamp = compress ? fileStamp(source) : FileStamp{};
    const std::optional<std::uint32_t> mode = stamp.regular ? unixModeOf(source) : std::nullopt;
    if (!mode) {
        // Stored on request, or not a plain readable file: libzip's own file source says what is wrong.
        addStored(entryName, source, compress);
        return;
    }
    if (stamp.size == 0) {
        addStored(entryName, source, false); // nothing to deflate
        return;
    }
    const std::uint64_t size = stamp.size;
    if (size > wholeFileLimit && !worthDeflating(source, size)) {
        addStored(entryName, source, false);
        return;
    }
    if (!pipeline_) pipeline_ = std::make_unique<DeflatePipeline>();
    size_t first = 0, count = 0;
    if (size <= wholeFileLimit) {
        first = pipeline_->add(DeflateJob(source, 0, size, true, true));
        count = 1;
    } else {
        for (std::uint64_t at = 0; at < size; at += pieceSize, ++count) {
            const std::uint64_t length = std::min(pieceSize, size - at);
            const size_t index = pipeline_->add(DeflateJob(source, at, length, false, at + length == size));
            if (count == 0) first = index;
        }
    }
    auto* entry = new DeflatedEntry(*pipeline_, first, count, stamp, *mode);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(DeflatedEntry::callback, entry, &error);
    zip_error_fini(&error);
    if (!src) {
        delete entry;
        throw ZipError(describe(path_, "cannot add " + entryName + " to", "out of memory"));
    }
    if (zip_file_add(archive_, entryName.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        throw ZipError(describe(path_, "cannot add " + entryName + " to", zip_strerror(archive_)));
    }
}

void ZipWriter::addData(const std::string& entryName, std::string data, bool compress) {
    // libzip reads the buffer at close(); keep it alive until then by handing over ownership.
    auto* owned = new std::string(std::move(data));
    zip_source_t* src = zip_source_buffer(archive_, owned->data(), owned->size(), 0);
    if (!src) {
        delete owned;
        throw ZipError(describe(path_, "cannot add " + entryName + " to", zip_strerror(archive_)));
    }
    buffers_.emplace_back(owned);
    const zip_int64_t index = zip_file_add(archive_, entryName.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        throw ZipError(describe(path_, "cannot add " + entryName + " to", zip_strerror(archive_)));
    }
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
}

namespace {

// What libzip asks while it writes an archive: it calls this after every few kilobytes it writes
// (8 KiB, its buffer) and after each entry.
int cancelWriting(zip_t*, void* poll) {
    passTestStopPoint("zip writing");
    return static_cast<StopPoll*>(poll)->due(8 << 10) ? 1 : 0;
}

} // namespace

void ZipWriter::close(const StopCheck& stop) {
    StopPoll poll(stop, StepWork::Kind::zipping, "writing " + utf8Of(path_));
    if (stop) zip_register_cancel_callback_with_state(archive_, &cancelWriting, nullptr, &poll);
    if (pipeline_) pipeline_->start(stop ? &poll : nullptr);
    if (zip_close(archive_) != 0) {
        // A file that could not be read names itself; libzip only knows that reading failed.
        const std::string failure = pipeline_ ? pipeline_->failure() : std::string();
        const std::string reason = zip_strerror(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        if (pipeline_) pipeline_->stop();
        if (poll.stopped()) poll.throwStopped();
        if (!failure.empty()) throw ZipError(describe(path_, "cannot write archive", failure));
        throw ZipError(describe(path_, "cannot write archive", reason));
    }
    archive_ = nullptr;
    if (pipeline_) pipeline_->stop();
}

void zipFolder(const fs::path& folder, const fs::path& archive, const StopCheck& stop) {
    ZipWriter zip(archive);
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const std::string name = entry.lexically_relative(folder).generic_string();
        if (fs::is_directory(entry))
            zip.addDirectory(name + "/");
        else
            zip.addFile(name, entry, true);
    }
    zip.close(stop);
}

} // namespace zub
