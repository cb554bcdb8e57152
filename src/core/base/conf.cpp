#include "base/conf.h"

#include "base/textfile.h"
#include "base/errors.h"

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zub {

std::string cleanString(std::string_view text) {
    return std::string(trimLeft(trimRight(text, "\r\n "), whiteSpace));
}

Settings parseConf(std::string_view text) {
    Settings settings;
    for (const std::string& line : splitTextLines(text)) {
        if (line.starts_with('#')) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || line.find('=', equals + 1) != std::string::npos) continue;
        settings[cleanString(std::string_view(line).substr(0, equals))] =
            cleanString(std::string_view(line).substr(equals + 1));
    }
    return settings;
}

Settings loadConf(const fs::path& confFile) {
    std::error_code ec;
    if (!fs::exists(confFile, ec))
        throw ConversionError("cannot read the settings file " + confFile.string() + ": it does not exist");
    if (!fs::is_regular_file(confFile, ec))
        throw ConversionError("cannot read the settings file " + confFile.string() + ": it is not a file");
    return parseConf(readBinaryFile(confFile));
}

} // namespace zub
