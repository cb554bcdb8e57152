#include "fuzzsupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zubfuzz {

namespace {

fs::path makeWorkDir() {
    std::string pattern = (fs::temp_directory_path() / "zubfuzz-XXXXXX").string();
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
    fs::remove_all(dir, ec);
    if (ec) fail("cannot empty " + dir.string() + ": " + ec.message());
    fs::create_directories(dir);
    return dir;
}

void writeFile(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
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

std::vector<std::string> parts(std::string_view text, size_t count) {
    std::vector<std::string> result(1);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() + 1 : end + 1;
        std::string_view line = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == "%%" && result.size() < count) {
            result.emplace_back();
        } else {
            result.back() += text.substr(start, std::min(next, text.size()) - start);
        }
        start = next;
    }
    result.resize(count);
    return result;
}

zub::Logger& logger() {
    static std::ostream nowhere(nullptr);
    static zub::Logger instance(nowhere);
    return instance;
}

void drain() { logger().takeAll(); }

Sentinel::Sentinel(fs::path file) : file_(std::move(file)) {}

void Sentinel::plant() const {
    std::error_code ec;
    fs::remove_all(file_, ec);
    writeFile(file_, "keep me: " + file_.string());
}

void Sentinel::check() const {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file_, ec))) fail(file_.string() + " was moved or removed");
    if (readFile(file_) != "keep me: " + file_.string()) fail(file_.string() + " was changed");
}

void fail(const std::string& message) {
    std::fprintf(stderr, "zubfuzz: %s\n", message.c_str());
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
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

} // namespace zubfuzz
