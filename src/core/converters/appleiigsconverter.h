#pragma once

#include "converters/c64converter.h"
#include "run/converter.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zub {

// The converter of the "ZubAppleIIGS" collection: unpacks each game, keeps only its disk images and
// places them in the target folder under names taken from the game. The output is the same for
// every target.
class AppleIIGSConverter : public Converter {
public:
    explicit AppleIIGSConverter(ConversionRequest request);

private:
    void convertGame(GameTask& task, Gamelist& gamelist, int total) override;
    std::vector<GameWork> plannedWork() const override;
    GameFiles copyGameDataToOutputDir(GameTask& task, const std::string& game, const std::string& genre);
    // The game's files when an earlier run left all of them in the target folder; absent when the
    // game is still to be converted.
    std::optional<GameFiles> convertedFiles(const std::string& game, const std::filesystem::path& targetDir) const;
};

// Whether a file name is that of a disk image the converter keeps (".po", ".2mg", ".hdv", exactly
// in that case).
bool isAppleIIGSDiskImage(const std::string& name);

// What a game's archive leaves in the target folder, read from its central directory alone: its
// disk images under their output names, the main one (the gamelist's) first chosen as the
// conversion chooses it. Absent when the archive holds no disk image in the game's folder. Throws
// ZipError when the archive cannot be read.
std::optional<GameFiles> appleiigsOutputFiles(const std::filesystem::path& archive, const std::string& game);

} // namespace zub
