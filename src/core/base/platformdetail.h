#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zub::platformdetail {

// What the host files of the platform layer (platform_posix.cpp, platform_win32.cpp) share with its
// portable part (platform.cpp); not for the rest of the core.

// The lower case of one Unicode code point, by the host's character tables.
char32_t lowerCaseOf(char32_t codePoint);

// Writes (or appends) text to a file; with `sync`, waits until it and the folder entry that names
// it are on the disk. Throws ConversionError naming the file.
void writeFileSyncing(const std::filesystem::path& file, std::string_view text, bool append, bool sync);


// Splits a byte stream into lines; CR, LF and CR LF all end a line (a CR LF split across two
// reads still counts once).
class LineSplitter {
public:
    template <typename Sink>
    void feed(const char* data, std::size_t size, Sink&& sink) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (afterCR_ && c == '\n') {
                afterCR_ = false;
                continue;
            }
            afterCR_ = false;
            if (c == '\n' || c == '\r') {
                afterCR_ = (c == '\r');
                sink(current_);
                current_.clear();
            } else {
                current_ += c;
            }
        }
    }
    template <typename Sink>
    void finish(Sink&& sink) {
        if (!current_.empty()) sink(current_);
        current_.clear();
    }

private:
    std::string current_;
    bool afterCR_ = false;
};


} // namespace zub::platformdetail
