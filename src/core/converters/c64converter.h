#pragma once

#include "run/converter.h"
#include "base/logger.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class Logger;

// What a game left in its target folder: the file its gamelist entry names, and the extra files
// that get hidden entries.
struct GameFiles {
    std::string mainFile;
    std::vector<std::string> hiddenFiles;
};

// What the conversion of one C64 Dreams game does, worked out from its collection folder before
// anything is written: the messages to log, the files to copy and the playlist to write, in order,
// and the files its gamelist entries name. A run that finds every file of the game in place was
// done before and leaves them as they are; the plan of a run reads the same.
class C64GameLayout {
public:
    struct Step {
        enum class Kind { log, copy, write };
        Kind kind = Kind::log;
        std::string text;              // log: the message; write: the file's content
        LogLevel level = LogLevel::Info; // log: its level
        std::filesystem::path source;  // copy: the file of the collection
        std::string outputName;        // copy, write: the file's name in the target folder
    };

    // `logger`, when given, is told which entry was taken when a name of a command file or
    // playlist matches several ignoring letter case.
    C64GameLayout(std::filesystem::path collectionDir, std::filesystem::path gamesDir, std::string game,
                  std::filesystem::path targetDir, Logger* logger = nullptr);

    // Works the game out and answers its files. Throws ConversionError naming the path and the
    // reason for a game that cannot be converted; `steps` then holds what came before the failure.
    GameFiles build();

    // The names of the files the steps write, in order.
    std::vector<std::string> outputNames() const;
    // Whether every file the steps write is in the target folder (false when they write none).
    bool presentInTarget() const;
    // Logs, copies (keeping file times) and writes, in order. Throws ConversionError naming the
    // path when a file cannot be copied or written.
    void apply(Logger& logger) const;
    // The same, writing the files into `folder` rather than the target folder (the messages still
    // name the target folder, where the files end up).
    void apply(Logger& logger, const std::filesystem::path& folder) const;

    std::vector<Step> steps;

private:
    std::optional<GameFiles> handleCompilationDisk();
    GameFiles handleM3U(const std::filesystem::path& playlist);
    GameFiles handleMultiDisksWithoutM3U(std::vector<std::string> gameFiles);
    GameFiles handleSingleDisk(const std::string& gameFile);
    GameFiles handleSingleDiskWithCmd(const std::string& gameFile, const std::vector<std::string>& commandFiles);
    GameFiles handleSingleDiskWithoutCmd(const std::string& gameFile);
    GameFiles createM3u(const std::vector<std::string>& images);

    void say(const std::string& text, LogLevel level = LogLevel::Info);
    // A warning or error line, with its level's marker after the indentation.
    void sayWarning(const std::string& text);
    void sayError(const std::string& text);
    void copyImage(const std::filesystem::path& source, const std::string& outputName);
    void writeText(const std::string& outputName, const std::string& text);
    // A file named by the collection, as a path inside `folder` found whatever the letter case of
    // its name; refuses a name that leads elsewhere.
    std::filesystem::path sourceInside(const std::filesystem::path& folder, const std::string& name,
                                       const std::filesystem::path& namedBy) const;
    // Whether a file or folder of the collection may be used: it must resolve, symbolic links
    // followed, inside the collection. Notes a warning naming it when it may not.
    bool insideCollection(const std::filesystem::path& path);
    // The same where its absence fails the game: throws ConversionError naming it and the reason.
    void requireInsideCollection(const std::filesystem::path& path) const;
    // The game folder's files of these names that may be used, in the same order.
    std::vector<std::string> usableFiles(std::vector<std::string> names);

    std::filesystem::path collectionDir_;
    std::string game_;
    std::filesystem::path gameDir_;   // its folder in the collection
    std::filesystem::path targetDir_; // where its files go
    Logger* logger_;
};

// The converter of the "C64 Dreams" collection: copies each game's disk, tape or cartridge images
// under names taken from the game, writes a playlist for several images or a launch parameter, and
// copies the manual. The output is the same for every target. A game whose files an earlier run
// left in the target folder is not copied again; a game being converted is written into the run's
// staging area and put in place whole, so that a file cut short by a stopped run is never taken for
// an earlier run's.
class C64Converter : public Converter {
public:
    explicit C64Converter(ConversionRequest request);

private:
    void convertGame(GameTask& task, Gamelist& gamelist, int total) override;
    std::vector<GameWork> plannedWork() const override;
    // The files of the game, copied unless they are all there; `converted` tells which.
    GameFiles copyGameDataToOutputDir(GameTask& task, const std::string& game, const std::string& genre, bool& converted);
    std::optional<std::string> copyManual(GameTask& task, const std::string& game, bool converted);
};

} // namespace zub
