#pragma once

#include <string>

namespace zub {

// Where missing archives of the DOS collection are fetched from unless the settings name another mirror.
inline constexpr const char* defaultGameMirrorUrl =
    "https://downloads.zubconverter.org/public/Games/Zub/ZubDOS_v6r2/Zub/ZubDOS/";

// The conversion settings of a run, always all present.
struct ConversionConf {
    bool useDebugMode = false;
    bool useExpertMode = false;
    bool useKeyb2Joypad = false;
    bool mapSticks = false;
    std::string mountPrefix;
    std::string fullresolutionCfg;
    std::string rendererCfg;
    std::string outputCfg;
    bool vsyncCfg = false;
    bool preExtractGames = false;
    bool dosboxPureZip = false;
    bool downloadOnDemand = false;
    std::string mapper = "None";
    std::string gameMirrorUrl = defaultGameMirrorUrl; // base URL of the web mirror

    bool operator==(const ConversionConf&) const = default;
};

} // namespace zub
