#pragma once

// Shared pieces of the fuzz harnesses: the per-process scratch folder, the input cut into parts,
// a logger that prints nowhere, and the check that nothing outside the folder a reader may touch
// has changed.

#include "shell/logger.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// A file outside the area a reader may write to. Made by plant() with known content; check() aborts
// the harness when it was changed, moved or removed.
class Sentinel {
public:
    explicit Sentinel(std::filesystem::path file);
    void plant() const;
    void check() const;

private:
    std::filesystem::path file_;
};

// Aborts with the message (a finding for libFuzzer).
[[noreturn]] void fail(const std::string& message);

// Whether text is valid UTF-8.
bool validUtf8(std::string_view text);

} // namespace zubfuzz
