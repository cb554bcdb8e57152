#pragma once

#include "converters/c64converter.h"
#include "dosconversion/zubconverter.h"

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
    void convertGame(const std::optional<std::string>& game, Gamelist& gamelist, int total, int counter) override;
    GameFiles copyGameDataToOutputDir(const std::string& game, const std::string& genre);
};

} // namespace zub
