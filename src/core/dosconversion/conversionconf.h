#pragma once

#include <string>

namespace zub {

// The thirteen conversion settings of a run, always all present.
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

    bool operator==(const ConversionConf&) const = default;
};

} // namespace zub
