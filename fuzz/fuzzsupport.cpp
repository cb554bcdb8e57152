/*
 * Gives the harnesses a scratch folder, file helpers, an input splitter and a comparison of that
 * folder before and after the code under test runs. The folder's path and the logger are
 * function-local statics, shared by everything in the process. A guard is constructed first,
 * planting its sentinels; for each input before() then stores a snapshot and check() takes a
 * second one and compares them, both through take(). A broken expectation ends in fail(), which
 * aborts instead of throwing, so a harness's catch block cannot swallow it.
 */
#include "fuzzsupport.h"

#include "base/errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace fs = std::filesystem;

namespace zubfuzz {

namespace {

fs::path makeWorkDir() {
    std::string pattern = (fs::temp_directory_path() / "zubfuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) fail("cannot make a temporary folder from " + pattern);
    return pattern;
}

void removeWorkDir() {
    std::error_code ec;
    fs::permissions(workDir(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(workDir(), ec);
}

} // namespace

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path made = makeWorkDir();
        std::atexit(removeWorkDir);
        return made;
    }();
    return dir;
}

fs::path freshDir(const std::string& name) {
    const fs::path dir = workDir() / name;
    std::error_code ec;
    // A folder that does not exist yet is no error here, so the first call works like later ones.
    // Any real error aborts, because leftovers of one input would influence the next.
    fs::remove_all(dir, ec);
    if (ec) fail("cannot empty " + dir.string() + ": " + ec.message());
    fs::create_directories(dir);
    return dir;
}

void writeFile(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed by hand so that a failed flush shows in the stream state tested below; the destructor
    // would drop that error silently.
    out.close();
    if (!out) fail("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With count 2, "a\n%%\nb\n%%\nc" gives "a\n" and "b\n%%\nc": the first separator line belongs to
// no part, the second is content because the limit is reached.
std::vector<std::string> parts(std::string_view text, size_t count) {
    std::vector<std::string> result(1);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline sets next to one past the size, which ends the loop.
        const size_t next = end == std::string_view::npos ? text.size() + 1 : end + 1;
        std::string_view line = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        // Only the copy used for the comparison loses its CR; the part gets the original bytes.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == "%%" && result.size() < count) {
            result.emplace_back();
        } else {
            // The minimum brings the one-past-the-end value of an unterminated last line back to
            // the text's size.
            result.back() += text.substr(start, std::min(next, text.size()) - start);
        }
        start = next;
    }
    result.resize(count);
    return result;
}

zub::Logger& logger() {
    // A stream without a buffer discards what is written to it. It is declared before the logger
    // that refers to it, so it is also destroyed after it.
    static std::ostream nowhere(nullptr);
    static zub::Logger instance(nowhere);
    return instance;
}

// The logger lives as long as the process, so without this call the lines of one input would still
// be queued during the next.
void drain() { logger().takeAll(); }

namespace {

// Works on the text alone and resolves no symlinks. Dropping the trailing slash matters because
// take() builds paths without one, and allowed paths, holders and sentinels are matched against
// those as exact strings.
std::string normalText(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// One "outside" folder of sentinels; a folder that exists already was laid out for another allowed
// path.
void plantOutsideFolder(const fs::path& dir, std::vector<std::string>& planted) {
    if (fs::exists(fs::symlink_status(dir))) return;
    writeFile(dir / "keep.txt", "keep me: " + (dir / "keep.txt").string());
    // The explicit length keeps the bytes after the embedded zero; a plain C string would end
    // after "keep".
    writeFile(dir / "deeper" / "keep.bin", std::string("keep\0\x01\xFF me", 10));
    fs::create_directories(dir / "empty");
    writeFile(dir / "readonly.txt", "read only");
    fs::permissions(dir / "readonly.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The target is relative, so the link points to the keep.txt beside it.
    fs::create_symlink("keep.txt", dir / "link");
    for (const char* name : {"keep.txt", "deeper", "deeper/keep.bin", "empty", "readonly.txt", "link"})
        planted.push_back(normalText(dir / name));
}

// The caller passes the buffer in so that its memory is reused from file to file.
size_t hashContent(const std::string& file, std::string& buffer) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot read " + file + ": " + std::strerror(errno));
    buffer.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read " + file + ": " + std::strerror(errno));
        if (n == 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::hash<std::string_view>{}(buffer);
}

long long nanoseconds(const timespec& time) { return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec; }

std::string differences(const OutsideGuard::Entry& a, const OutsideGuard::Entry& b) {
    std::string text;
    const auto note = [&text](bool differs, const char* what) {
        if (!differs) return;
        if (!text.empty()) text += ", ";
        text += what;
    };
    // S_IFMT separates the type bits from the rest: a change from 0100644 to 0100444 is reported
    // as permissions, not as type.
    note((a.mode & S_IFMT) != (b.mode & S_IFMT), "type");
    note((a.mode & ~S_IFMT) != (b.mode & ~S_IFMT), "permissions");
    note(a.inode != b.inode, "inode (replaced)");
    note(a.size != b.size, "size");
    note(a.contentHash != b.contentHash, "content");
    note(a.modified != b.modified, "modification time");
    note(a.changed != b.changed, "change time");
    // The temporary string lives until the call ends, long enough for note to copy its text.
    note(a.target != b.target, ("symlink target " + a.target + " -> " + b.target).c_str());
    return text;
}

} // namespace

OutsideGuard::OutsideGuard(std::vector<fs::path> allowed) {
    const std::string root = normalText(workDir());
    plantOutsideFolder(workDir() / "outside", planted_);
    for (const fs::path& path : allowed) {
        const std::string text = normalText(path);
        // The added slash keeps a folder whose name merely begins with the root's name from
        // passing as a path below it.
        if (!text.starts_with(root + "/")) fail("an allowed path outside the work folder: " + text);
        allowed_.push_back(text);
        const fs::path folder = fs::path(text).parent_path();
        // Walks up from the parent and stops before the work folder: for out/crystal.pc the one
        // holder is out, for a path directly in the work folder there is none.
        for (fs::path holder = folder; normalText(holder).size() > root.size(); holder = holder.parent_path())
            holders_.insert(normalText(holder));
        fs::create_directories(folder);
        const fs::path beside = folder / "beside.txt";
        // Allowed paths can share a folder, so a sentinel that is already there is neither written
        // nor listed again.
        if (!fs::exists(beside)) {
            writeFile(beside, "keep me: " + beside.string());
            planted_.push_back(normalText(beside));
        }
        const fs::path sibling = folder / (fs::path(text).filename().string() + "-sibling");
        if (!fs::exists(sibling)) {
            writeFile(sibling / "keep.txt", "keep me: " + sibling.string());
            planted_.push_back(normalText(sibling / "keep.txt"));
        }
        plantOutsideFolder(folder / "outside", planted_);
    }
}

// Walks the tree with its own stack of folders. The map sorts by path, so the order in which
// readdir lists entries does not affect the comparison. Access times are left out, since hashing a
// file can change them.
OutsideGuard::Snapshot OutsideGuard::take() const {
    Snapshot snapshot;
    std::string buffer;
    std::vector<std::string> folders = {normalText(workDir())};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        DIR* listing = ::opendir(folder.c_str());
        if (!listing) fail("cannot list " + folder + ": " + std::strerror(errno));
        while (const dirent* item = ::readdir(listing)) {
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            std::string path = folder + "/" + std::string(name);
            // Skipped before it can be pushed as a folder, so nothing below an allowed path is
            // visited either. The match is exact, so a sibling with a longer name is still
            // recorded.
            if (std::find(allowed_.begin(), allowed_.end(), path) != allowed_.end()) continue;
            struct stat st {};
            // lstat describes a symlink itself. Links to folders are therefore not followed, and
            // the walk cannot loop or leave the work folder.
            if (::lstat(path.c_str(), &st) != 0) fail("cannot look at " + path + ": " + std::strerror(errno));
            Entry entry;
            entry.mode = st.st_mode;
            entry.inode = st.st_ino;
            if (!holders_.contains(path)) {
                // A folder that holds an allowed path changes its times whenever the code makes or
                // removes its own folder; its entries are compared all the same.
                entry.modified = nanoseconds(st.st_mtim);
                entry.changed = nanoseconds(st.st_ctim);
            }
            if (S_ISREG(st.st_mode)) {
                entry.size = static_cast<unsigned long long>(st.st_size);
                entry.contentHash = hashContent(path, buffer);
            } else if (S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
                if (n < 0) fail("cannot read the symlink " + path + ": " + std::strerror(errno));
                // readlink adds no terminating zero, so the length must come from its result.
                entry.target.assign(target, static_cast<size_t>(n));
            } else if (S_ISDIR(st.st_mode)) {
                folders.push_back(path);
            }
            // path is moved only here because the branches above still need it.
            snapshot.emplace(std::move(path), std::move(entry));
        }
        ::closedir(listing);
    }
    return snapshot;
}

void OutsideGuard::before() {
    before_ = take();
    // A harness that emptied a folder holding sentinels would weaken the guard unnoticed, so each
    // must still be present in the new snapshot.
    for (const std::string& sentinel : planted_)
        if (!before_.contains(sentinel)) fail("the harness removed its sentinel " + sentinel);
}

void OutsideGuard::check() const {
    const Snapshot after = take();
    if (after == before_) return;
    std::string report;
    // A rename shows up twice: the old path as removed here, the new path in the loop below.
    for (const auto& [path, entry] : before_) {
        const auto found = after.find(path);
        if (found == after.end())
            report += "\n  removed or moved: " + path;
        else if (!(found->second == entry))
            report += "\n  changed: " + path + " (" + differences(entry, found->second) + ")";
    }
    for (const auto& [path, entry] : after)
        if (!before_.contains(path)) report += "\n  new: " + path;
    std::string allowed;
    for (const std::string& path : allowed_) allowed += (allowed.empty() ? "" : ", ") + path;
    fail("the input changed the work folder outside " + (allowed.empty() ? std::string("(nothing allowed)") : allowed) +
         ":" + report);
}

void documentedFailure(bool plainRuntimeError) {
    try {
        // Rethrows the exception being handled to sort it by type; with none active this would end
        // in std::terminate.
        throw;
    } catch (const zub::ConversionError&) {
        return;
    } catch (const std::runtime_error& e) {
        // Compares the exact dynamic type, because this handler also catches subclasses such as
        // filesystem_error.
        if (plainRuntimeError && typeid(e) == typeid(std::runtime_error)) return;
        undocumentedFailure(e);
    } catch (const std::exception& e) {
        undocumentedFailure(e);
    } catch (...) {
        fail("an exception that is no std::exception");
    }
}

void undocumentedFailure(const std::exception& failure) {
    fail("an undocumented failure: " + zub::failureKind(failure) + ": " + failure.what());
}

void fail(const std::string& message) {
    std::fprintf(stderr, "zubfuzz: %s\n", message.c_str());
    // abort runs no atexit handlers, so the scratch folder stays on disk after a finding.
    std::abort();
}

bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // min is the smallest code point that needs this length. C3 A9 gives 3, then (3 << 6)
            // | 0x29 = 0xE9, which is accepted; C0 80 gives 0, below 0x80, and is rejected as
            // overlong.
            n = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= text.size()) return false;
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Also rejects surrogates and values past the Unicode range, such as F4 90 80 80, which
        // decodes to 0x110000.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

} // namespace zubfuzz
