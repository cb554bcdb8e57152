#include "metadata/outputnames.h"

#include "metadata/metadatahandler.h"
#include "base/textfile.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

// The one game whose identifier is its metadata name without the year.
bool isCleanNameException(std::string_view dosname) { return dosname == "ostealth"; }

} // namespace

std::string getCleanGameID(const DosGame& game, std::string_view extension) {
    const bool exception = isCleanNameException(game.dosname);
    std::string text = exception ? game.metadataname : game.name;
    replaceAll(text, ":", " -");
    replaceAll(text, "?", "");
    replaceAll(text, "!", "");
    replaceAll(text, "/", "-");
    replaceAll(text, "\\", "-");
    replaceAll(text, "*", "_");
    replaceAll(text, "\xC3\xAD", "i"); // í
    // A record without year gets no year suffix, wherever the identifier is used.
    if (!exception && game.year) text += " (" + *game.year + ")";
    text += game.idSuffix;
    text += extension;
    return text;
}

void distinguishSameOutputNames(std::map<std::string, DosGame>& records) {
    std::map<std::string, int> seen; // lower-cased output name to the games that have it so far
    for (auto& [key, record] : records) {
        record.idSuffix.clear();
        const int count = ++seen[asciiLower(getCleanGameID(record, ""))];
        if (count > 1) record.idSuffix = " (" + std::to_string(count) + ")";
    }
    for (auto& [key, record] : records)
        record.sharesTitleAndYear =
            !record.idSuffix.empty() || seen[asciiLower(getCleanGameID(record, ""))] > 1;
}

} // namespace zub
