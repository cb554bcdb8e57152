#pragma once

#include "base/errors.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zub {

class Journal;
class Logger;

// The archive of an Apple IIGS or ScummVM game, unpacked into a staging folder inside the game's
// target folder. Only the folder named after the game is taken out of it; whatever else the
// archive holds never reaches the output folder. The staging folder is removed when this goes
// away, whether the game converted or failed.
class StagedGameArchive {
public:
    // Finds the archive through the game's launch batch, deletes a 0-byte archive, and unpacks it.
    // Throws ConversionError naming the path when there is no launch batch, no archive, or the
    // archive holds no folder named after the game. Unpacking asks `stop` as extractZip does.
    StagedGameArchive(const std::filesystem::path& gamesDir, const std::filesystem::path& gamesConfDir,
                      const std::string& game, const std::filesystem::path& targetDir, Logger& logger,
                      Journal& journal, const StopCheck& stop = {});
    ~StagedGameArchive();
    StagedGameArchive(const StagedGameArchive&) = delete;
    StagedGameArchive& operator=(const StagedGameArchive&) = delete;

    const std::filesystem::path& archive() const { return archive_; }
    // The unpacked folder named after the game.
    const std::filesystem::path& gameFolder() const { return gameFolder_; }

private:
    std::filesystem::path staging_;
    std::filesystem::path archive_;
    std::filesystem::path gameFolder_;
};

// The archive of a game of the DOS, Windows 3.x, Apple IIGS and ScummVM collections. Every
// converter and the plan find it here.
struct GameArchive {
    std::string name;           // "<launch batch>.zip", as the game's launch batch gives it
    std::filesystem::path path; // in the games folder, found whatever its letter case (as named when missing)
    bool exceptionBatch = false; // the configuration folder also holds "exception.bat"
};

// The archive the game's launch batch names (see findLaunchBatchName); absent when the game has no
// configuration folder or no launch batch in it. `logger` is told which entry was taken when
// several match ignoring case.
std::optional<GameArchive> findGameArchive(const std::filesystem::path& gamesDir,
                                           const std::filesystem::path& gamesConfDir, const std::string& game,
                                           Logger* logger = nullptr);

// The lookup of a conversion: logs and throws ConversionError naming the configuration folder when
// the game has no launch batch, and warns of a 0-byte archive, which counts as missing. The file
// itself is left in the collection (a download on demand may replace it).
GameArchive requireGameArchive(const std::filesystem::path& gamesDir, const std::filesystem::path& gamesConfDir,
                               const std::string& game, Logger& logger);

// Whether the archive is there to unpack: a file of at least one byte.
bool archivePresent(const std::filesystem::path& archive);
// Why an archive that is not present cannot be unpacked: "the game archive <path> does not exist",
// or "... is empty (0 bytes)".
std::string archiveAbsence(const std::filesystem::path& archive);

// One entry directly inside the folder named after the game in a game's archive.
struct ArchiveGameEntry {
    std::string name;
    bool folder = false;
    bool operator==(const ArchiveGameEntry&) const = default;
};
// Those entries, read from the archive's central directory alone, sorted by name (the order in
// which the converters take the unpacked entries). Throws ZipError when the archive cannot be read.
std::vector<ArchiveGameEntry> archiveGameFolder(const std::filesystem::path& archive, const std::string& game);

} // namespace zub
