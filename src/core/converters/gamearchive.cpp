/*
 * Finds a game's zip through the launch batch file in its configuration folder, lists what the zip
 * holds for the game, and unpacks it into a staging folder inside the target folder. The staging
 * folder lives only as long as its StagedGameArchive object, so whatever is wanted from it has to
 * be moved out before that object is destroyed. moveMerging can do such a move, joining folders
 * that exist on both sides.
 */
#include "converters/gamearchive.h"

#include "collections/util.h"
#include "shell/errors.h"
#include "shell/journal.h"
#include "shell/logger.h"
#include "shell/nameresolver.h"
#include "shell/ziparchive.h"
#include "shell/zipdirectory.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace zub {

// The zip takes its name from the launch batch file, not from the game's folder; a missing
// configuration folder or batch file gives nullopt.
std::optional<fs::path> gameArchivePath(const fs::path& gamesDir, const fs::path& gamesConfDir, const std::string& game) {
    const fs::path gameConfDir = gamesConfDir / game;
    std::optional<std::string> launchName;
    if (fs::is_directory(gameConfDir)) launchName = findLaunchBatchName(gameConfDir);
    if (!launchName) return std::nullopt;
    return resolveEntry(gamesDir, *launchName + ".zip");
}

// Reduces the zip's entries to the first level below the game's folder. For a game "abc",
// "abc/run.bat" gives the file run.bat, while "abc/data/x" and "abc/data/y" together give one
// folder, data. The folder's own entry and names outside it are skipped, and the prefix has to
// match in letter case.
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
        // Without a slash, npos makes substr take the whole rest and the entry counts as a file;
        // "data/" alone still counts as a folder.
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
    const fs::path gameConfDir = gamesConfDir / game;
    const std::optional<fs::path> archive = gameArchivePath(gamesDir, gamesConfDir, game);
    if (!archive) {
        logger.log("  ERROR while trying to find zip file for " + gameConfDir.string(), LogLevel::Error);
        throw ConversionError("no launch batch file in " + gameConfDir.string() + ", so the game archive is unknown");
    }
    archive_ = *archive;

    std::error_code sizeError;
    const auto size = fs::file_size(archive_, sizeError);
    // Only a size that was read and is 0 leads to the removal. A missing file sets the error code
    // instead, and both cases end in the exception below.
    if (!sizeError && size == 0) {
        logger.warn("  " + archive_.string() + " is 0 bytes. Removing.", Logger::Gap::none);
        fs::remove(archive_);
    }
    if (!fs::is_regular_file(archive_))
        throw ConversionError("the game archive " + archive_.string() + " does not exist");

    // A folder of this name can only be left over from an interrupted run.
    staging_ = targetDir / (".unpacking-" + game);
    fs::remove_all(staging_);
    // Recorded before the folder is created, so it never exists without being in the journal.
    journal.add(staging_);
    try {
        fs::create_directories(staging_);
        logger.log("  unzipping " + archive_.string());
        extractZip(archive_, staging_, stop);
        logger.log("  unzipped");
        gameFolder_ = staging_ / game;
        if (!fs::is_directory(gameFolder_))
            throw ConversionError("the archive " + archive_.string() + " holds no folder named " + game);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the folder is removed here.
        // The error code keeps a failed removal from replacing the original exception.
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
        throw;
    }
}

StagedGameArchive::~StagedGameArchive() {
    if (staging_.empty()) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

// An absent target takes the whole tree in one rename, two folders are merged entry by entry, and
// a file replaces a file of the same name. Links are not followed, so a link standing at the
// target fits no case and is refused. A refusal deep inside a merge leaves the entries moved
// before it at their new place.
void moveMerging(const fs::path& from, const fs::path& to) {
    const fs::file_status target = fs::symlink_status(to);
    if (!fs::exists(target)) {
        fs::rename(from, to);
        return;
    }
    const bool fromIsFolder = fs::is_directory(fs::symlink_status(from));
    if (fromIsFolder && fs::is_directory(target)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(from))
            moveMerging(entry.path(), to / entry.path().filename());
        // Removes just an empty folder, which it is once its entries have been moved; a refused
        // entry throws before this point.
        fs::remove(from);
        return;
    }
    if (!fromIsFolder && fs::is_regular_file(target)) {
        fs::rename(from, to);
        return;
    }
    throw ConversionError("cannot move " + from.string() + " to " + to.string() + ": something else has that name");
}

} // namespace zub
