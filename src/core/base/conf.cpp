/*
 * Turns settings text into a key-to-value map, and a single pair back into a line. Loading checks
 * the path, reads the bytes and hands them to the parser, which treats each line on its own. The
 * writer chooses the plain or the escaped form by testing the value with the same cleaning the
 * parser applies, so a change to that cleaning changes both directions at once.
 */
#include "base/conf.h"

#include "base/textfile.h"
#include "base/errors.h"
#include "base/utf8path.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zub {

namespace {

std::string escapeValue(std::string_view value) {
    std::string text;
    text.reserve(value.size() + 8);
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == value.size());
        // The percent sign is escaped too, or a value that really holds "%41" would come back as
        // "A"; it is written as "%2541".
        if (c == '%' || c < 0x20 || c == 0x7F || edgeBlank) {
            appendPercentEscape(text, c);
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

} // namespace

std::string cleanString(std::string_view text) {
    return std::string(trimLeft(trimRight(text, "\r\n "), whiteSpace));
}

Settings parseConf(std::string_view text) {
    Settings settings;
    for (const std::string& line : splitTextLines(text)) {
        if (line.starts_with('#')) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view rest = std::string_view(line).substr(equals + 1);
        std::string& value = settings[cleanString(std::string_view(line).substr(0, equals))];
        if (rest.starts_with('='))
            value = percentDecoded(cleanString(rest.substr(1)));
        else
            value = cleanString(rest);
    }
    return settings;
}

std::string confLine(std::string_view key, std::string_view value) {
    const bool controls = std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
    const bool plain = !controls && cleanString(value) == value;
    if (plain) return std::string(key) + " = " + std::string(value);
    return std::string(key) + " == " + escapeValue(value);
}

Settings loadConf(const fs::path& confFile) {
    std::error_code ec;
    // With an error code instead of an exception, a path that cannot be looked up gives false and
    // is reported as missing.
    if (!fs::exists(confFile, ec))
        throw ConversionError("cannot read the settings file " + utf8Of(confFile) + ": it does not exist");
    if (!fs::is_regular_file(confFile, ec))
        throw ConversionError("cannot read the settings file " + utf8Of(confFile) + ": it is not a file");
    return parseConf(readBinaryFile(confFile));
}

} // namespace zub
