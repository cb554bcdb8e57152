#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

// Reads a text file as lines the way a text-mode reader does: CR LF, CR and LF all end a line, and
// each line that had a line break ends with a single "\n". Bytes are kept as they are.
std::vector<std::string> readTextLines(const std::filesystem::path& file);
// Splits text the same way.
std::vector<std::string> splitTextLines(std::string_view text);

std::string readBinaryFile(const std::filesystem::path& file);

// Writes a whole file through a WholeFileWriter (under "<name>.partial", renamed into place once
// complete). Throws
// ConversionError naming `what` and the file.
void writeFileWhole(const std::filesystem::path& file, std::string_view content, std::string_view what);

// The name of the character encoding of a byte string, as the detector names it ("ASCII", "UTF-8",
// "WINDOWS-1252", ...); empty when nothing is detected.
std::string detectEncoding(std::string_view bytes);

// ASCII-only lower case, for comparisons whose positions must map back onto the original text.
std::string asciiLower(std::string_view text);

// Text without the given characters at the start / end / both ends.
std::string_view trimLeft(std::string_view text, std::string_view characters);
std::string_view trimRight(std::string_view text, std::string_view characters);
std::string_view trim(std::string_view text, std::string_view characters);
// White space as a text-mode trim sees it.
inline constexpr std::string_view whiteSpace = " \t\n\r\v\f";

void replaceAll(std::string& text, std::string_view from, std::string_view to);

// printf-style text, for the log lines the program words with %s, %i and %ld.
template <typename... Values>
std::string formatText(const char* pattern, Values... values) {
    const int size = std::snprintf(nullptr, 0, pattern, values...);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, values...);
    return text;
}
// Appends a byte as "%XX" (upper-case hex digits).
void appendPercentEscape(std::string& out, unsigned char byte);
// The text with every "%XX" (hex digits in either case) turned back into its byte; a "%" without
// two hex digits after it stays as it is.
std::string percentDecoded(std::string_view text);

std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The number of characters of UTF-8 text, and its first n characters.
size_t characterCount(std::string_view text);
std::string characterPrefix(std::string_view text, size_t count);

} // namespace zub
