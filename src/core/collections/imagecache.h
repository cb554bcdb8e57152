#pragma once

#include <filesystem>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>

namespace zub {

class Logger;

// Lower-cased picture file name to full path (a whole collection holds some hundred thousand).
using PicCache = std::unordered_map<std::string, std::string>;

// The four picture maps of a collection, built by the window and only read by converters.
struct ImageCaches {
    PicCache frontPicCache;
    PicCache fanartFrontPicCache;
    PicCache titlePicCache;
    PicCache gameplayPicCache;
};

// Loads each of the four maps from its cache file in `cacheDir` (created if need be), or builds it
// by scanning its image folder when the file does not exist.
ImageCaches buildCache(const std::filesystem::path& cacheDir, const std::filesystem::path& collectionDir,
                       std::string_view collectionVersion, Logger& logger);
PicCache buildPicCache(const std::filesystem::path& imageFolder, const std::filesystem::path& cacheFile,
                       Logger& logger);
PicCache loadPicCache(const std::filesystem::path& cacheFile, const std::filesystem::path& imageFolder,
                      Logger& logger);

// The picture chosen for a title or short name, or absent.
std::optional<std::filesystem::path> findPics(std::string_view name, const ImageCaches& cache);
std::optional<std::filesystem::path> findPic(std::string_view name, const ImageCaches& cache,
                                             std::string_view extension);
// The key form of a picture name.
std::string cleanPicName(std::string_view text);

// Scales a picture to 200 pixels high (width scaled alike, truncated) with a Lanczos filter and
// saves it as PNG under the same path. Throws ConversionError naming the picture on failure.
void resize(const std::filesystem::path& picture);

} // namespace zub
