#pragma once

#include "dosconversion/zubconverter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zub {

// What a game left in its target folder: the file its gamelist entry names, and the extra files
// that get hidden entries.
struct GameFiles {
    std::string mainFile;
    std::vector<std::string> hiddenFiles;
};

// The converter of the "C64 Dreams" collection: copies each game's disk, tape or cartridge images
// under names taken from the game, writes a playlist for several images or a launch parameter, and
// copies the manual. The output is the same for every target.
class C64Converter : public Converter {
public:
    explicit C64Converter(ConversionRequest request);

private:
    void convertGame(const std::optional<std::string>& game, Gamelist& gamelist, int total, int counter) override;
    GameFiles copyGameDataToOutputDir(const std::string& game, const std::string& genre);
    std::optional<std::string> copyManual(const std::string& game);
    std::optional<GameFiles> handleCompilationDisk();
    GameFiles handleM3U(const std::filesystem::path& playlist);
    GameFiles handleMultiDisksWithoutM3U(std::vector<std::string> gameFiles);
    GameFiles handleSingleDisk(const std::string& gameFile);
    GameFiles handleSingleDiskWithCmd(const std::string& gameFile, const std::vector<std::string>& commandFiles);
    GameFiles handleSingleDiskWithoutCmd(const std::string& gameFile);
    GameFiles createM3u(const std::vector<std::string>& images);

    // A file named by the collection, as a path inside `folder`; refuses a name that leads elsewhere.
    std::filesystem::path sourceInside(const std::filesystem::path& folder, const std::string& name,
                                       const std::filesystem::path& namedBy) const;
    // Whether a file or folder of the collection may be used: it must resolve, symbolic links
    // followed, inside the collection. Logs a warning naming it when it may not.
    bool insideCollection(const std::filesystem::path& path) const;
    // The same where its absence fails the game: throws ConversionError naming it and the reason.
    void requireInsideCollection(const std::filesystem::path& path) const;
    // The game folder's files of these names that may be used, in the same order.
    std::vector<std::string> usableFiles(std::vector<std::string> names) const;
    void copyImage(const std::filesystem::path& source, const std::string& outputName);

    // The game in progress.
    std::string game_;
    std::filesystem::path gameDir_;   // its folder in the collection
    std::filesystem::path targetDir_; // where its files go
};

// The key of a C64 Dreams game in the metadata store.
std::string c64MetadataKey(const std::string& game);

} // namespace zub
