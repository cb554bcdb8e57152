/*
 * Reads and writes whole files and offers the text helpers that go with them: line splitting,
 * encoding detection, trimming, replacing, joining, counting UTF-8 characters and percent escapes.
 * File contents are handled as raw bytes, and readTextLines simply passes them to splitTextLines.
 * File failures surface as ConversionError, while the text helpers accept malformed input and
 * carry on. The trim functions return views into the caller's text, which must outlive them.
 */
#include "base/textfile.h"

#include "base/errors.h"
#include "base/fileops.h"
#include "base/platform.h"
#include "base/utf8path.h"

#include <uchardet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zub {

// Each line ending becomes a single '\n' that stays on its line, so only the last line can lack
// one: "a\r\nb" gives "a\n" and "b". Empty text gives no lines.
std::vector<std::string> splitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            current += '\n';
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // starts.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::string readBinaryFile(const std::filesystem::path& file) {
    // A read that fails part-way (a folder, an I/O error) is an error, never a shorter text.
    NativeFile in(file, NativeFile::Mode::read);
    if (!in.isOpen()) throw ConversionError("cannot read " + utf8Of(file) + ": " + in.error());
    std::string text;
    const FileStamp stamp = in.stamp();
    // The size is only a hint for the allocation. The loop below reads until the end, so a file
    // that grows or shrinks meanwhile is still read correctly.
    if (stamp.regular) text.reserve(static_cast<size_t>(stamp.size)); // one allocation for what is there
    char buffer[1 << 16];
    for (;;) {
        const std::int64_t n = in.read(buffer, sizeof buffer);
        if (n < 0) throw ConversionError("cannot read " + utf8Of(file) + ": " + in.error());
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void writeFileWhole(const std::filesystem::path& file, std::string_view content, std::string_view what) {
    WholeFileWriter writer(file);
    {
        std::ofstream out(writer.temporary(), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes the buffer, so a late failure such as a full disk shows up only in the
        // check after it. The commit is reached only once that check has passed.
        out.close();
        if (!out) throw ConversionError("cannot write " + std::string(what) + " " + utf8Of(writer.temporary()));
    }
    writer.commit();
}

std::vector<std::string> readTextLines(const std::filesystem::path& file) { return splitTextLines(readBinaryFile(file)); }

// Returns an empty string when the detector reports an error, so callers must be ready for a
// missing name.
std::string detectEncoding(std::string_view bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                             uchardet_delete);
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return "";
    // Tells the detector that the input is complete; the charset is asked for only after this.
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? std::string(name) : std::string();
}

// Changes A to Z only, whatever the locale. Bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string asciiLower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string_view trimLeft(std::string_view text, std::string_view characters) {
    const size_t start = text.find_first_not_of(characters);
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view trimRight(std::string_view text, std::string_view characters) {
    const size_t end = text.find_last_not_of(characters);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view trim(std::string_view text, std::string_view characters) {
    return trimRight(trimLeft(text, characters), characters);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop would never end.
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skips the inserted text so it is not searched again. Replacing "a" with "aa" would
        // otherwise never finish.
        pos += to.size();
    }
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and empty text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) result += separator;
        result += parts[i];
    }
    return result;
}

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if (!isContinuation(c)) ++count;
    return count;
}

// Stops at the first byte of the character after the last one wanted, so no character is cut in
// half. For "né!" and a count of 2, it passes n, C3 and A9, then stops at '!' and returns three
// bytes. Text with fewer characters comes back whole.
std::string characterPrefix(std::string_view text, size_t count) {
    size_t i = 0;
    size_t seen = 0;
    while (i < text.size()) {
        if (!isContinuation(text[i])) {
            if (seen == count) break;
            ++seen;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// The byte is unsigned so that both halves index within the 16 digits; 0x2F becomes "%2F".
void appendPercentEscape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the '%'. A cut-off or malformed one, such as "%4"
        // or "%zz", is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoded bytes are not examined again, so
            // "%2541" becomes "%41".
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace zub
