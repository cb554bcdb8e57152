/*
 * Works out which zip archive holds a game, checks that it has content, and lists or unpacks the
 * game's folder from it. The link between game and archive is the launch batch in the game's
 * configuration folder: its name plus ".zip" is the archive's name. Finding a name does not prove
 * that the file exists, so the lookup and the presence check are separate steps, and unpacking
 * runs both before it touches the target folder.
 */
#include "run/gamearchive.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "base/errors.h"
#include "base/journal.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/ziparchive.h"
#include "base/zipdirectory.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace zub {

std::optional<GameArchive> findGameArchive(const fs::path& gamesDir, const fs::path& gamesConfDir,
                                           const std::string& game, Logger* logger) {
    // Empty when the configuration folder is missing or holds no launch batch; a value gives the
    // expected path, which may still name no file.
    const fs::path gameConfDir = gamesConfDir / pathOfUtf8(game);
    std::optional<std::string> launchName;
    bool exceptionBatch = false;
    std::error_code ec;
    if (fs::is_directory(gameConfDir, ec)) launchName = findLaunchBatchName(gameConfDir, &exceptionBatch);
    if (!launchName) return std::nullopt;
    // The archive, and its update, carry the launch batch's name in any letter case; one missing even
    // then is fetched under the name as the batch gives it.
    const std::string name = *launchName + ".zip";
    return GameArchive{name, resolveEntry(gamesDir, name, logger), exceptionBatch};
}

GameArchive requireGameArchive(const fs::path& gamesDir, const fs::path& gamesConfDir, const std::string& game,
                               Logger& logger) {
    const fs::path gameConfDir = gamesConfDir / pathOfUtf8(game);
    const std::optional<GameArchive> archive = findGameArchive(gamesDir, gamesConfDir, game, &logger);
    if (!archive) {
        logger.log("  ERROR while trying to find zip file for " + utf8Of(gameConfDir), LogLevel::Error);
        throw ConversionError("no launch batch file in " + utf8Of(gameConfDir) + ", so the game archive is unknown");
    }
    std::error_code sizeError;
    // A missing file sets the error code and passes without a word here; the caller learns of it
    // from archivePresent.
    const auto size = fs::file_size(archive->path, sizeError);
    if (!sizeError && size == 0)
        logger.warn("  " + utf8Of(archive->path) + " is 0 bytes: it counts as missing and is left as it is.",
                    Logger::Gap::none);
    return *archive;
}

bool archivePresent(const fs::path& archive) {
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    // The error has to be ruled out first: on failure file_size returns the largest value of its
    // type, which would pass as a size above 0.
    return !ec && size > 0;
}

// Meant for an archive that archivePresent has turned down, as any file that exists is described
// as empty.
std::string archiveAbsence(const fs::path& archive) {
    std::error_code ec;
    return "the game archive " + utf8Of(archive) + (fs::exists(archive, ec) ? " is empty (0 bytes)" : " does not exist");
}

// Lists the direct children of the game's folder, sorted by name. For game "abc", the entries
// "abc/", "abc/run.exe" and "abc/data/x.bin" give "data" as a folder and "run.exe" as a file. The
// game's name must match in letter case.
std::vector<ArchiveGameEntry> archiveGameFolder(const fs::path& archive, const std::string& game) {
    const ZipDirectory directory(archive);
    const std::string prefix = game + "/";
    std::vector<ArchiveGameEntry> entries;
    for (const ZipEntryInfo& info : directory.entries()) {
        std::string name = info.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        const std::string rest = name.substr(prefix.size());
        const size_t slash = rest.find('/');
        const std::string first = rest.substr(0, slash);
        const bool folder = slash != std::string::npos;
        const auto known = std::find_if(entries.begin(), entries.end(),
                                        [&first](const ArchiveGameEntry& entry) { return entry.name == first; });
        if (known == entries.end())
            entries.push_back({first, folder});
        else
            known->folder = known->folder || folder;
    }
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveGameEntry& a, const ArchiveGameEntry& b) { return a.name < b.name; });
    return entries;
}

StagedGameArchive::StagedGameArchive(const fs::path& gamesDir, const fs::path& gamesConfDir, const std::string& game,
                                     const fs::path& targetDir, Logger& logger, Journal& journal,
                                     const StopCheck& stop) {
    archive_ = requireGameArchive(gamesDir, gamesConfDir, game, logger).path;
    if (!archivePresent(archive_)) throw ConversionError(archiveAbsence(archive_));

    // A folder of this name can only be left over from an interrupted run.
    staging_ = targetDir / pathOfUtf8(".unpacking-" + game);
    fs::remove_all(staging_);
    // Noted before it is created, so the folder never holds unpacked files without being in the
    // journal.
    journal.add(staging_);
    try {
        fs::create_directories(staging_);
        logger.log("  unzipping " + utf8Of(archive_));
        for (const CaseClash& clash : extractZip(archive_, staging_, stop))
            logger.warn("  " + describeCaseClash(archive_, clash));
        logger.log("  unzipped");
        gameFolder_ = staging_ / pathOfUtf8(game);
        if (!fs::is_directory(gameFolder_))
            throw ConversionError("the archive " + utf8Of(archive_) + " holds no folder named " + game);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the folder is removed here;
        // the error code keeps a failed removal from replacing the original exception.
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
        throw;
    }
}

// Whatever is still in the staging folder goes with the object, so files to keep must be moved out
// before then.
StagedGameArchive::~StagedGameArchive() {
    if (staging_.empty()) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

} // namespace zub
