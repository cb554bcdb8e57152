/*
 * Settles what the converted games are called and where each target leaves them. The suffixes are
 * assigned over the whole collection, so a game's name does not depend on the selection. The paths
 * must mirror what the finishing steps produce.
 */
#include "dosconversion/gameoutputs.h"

#include "collections/util.h"
#include "metadata/metadatahandler.h"
#include "shell/textfile.h"

namespace fs = std::filesystem;

namespace zub {

void distinguishSameOutputNames(std::map<std::string, DosGame>& records) {
    std::map<std::string, int> seen; // lower-cased output name to the games that have it so far
    for (auto& [key, record] : records) {
        // Clearing the old suffix first makes a repeated call give the same names.
        record.idSuffix.clear();
        const int count = ++seen[asciiLower(getCleanGameID(record, ""))];
        if (count > 1) record.idSuffix = " (" + std::to_string(count) + ")";
    }
    // A second pass is needed because the first game of a group has no suffix and cannot know,
    // when it is visited, that others will follow.
    for (auto& [key, record] : records)
        record.sharesTitleAndYear =
            !record.idSuffix.empty() || seen[asciiLower(getCleanGameID(record, ""))] > 1;
}

std::vector<fs::path> convertedGameOutputs(const fs::path& outputDir, const std::string& conversionType,
                                           const std::string& genreFolder, const std::string& game,
                                           const std::string& gameDir, bool pureZip) {
    const auto in = [&genreFolder](const fs::path& folder) { return genreFolder.empty() ? folder : folder / genreFolder; };
    if (conversionType == mister) return {};
    if (conversionType == emuelec) return {in(outputDir / "pc") / gameDir, in(outputDir / "pcdata") / game};
    if (pureZip) return {in(outputDir) / (fs::path(gameDir).stem().string() + ".zip")};
    return {in(outputDir) / gameDir};
}

} // namespace zub
