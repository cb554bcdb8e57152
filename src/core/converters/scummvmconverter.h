#pragma once

#include "run/converter.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

// The converter of the "ZubScummVM" collection: unpacks each game into a folder of its own, or one
// folder per variant, each with the empty key file "<ScummVM id>.scummvm" that ScummVM launchers
// look for. The output is the same for every target.
class ScummVMConverter : public Converter {
public:
    explicit ScummVMConverter(ConversionRequest request);

private:
    void convertGame(GameTask& task, Gamelist& gamelist, int total) override;
    std::vector<GameWork> plannedWork() const override;
    std::pair<std::string, std::vector<std::string>> copyGameDataToOutputDir(GameTask& task, const std::string& game,
                                                                             const std::string& genre);
    void generatescummvmfiles(GameTask& task, const std::string& game, const std::string& folder,
                              const std::filesystem::path& targetDir);
    // The game's folders when an earlier run left all of them in the target folder; absent when
    // the game is still to be converted.
    std::optional<std::vector<std::string>> convertedFolders(const std::string& game,
                                                             const std::filesystem::path& targetDir) const;

    // Output folder of a variant to the variant's own name, for the game in progress.
    std::map<std::string, std::string> variants_;
};

// The ScummVM game identifier of a folder of a game from the lines of its command file: the last
// word of the first ScummVM command line (for a variant, the first one naming the variant). A line
// names the variant when its game path ("-p PATH", "-pPATH", "--path=PATH" or "--path PATH") ends in
// the variant's name, in any letter case (a line of the same case wins); a line without a game path
// names it when it holds the name. Absent without such a line.
std::optional<std::string> scummvmIdentifier(const std::vector<std::string>& commandLines, const std::string& game,
                                             const std::string& variant);

// The game path a ScummVM command line gives with -p or --path, without its quotes; absent when it
// gives none.
std::optional<std::string> scummvmGamePath(std::string_view commandLine);

// The name of a variant's folder in the output folder: the game's short name and the variant, so
// that the variants of different games never meet and the gamelist tells the games apart.
std::string scummvmVariantFolder(const std::string& game, const std::string& variant);

// The folders a game's archive leaves in the target folder, read from its central directory alone:
// one per variant when the game's folder in the archive holds only folders, else the game's own.
// Empty when the archive holds nothing in a folder named after the game. Throws ZipError when the
// archive cannot be read.
std::vector<std::string> scummvmOutputFolders(const std::filesystem::path& archive, const std::string& game);

// Why the run would fail the game for its key files, read from its command file and the archive's
// central directory: a command file that is missing, or a key that is not a plain file name. Absent
// when every folder gets its key file (or has no key, which is only logged). Throws ZipError when
// the archive cannot be read.
std::optional<std::string> scummvmKeyProblem(const std::filesystem::path& commandFile,
                                             const std::filesystem::path& archive, const std::string& game);

} // namespace zub
