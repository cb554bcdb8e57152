/*
 * Finishes a game for RetroBat by handing it to the Batocera finishing, and words the delivery
 * text with Windows paths: backslashes, and a placeholder for the RetroBat folder that the reader
 * fills in.
 */
#include "finishing/common.h"

namespace zub {

namespace {

// Batocera's finishing on Windows: the paths the steps before wrote carry backslashes already.
class RetrobatFinishing : public TargetFinishing {
public:
    void finishGame(const GameContext& game) const override { finishBatoceraGame(game); }

    std::vector<std::string> deliveryLines(const std::filesystem::path& outputDir,
                                           const ConversionConf& conversionConf) const override {
        return copyEverythingInto(Target::retrobat, outputDir, conversionConf,
                                  {"the dos ROM folder of RetroBat", "<RetroBat folder>\\roms\\dos",
                                   "(for example C:\\RetroBat\\roms\\dos)",
                                   "then update the game lists or restart RetroBat."});
    }

    std::optional<std::string> systemFolder(std::string_view system) const override {
        return "<RetroBat folder>\\roms\\" + std::string(system);
    }
};

} // namespace

// The object holds no state, so one const instance, built on the first call and kept until the
// program exits, serves every caller.
const TargetFinishing& retrobatFinishing() {
    static const RetrobatFinishing finishing;
    return finishing;
}

} // namespace zub
