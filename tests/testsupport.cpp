/*
 * Gives tests their surroundings and the means to inspect results. Guards change the environment
 * or working folder and put it back on destruction, and TempDirTest does the same for a scratch
 * folder around each test. Child runs a program and turns sanitizer reports into test failures;
 * its output is to be read before wait() is called, since wait() judges by the exit status only
 * when no report was seen. The archive writers build inputs, with libzip or byte by byte, and the
 * tree readers all start from the sorted paths of listTree, so their results can be compared.
 */
#include "testsupport.h"

#include "collections/collection.h"

#include "base/logger.h"
#include "base/textfile.h"
#include "base/ziparchive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#ifndef ZUB_TEST_TIMEOUT
#error "ZUB_TEST_TIMEOUT (seconds) comes from the build (tests/CMakeLists.txt)"
#endif

namespace fs = std::filesystem;

namespace zubtest {

// The check goes one way: a marked message must have the matching level, but an unmarked one
// logged as a warning or error passes unnoticed. The expectations are non-fatal, so every message
// is still returned.
std::vector<std::string> takeMessages(zub::Logger& logger, const std::vector<std::string>& warningPrefixes) {
    std::vector<std::string> result;
    for (const zub::Logger::Entry& entry : logger.takeAll()) {
        if (entry.message.find("<ERROR>") != std::string::npos) {
            EXPECT_EQ(entry.level, zub::LogLevel::Error) << entry.message;
        }
        // The marker may stand anywhere in the message, while a given prefix counts only at its
        // start.
        const bool warning = entry.message.find("<WARNING>") != std::string::npos ||
                             std::any_of(warningPrefixes.begin(), warningPrefixes.end(),
                                         [&](const std::string& prefix) { return entry.message.starts_with(prefix); });
        if (warning) {
            EXPECT_EQ(entry.level, zub::LogLevel::Warning) << entry.message;
        }
        result.push_back(entry.message);
    }
    return result;
}

namespace {

// What the first line of a report holds: "==PID==ERROR: AddressSanitizer: ...", "==PID==ERROR:
// LeakSanitizer: detected memory leaks", "file:line:column: runtime error: ..." of UBSan.
constexpr std::string_view reportMarkers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                              "ERROR: UndefinedBehaviorSanitizer", "runtime error: "};
constexpr size_t reportLines = 60;

// Searches the whole line because a process number or source position comes before the marker.
bool startsReport(const std::string& line) {
    return std::any_of(std::begin(reportMarkers), std::end(reportMarkers),
                       [&line](std::string_view marker) { return line.find(marker) != std::string::npos; });
}

} // namespace

std::string sanitizerReport(const std::vector<std::string>& lines) {
    std::string report;
    // With no marker, first equals end, the loop does not run and the empty result tells the
    // caller there is no report.
    const auto first = std::find_if(lines.begin(), lines.end(), startsReport);
    for (auto line = first; line != lines.end() && static_cast<size_t>(line - first) < reportLines; ++line)
        report += *line + "\n";
    return report;
}

std::optional<int> sanitizerExitStatus() {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::smatch found;
    // The match keeps iterators into this string, so it has to outlive the reading of found[2].
    const std::string text = options ? options : "";
    // The group before the name keeps a longer option that merely ends in "exitcode" from
    // matching. For example, "detect_leaks=1:exitcode=99" gives 99.
    if (!std::regex_search(text, found, std::regex("(^|[:, ])exitcode=([0-9]+)"))) return std::nullopt;
    return std::stoi(found[2]);
}

// Calling front() on an empty list is undefined, hence the test; program_ serves only the failure
// messages.
Child::Child(const std::vector<std::string>& args) : program_(args.empty() ? "" : args.front()), process_(args) {}

std::vector<std::string> Child::readLines(const std::function<void(const std::string&)>& onOutputLine) {
    // Standard output from a report's first line on: a child on a terminal ("script") prints both
    // streams there.
    std::vector<std::string> outputReport;
    std::vector<std::string> errors = process_.readLines([&](const std::string& line) {
        // Once the first marker is stored, every later line is kept too, up to the limit; lines
        // before it are not.
        if ((!outputReport.empty() || startsReport(line)) && outputReport.size() < reportLines)
            outputReport.push_back(line);
        onOutputLine(line);
    });
    // Standard error takes precedence; the lines kept from standard output are used only when it
    // holds no report.
    std::string report = sanitizerReport(errors);
    if (report.empty()) report = sanitizerReport(outputReport);
    if (!report.empty()) {
        // Keeps wait() from adding a second failure for the same report.
        reported_ = true;
        ADD_FAILURE() << program_ << " reported an error of the sanitizers:\n" << report;
    }
    return errors;
}

int Child::wait() {
    const int status = process_.wait();
    const std::optional<int> sanitizerStatus = sanitizerExitStatus();
    if (!reported_ && sanitizerStatus && status == *sanitizerStatus) {
        reported_ = true;
        ADD_FAILURE() << program_ << " ended with the sanitizers' exit status " << status << " (its output unread)";
    }
    return status;
}

int testTimeoutSeconds() { return ZUB_TEST_TIMEOUT; }

int hangWaitMilliseconds() {
    const int seconds = testTimeoutSeconds();
    // The margin is a tenth of the timeout but at least 5 seconds: 300 gives 270000 ms, and 30
    // gives 25000 ms. The timeout must exceed 5 seconds for any wait to remain.
    return (seconds - std::max(5, seconds / 10)) * 1000;
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        // Tests whether a value was saved, not whether it has text: a variable that was set but
        // empty becomes empty again instead of being removed.
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::save(const std::string& name) {
    for (const auto& [saved, value] : saved_)
        if (saved == name) return; // the value from before the first change is the one to restore
    const char* old = std::getenv(name.c_str());
    // Stores a copy, since the pointer from getenv may stop being valid once the variable changes.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
    // Saving has to come first; afterwards the old value would be gone.
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
}

// The caller must hold on to the returned object: dropping it restores the old environment at
// once, before DOSBox is started.
std::unique_ptr<ScopedEnvironment> headlessDosbox(const fs::path& home) {
    auto environment = std::make_unique<ScopedEnvironment>();
    environment->set("SDL_VIDEODRIVER", "dummy");
    environment->set("SDL_AUDIODRIVER", "dummy");
    environment->set("HOME", home.string());
    return environment;
}

std::unique_ptr<ScopedEnvironment> userHome(const fs::path& home) {
    auto environment = std::make_unique<ScopedEnvironment>();
    environment->set("HOME", home.string());
    // With these unset, programs that follow the XDG convention use their default folders below
    // HOME.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) environment->unset(name);
    return environment;
}

void setFoldersWritable(const fs::path& root, bool writable) {
    // The recursive iterator does not yield the root itself, so it goes in by hand.
    std::vector<fs::path> folders = {root};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory()) folders.push_back(entry.path());
    for (const fs::path& folder : folders)
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        writable ? fs::perm_options::add : fs::perm_options::remove);
}

// The old folder is recorded before the change. If the change throws, no destructor runs, and none
// is needed.
ScopedWorkingFolder::ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the process.
    std::error_code ec;
    fs::current_path(previous_, ec);
    EXPECT_FALSE(ec) << "cannot go back to " << previous_.string() << ": " << ec.message();
}

void TempDirTest::SetUp() {
    std::random_device rd;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Names of parameterised tests contain slashes, which would nest folders:
    // "Types/RomsFolderPrefix" becomes "Types_RomsFolderPrefix". The random number added below
    // separates runs of the same test.
    for (char& c : name)
        if (c == '/') c = '_';
    tmp = fs::temp_directory_path() / ("zubtest-" + name + "-" + std::to_string(rd()));
    fs::create_directories(tmp);
}

void TempDirTest::TearDown() {
    // Errors end up in ec and are not reported, so a failed clean-up does not fail the test. In
    // the loop, a folder gets its permissions before the iterator steps into it.
    std::error_code ec;
    // Tests may leave read-only files behind.
    for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(tmp, ec);
}

// Written with raw libzip so that names the product would refuse can be stored as they are.
void writeZip(const fs::path& archive, const ZipEntries& entries) {
    if (archive.has_parent_path()) fs::create_directories(archive.parent_path());
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) throw std::runtime_error("cannot create " + archive.string());
    // libzip does not copy these buffers and reads them only in zip_close, so the strings must
    // live until then. Reserving up front keeps them from moving as the vector grows.
    std::vector<std::string> keep;
    keep.reserve(entries.size());
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        keep.push_back(content);
        zip_source_t* src = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
        // On success the archive owns the source; on failure it is still ours to free. The
        // overwrite flag lets a repeated name replace the earlier entry.
        if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(za);
            throw std::runtime_error("cannot add " + name);
        }
    }
    // A failed zip_close leaves the archive open, so it has to be discarded to release it.
    if (zip_close(za) != 0) {
        zip_discard(za);
        throw std::runtime_error("cannot write " + archive.string());
    }
}

namespace {

// Little-endian fields of ZIP headers.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
// Writes the low half first: 0x04034b50 becomes the bytes 50 4B 03 04.
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The CRC-32 of `size` zero bytes: the CRCs of blocks of zeros doubled up with zlib's
// crc32_combine, never the bytes themselves.
std::uint32_t crcOfZeros(std::uint64_t size) {
    // Starts with the remainder below 1 MiB, then adds blocks by the binary digits of the count.
    // For 3 MiB + 5 bytes, the tail is 5 and the count 3 (binary 11), so a 1 MiB and a 2 MiB block
    // are appended. Their order does not matter, as all bytes are zero.
    const std::vector<unsigned char> zeros(1 << 20, 0);
    const std::uint64_t tail = size % zeros.size();
    uLong crc = crc32(crc32(0, Z_NULL, 0), zeros.data(), static_cast<uInt>(tail));
    uLong block = crc32(crc32(0, Z_NULL, 0), zeros.data(), static_cast<uInt>(zeros.size()));
    std::uint64_t blockSize = zeros.size();
    for (std::uint64_t count = size / zeros.size(); count > 0; count >>= 1) {
        if (count & 1) crc = crc32_combine(crc, block, static_cast<z_off_t>(blockSize));
        // Joining the block to itself doubles it. The length passed is that of the second part, so
        // blockSize may only be doubled afterwards.
        block = crc32_combine(block, block, static_cast<z_off_t>(blockSize));
        blockSize *= 2;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace

void writeSparseZeros(const fs::path& file, std::uint64_t size) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    { std::ofstream create(file, std::ios::binary | std::ios::trunc); }
    // Extending the file makes the new part read as zeros; where the file system supports holes,
    // it takes no space.
    fs::resize_file(file, size);
}

void writeSparseZerosZip(const fs::path& archive, const std::string& entryName, std::uint64_t size) {
    // The limit itself is refused too, because a size field of 0xFFFFFFFF means that the real size
    // is in a ZIP64 record.
    if (size >= 0xFFFFFFFFu) throw std::invalid_argument("a ZIP entry without ZIP64 stays below 4 GiB");
    const auto size32 = static_cast<std::uint32_t>(size);
    const std::uint32_t crc = crcOfZeros(size);
    // The date packs years since 1980, month and day. Being fixed, it makes equal arguments give
    // equal archives.
    constexpr std::uint32_t dosTime = 0, dosDate = (40 << 9) | (1 << 5) | 1; // 2020-01-01
    const auto nameLength = static_cast<std::uint32_t>(entryName.size());

    std::string local;
    put32(local, 0x04034b50);
    put16(local, 10); // version needed
    put16(local, 0);  // flags
    put16(local, 0);  // stored
    put16(local, dosTime);
    put16(local, dosDate);
    put32(local, crc);
    // A stored entry has the same compressed and uncompressed size, so the value is written twice,
    // here and in the central record.
    put32(local, size32);
    put32(local, size32);
    put16(local, nameLength);
    put16(local, 0);
    local += entryName;

    std::string central;
    put32(central, 0x02014b50);
    put16(central, 20); // made by
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put16(central, dosTime);
    put16(central, dosDate);
    put32(central, crc);
    put32(central, size32);
    put32(central, size32);
    put16(central, nameLength);
    put16(central, 0); // extra
    put16(central, 0); // comment
    put16(central, 0); // disk
    put16(central, 0); // internal attributes
    put32(central, 0); // external attributes
    put32(central, 0); // offset of the local header
    central += entryName;
    // The directory starts after the local header and the data: with the name "A.BIN" the header
    // takes 30 + 5 bytes, so 100 bytes of data put it at 135.
    const std::uint64_t centralOffset = local.size() + size;

    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, 1);
    put16(end, 1);
    put32(end, static_cast<std::uint32_t>(central.size()));
    put32(end, static_cast<std::uint32_t>(centralOffset));
    put16(end, 0);

    // The order matters: the file must be stretched over the data before it is reopened, as append
    // mode writes at the current end and the directory has to land at centralOffset.
    writeFile(archive, local);
    fs::resize_file(archive, centralOffset); // the entry's data: a hole
    std::ofstream out(archive, std::ios::binary | std::ios::app);
    out << central << end;
    // Closing flushes what is buffered, so the test below also sees a write that fails only now.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + archive.string());
}

std::string randomSettingValue(std::mt19937& random, size_t maxPieces, bool withNul) {
    static const std::vector<std::string> pieces = {
        "=", "#", "%", "%2", "%4", "%41", "%25", "%0A", "%0D", "\r", "\n", "\r\n", "\t", " ", " ", "\v", "\f", "\x7F",
        "a", "B", "Z", "0", "F", "/", "\\", "é", "€", "𝄞", "漢", "|", "\"", ";", "= ", "# "};
    const size_t count = pieces.size() + (withNul ? 1 : 0);
    std::string value;
    // Draws a length from 0 to maxPieces, so an empty value is possible. The result depends only
    // on the generator's state, and the same seed repeats it.
    for (size_t length = random() % (maxPieces + 1); length > 0; --length) {
        const size_t piece = random() % count;
        // The index just past the list stands for NUL, built by count because a "\0" literal would
        // convert to an empty string.
        value += piece < pieces.size() ? pieces[piece] : std::string(1, '\0');
    }
    return value;
}

void copySample(const std::string& folder, const fs::path& to) {
    // Deletes whatever is at the destination, so that no file of an earlier copy survives among
    // the new ones.
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(fs::path(ZUB_SAMPLES_DIR) / folder, to, fs::copy_options::recursive);
}

std::vector<std::string> listTree(const fs::path& root) {
    std::vector<std::string> result;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) rel += '/';
        result.push_back(rel);
    }
    // Directory iteration has no set order. Thanks to its trailing slash, a folder sorts right
    // before its own contents.
    std::sort(result.begin(), result.end());
    return result;
}

TreeSnapshot snapshotTree(const fs::path& root, const std::vector<std::string>& bytesOnly) {
    TreeSnapshot files;
    for (const std::string& path : listTree(root)) {
        // Folders are left out, so an empty one that appears or vanishes does not change the
        // snapshot; treeBytes does record it.
        if (path.ends_with("/")) continue;
        const bool timeless = std::find(bytesOnly.begin(), bytesOnly.end(), path) != bytesOnly.end();
        // Files named in bytesOnly get the same default time in every snapshot, which leaves only
        // their bytes to differ.
        files[path] = {readFile(root / path), timeless ? fs::file_time_type() : fs::last_write_time(root / path)};
    }
    return files;
}

TreeContents treeBytes(const fs::path& root) {
    TreeContents files;
    for (const std::string& path : listTree(root)) files[path] = path.ends_with("/") ? "" : readFile(root / path);
    return files;
}

TreeContents outputTree(const fs::path& root, const fs::path& scratch, const std::string& outputText) {
    TreeContents files;
    for (const std::string& path : listTree(root)) {
        if (path.ends_with("/")) {
            files[path] = "";
        } else if (path.ends_with(".zip") || path.ends_with(".ZIP")) {
            // The number of entries so far names the folder, which is removed after use.
            const fs::path unpacked = scratch / std::to_string(files.size());
            zub::extractZip(root / path, unpacked);
            // Zips inside zips are opened as well, giving keys such as "a.zip!b.zip!FILE". The
            // inner call counts from 0 again, so without its own "nested" folder it could unpack
            // into the one being read.
            for (const auto& [entry, content] : outputTree(unpacked, scratch / "nested", outputText))
                files[path + "!" + entry] = content;
            fs::remove_all(unpacked);
        } else {
            std::string text = readFile(root / path);
            if (!outputText.empty()) zub::replaceAll(text, outputText, "{OUT}");
            files[path] = text;
        }
    }
    return files;
}

void writeMetadataXml(const fs::path& collection, const std::vector<GameRecord>& games,
                      const std::string& collectionVersion) {
    // The qualified name is needed, as an unqualified call would also find this function itself.
    zubcollection::writeMetadataXml(collection, games, collectionVersion);
}

} // namespace zubtest
