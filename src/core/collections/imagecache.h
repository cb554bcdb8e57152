#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace zub {

// Lower-cased picture file name to full path.
using PicCache = std::map<std::string, std::filesystem::path>;

// The four picture maps of a collection, built by the window and only read by converters.
struct ImageCaches {
    PicCache frontPicCache;
    PicCache fanartFrontPicCache;
    PicCache titlePicCache;
    PicCache gameplayPicCache;
};

} // namespace zub
