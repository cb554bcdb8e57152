#pragma once

#include "dosconversion/zubconverter.h"

#include <filesystem>
#include <optional>
#include <string>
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
    void convertGame(const std::optional<std::string>& game, Gamelist& gamelist, int total, int counter) override;
    std::pair<std::string, std::vector<std::string>> copyGameDataToOutputDir(const std::string& game,
                                                                             const std::string& genre);
    void generatescummvmfiles(const std::string& game, const std::string& folder,
                              const std::filesystem::path& targetDir);
};

// The ScummVM game identifier of a folder of a game from the lines of its command file: the last
// word of the first ScummVM command line (one naming the folder, for a variant). Absent without one.
std::optional<std::string> scummvmIdentifier(const std::vector<std::string>& commandLines, const std::string& game,
                                             const std::string& folder);

} // namespace zub
