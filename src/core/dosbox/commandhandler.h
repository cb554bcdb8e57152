#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

class GameContext;
class Logger;

// A command line split around its drive token.
struct CommandLineParts {
    std::vector<std::string> paths;  // the tokens between the drive token and the end token
    std::vector<std::string> tokens; // every token
    size_t drivePosition = 0;
    size_t endPosition = 0;
    std::string drive; // lower case
};

// Rewrites the drive commands of a game's launch lines (mount, imgmount, boot) for the target:
// collection paths become paths inside the game's folder, and the images they name get 8.3 names.
// Every file it renames or moves lies inside the game's output folder; a command naming a path
// that leads out of it fails the game.
class CommandHandler {
public:
    explicit CommandHandler(const GameContext& context);

    static bool useLine(std::string_view line, const std::vector<std::string>& prefixes);
    // Throws ConversionError for a line without a drive token.
    static CommandLineParts pathListInCommandLine(std::string_view line, const std::vector<std::string>& driveTokens,
                                                  const std::vector<std::string>& endTokens);

    std::string reducePathZubPart(std::string_view path, bool gameInternalBatFile = false) const;
    std::string reducePath(std::string_view path, bool gameInternalBatFile = false) const;

    // Renames folder/currentName to an 8.3 name made from the wanted base name; answers the base.
    // Never replaces another file: a taken name fails with ConversionError.
    static std::string dosRename(const std::filesystem::path& folder, const std::string& currentName,
                                 const std::string& wantedBase, const std::string& extension,
                                 std::optional<int> cdNumber);

    std::string cleanCDname(const std::string& path, std::optional<int> cdNumber, bool gameInternalBatFile);
    void cleanCue(const std::filesystem::path& folder, const std::string& base, std::optional<int> cdNumber);

    // Rewritten line (no line break) and the drive token in lower case.
    std::pair<std::string, std::string> handleImgmount(std::string_view line, bool gameInternalBatFile = false);
    std::pair<std::string, std::string> handleMount(std::string_view line);
    // Rewritten line, ending with a line feed.
    std::string handleBoot(std::string_view line);

    // The file a DOS path relative to the game folder names on this system.
    std::filesystem::path gamePath(std::string_view dosPath) const;
    // A DOS path relative to the game folder with the names its pieces have on disk, found whatever
    // their letter case; from the first piece that matches nothing on, the pieces stay as written.
    std::string onDisk(const std::string& dosPath) const;
    // Whether a path lies inside the game's output folder, links followed; logs the refusal when it
    // does not. A path the system cannot look at is judged by its text.
    bool insideGame(const std::filesystem::path& path) const;
    // Throws ConversionError naming `what` ("the image", ...), the path and the game folder when the
    // path leads outside the game's output folder.
    void requireInsideGame(const std::filesystem::path& path, std::string_view what) const;

private:
    const GameContext& context;
    std::filesystem::path outputDir; // the game's output folder
    Logger& logger;
};

} // namespace zub
