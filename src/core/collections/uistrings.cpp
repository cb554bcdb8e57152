/*
 * Builds the names of the per-set settings and UI strings files, and turns the UI strings file
 * into rows keyed by id. loadUIStrings checks and reads the file, then hands its text to
 * parseUIStrings, which numbers the rows as it accepts them. guiStringsInOrder uses those numbers
 * to restore the file order that the map, sorted by id, does not keep.
 */
#include "collections/uistrings.h"

#include "base/errors.h"
#include "base/nameresolver.h"
#include "base/textfile.h"
#include "base/utf8path.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zub {

std::string getKeySetString(std::string_view pattern, std::string_view setKey) {
    std::string result(pattern);
    replaceAll(result, "{setKey}", setKey);
    return result;
}

std::string getConfFilename(std::string_view setKey) { return getKeySetString(confFilename, setKey) + ".conf"; }

std::string getConfBakFilename(std::string_view setKey) { return getKeySetString(confFilename, setKey) + ".bak"; }

std::string getGuiStringsFilename(std::string_view setKey) { return getKeySetString(guiStringsFilename, setKey); }

GUIStrings parseUIStrings(std::string_view text) {
    GUIStrings strings;
    const std::vector<std::string> lines = splitTextLines(text);
    int order = 0;
    // Starting at 1 passes over the header; empty text or a lone header gives an empty map.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], ';');
        if (fields.size() != 3) continue;
        // Trimming comes before the "#n" replacement, so a help text ending in "#n" keeps its
        // final line break.
        std::string help(trimRight(fields[2], "\r\n "));
        replaceAll(help, "#n", "\n");
        // A repeated id also takes the later order number: ids a, b, a leave b with 1 and a with
        // 2, so b is listed first and number 0 is unused.
        strings[fields[0]] = GUIString{fields[0], fields[1], std::move(help), order++};
    }
    return strings;
}

GUIStrings loadUIStrings(const fs::path& scriptDir, std::string_view guiStringsFile) {
    const fs::path file = scriptDir / pathOfUtf8(guiDir) / pathOfUtf8(guiStringsFile);
    std::error_code ec;
    if (!fs::exists(file, ec))
        throw ConversionError("cannot read the UI strings file " + utf8Of(file) + ": it does not exist");
    if (!fs::is_regular_file(file, ec))
        throw ConversionError("cannot read the UI strings file " + utf8Of(file) + ": it is not a file");
    return parseUIStrings(readBinaryFile(file));
}

std::vector<GUIString> guiStringsInOrder(const GUIStrings& strings) {
    std::vector<GUIString> rows;
    rows.reserve(strings.size());
    for (const auto& [id, row] : strings) rows.push_back(row);
    // Orders from parseUIStrings are distinct, so the unstable sort still gives one definite
    // result.
    std::sort(rows.begin(), rows.end(), [](const GUIString& a, const GUIString& b) { return a.order < b.order; });
    return rows;
}

} // namespace zub
