#pragma once

// Shared pieces of the fuzz harnesses: the per-process scratch folder, the input cut into parts,
// a logger that prints nowhere, the check that nothing outside the folders a reader may touch has
// changed, and the check that a failure is one the code documents.

#include "base/logger.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zubfuzz {

// The harness's own folder under the system's temporary folder, made on first use and removed
// when the process exits.
const std::filesystem::path& workDir();

// workDir() / name, emptied (made afresh).
std::filesystem::path freshDir(const std::string& name);

void writeFile(const std::filesystem::path& file, std::string_view content);
std::string readFile(const std::filesystem::path& file);

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at lines that hold exactly "%%" (LF or CR LF) into at most `count` parts; the last
// part keeps any further separators. Missing parts are empty.
std::vector<std::string> parts(std::string_view text, size_t count);

// A logger whose lines go nowhere; its queue is emptied by drain().
zub::Logger& logger();
void drain();

// The check that the code under test changes nothing in the work folder outside the paths it may
// write to. The constructor lays out sentinels around each allowed path (a file beside it, a sibling
// folder whose name starts with its name, and an "outside" folder with files, a nested folder, an
// empty folder, a read-only file and a symlink; the same "outside" folder at the top of the work
// folder). before() records every file, folder and symlink of the work folder outside the allowed
// paths: name, type, permissions, inode, size, a hash of the content, modification and change time,
// symlink target. check() records it again and aborts on any difference, new and missing entries
// included. The folders that hold an allowed path are compared by their entries only, so the code
// may remove and make its own folder.
class OutsideGuard {
public:
    // Paths below workDir(); everything below an allowed path may change.
    explicit OutsideGuard(std::vector<std::filesystem::path> allowed = {});
    void before();
    void check() const;

    struct Entry {
        unsigned mode = 0;
        unsigned long long inode = 0;
        unsigned long long size = 0;
        long long modified = 0; // nanoseconds
        long long changed = 0;  // nanoseconds
        size_t contentHash = 0;
        std::string target; // of a symlink
        bool operator==(const Entry&) const = default;
    };
    using Snapshot = std::map<std::string, Entry>;

private:
    Snapshot take() const;

    std::vector<std::string> allowed_;   // normalised
    std::set<std::string> holders_;   // folders that hold an allowed path
    std::vector<std::string> planted_; // the sentinels, which the harness itself must leave alone
    Snapshot before_;
};

// Call inside `catch (...)`: returns when the exception being handled is a zub::ConversionError or,
// with `plainRuntimeError`, a std::runtime_error itself (the failures the code under test
// documents); aborts, naming the exception's type and message, for anything else, such as a
// std::filesystem::filesystem_error or another library subclass of std::runtime_error, a
// std::logic_error or std::bad_alloc.
void documentedFailure(bool plainRuntimeError);

// Aborts with an exception nothing documents (its type and message).
[[noreturn]] void undocumentedFailure(const std::exception& failure);

// Aborts with the message (a finding for libFuzzer).
[[noreturn]] void fail(const std::string& message);

// Whether text is valid UTF-8.
bool validUtf8(std::string_view text);

} // namespace zubfuzz
