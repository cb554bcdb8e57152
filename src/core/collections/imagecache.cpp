#include "collections/imagecache.h"

#include "collections/util.h"
#include "shell/logger.h"
#include "shell/platform.h"
#include "shell/textfile.h"

#include "shell/vipsimage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace zub {

namespace {

struct PicKind {
    const char* folder;
    const char* cacheName;
    PicCache ImageCaches::*map;
};

constexpr std::array<PicKind, 4> picKinds = {{
    {"Box - Front", "frontPicCache", &ImageCaches::frontPicCache},
    {"Fanart - Box - Front", "fanartFrontPicCache", &ImageCaches::fanartFrontPicCache},
    {"Screenshot - Game Title", "titlePicCache", &ImageCaches::titlePicCache},
    {"Screenshot - Gameplay", "gameplayPicCache", &ImageCaches::gameplayPicCache},
}};

std::string withoutBlanks(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != ' ') result += c;
    return result;
}

// A cache line is "key=relative path" where the key is the lower-cased file name. Both sides may
// hold "=", so the split is the first one whose key matches the path's file name; lines written by
// other hands fall back to the first "=".
std::optional<std::pair<std::string, std::string>> splitCacheLine(const std::string& line) {
    const size_t first = line.find('=');
    if (first == std::string::npos) return std::nullopt;
    const auto splitAt = [&](size_t sign) { return std::make_pair(line.substr(0, sign), line.substr(sign + 1)); };
    const size_t slash = line.find_last_of("/\\");
    const size_t tail = slash == std::string::npos ? 0 : slash + 1;
    // The tail after the last separator, lower-cased piece by piece between its "=" signs: "=" stays
    // itself and an ASCII byte is never part of a longer UTF-8 sequence, so the lower-cased text after
    // any of its signs is a suffix of `lowered`, starting where that sign's entry says.
    std::string lowered;
    std::vector<std::pair<size_t, size_t>> signsInTail; // position in the line, offset in `lowered` after it
    for (size_t at = tail;;) {
        const size_t sign = line.find('=', at);
        lowered += toLowerText(std::string_view(line).substr(at, (sign == std::string::npos ? line.size() : sign) - at));
        if (sign == std::string::npos) break;
        lowered += '=';
        signsInTail.emplace_back(sign, lowered.size());
        at = sign + 1;
    }
    // A sign before the separator leaves the whole tail as the file name: only a key as long as it
    // can match. Signs in the tail leave shorter names the further right they are, so at most one of
    // them has a key of the right length; every candidate is compared once.
    if (lowered.size() < tail && line[lowered.size()] == '=' && line.compare(0, lowered.size(), lowered) == 0)
        return splitAt(lowered.size());
    for (const auto& [sign, offset] : signsInTail) {
        const size_t length = lowered.size() - offset;
        if (sign == length && line.compare(0, sign, lowered, offset, length) == 0) return splitAt(sign);
    }
    return splitAt(first);
}

} // namespace

ImageCaches buildCache(const fs::path& scriptDir, const fs::path& collectionDir, std::string_view collectionVersion,
                       Logger& logger) {
    const fs::path cacheDir = scriptDir / "cache";
    if (!fs::exists(cacheDir)) fs::create_directory(cacheDir);
    const fs::path imageRoot = collectionDir / "Images" / getCollectionPicID(collectionVersion);
    const std::string id = withoutBlanks(collectionVersion);
    ImageCaches caches;
    // The four maps are independent: each is loaded (or built) on a thread of its own with a logger
    // of its own, whose lines are passed on in the usual order once all are done.
    struct Work {
        std::ostringstream sink;
        Logger log{sink};
        std::exception_ptr error;
    };
    std::array<Work, picKinds.size()> work;
    const auto run = [&](size_t k) {
        const PicKind& kind = picKinds[k];
        try {
            const fs::path cacheFile = cacheDir / ("." + id + "-" + kind.cacheName);
            const fs::path imageFolder = imageRoot / kind.folder;
            PicCache& map = caches.*kind.map;
            map = fs::exists(cacheFile) ? loadPicCache(cacheFile, imageFolder, work[k].log)
                                        : buildPicCache(imageFolder, cacheFile, work[k].log);
            work[k].log.log(std::string(kind.cacheName) + ": " + std::to_string(map.size()) + " entities");
        } catch (...) {
            work[k].error = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (size_t k = 1; k < picKinds.size(); ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error&) {
            run(k); // no thread to be had: this one does it
        }
    }
    run(0);
    for (auto& thread : threads) thread.join();
    // As one after the other: the lines up to the first failure, then that failure.
    for (Work& w : work) {
        for (const Logger::Entry& entry : w.log.takeAll()) logger.log(entry.message, entry.level, entry.replaceLine);
        if (w.error) std::rethrow_exception(w.error);
    }
    return caches;
}

PicCache buildPicCache(const fs::path& imageFolder, const fs::path& cacheFile, Logger& logger) {
    logger.log("Building cache " + cacheFile.string());
    // Written under a temporary name and renamed once complete, so that a scan cut short never
    // leaves a cache that later starts would take for complete.
    fs::path partial = cacheFile;
    partial += ".partial";
    PicCache map;
    try {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write the picture cache " + partial.string());
        if (fs::is_directory(imageFolder)) {
            std::vector<fs::path> subfolders;
            for (const fs::directory_entry& entry : fs::directory_iterator(imageFolder)) {
                if (entry.is_directory()) {
                    subfolders.push_back(entry.path());
                    continue;
                }
                const std::string name = entry.path().filename().string();
                const std::string key = toLowerText(name);
                map[key] = entry.path().string();
                out << key << '=' << name << '\n';
            }
            for (const fs::path& subfolder : subfolders) {
                const std::string sub = subfolder.filename().string();
                for (const fs::directory_entry& entry : fs::directory_iterator(subfolder)) {
                    if (entry.is_directory()) continue;
                    const std::string name = entry.path().filename().string();
                    const std::string key = toLowerText(name);
                    map[key] = entry.path().string();
                    out << key << '=' << sub << static_cast<char>(fs::path::preferred_separator) << name << '\n';
                }
            }
        }
        out.close();
        if (!out) throw std::runtime_error("cannot write the picture cache " + partial.string());
        fs::rename(partial, cacheFile);
    } catch (...) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw;
    }
    return map;
}

PicCache loadPicCache(const fs::path& cacheFile, const fs::path& imageFolder, Logger& logger) {
    logger.log("Loading cache " + cacheFile.string());
    const std::string text = readBinaryFile(cacheFile);
    PicCache map;
    map.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::string folder = imageFolder.string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        const std::string line(trimRight(std::string_view(text).substr(start, end - start), " \r\n"));
        start = end + 1;
        auto split = splitCacheLine(line);
        if (!split) {
            if (!line.empty())
                logger.log("  <WARNING> " + cacheFile.string() + " line " + std::to_string(lineNumber) +
                               " holds no \"=\"; skipped",
                           Logger::WARNING);
            continue;
        }
        map.insert_or_assign(std::move(split->first), folder + localOSPath(split->second));
    }
    return map;
}

std::string cleanPicName(std::string_view text) {
    std::string name(text);
    replaceAll(name, ":", "_");
    replaceAll(name, "'", "_");
    replaceAll(name, "?", "_");
    replaceAll(name, "\xC3\xA9", "e"); // é
    replaceAll(name, "*", "_");
    replaceAll(name, "/", "_");
    return toLowerText(name);
}

std::optional<fs::path> findPic(std::string_view name, const ImageCaches& cache, std::string_view extension) {
    const std::string first = cleanPicName(std::string(name) + "-01" + std::string(extension));
    const std::string second = cleanPicName(std::string(name) + "-02" + std::string(extension));
    for (const PicKind& kind : picKinds) {
        const PicCache& map = cache.*kind.map;
        for (const std::string* key : {&first, &second}) {
            const auto found = map.find(*key);
            if (found != map.end()) return found->second;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> findPics(std::string_view name, const ImageCaches& cache) {
    const std::string_view lookup = name == "Py\xC5\x82" ? std::string_view("Pyl") : name; // Pył
    for (const char* extension : {".jpg", ".png", ".gif"})
        if (auto found = findPic(lookup, cache, extension)) return found;
    return std::nullopt;
}

void resize(const fs::path& picture) {
    initVips();
    ImageRef in;
    in.image = vips_image_new_from_file(picture.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!in.image) throw std::runtime_error("cannot open the picture " + picture.string() + ": " + vipsError());
    const int width = vips_image_get_width(in.image);
    const int height = vips_image_get_height(in.image);
    if (width <= 0 || height <= 0) throw std::runtime_error("the picture " + picture.string() + " is empty");
    const int newWidth = static_cast<int>(static_cast<long long>(width) * 200 / height);
    if (newWidth <= 0) throw std::runtime_error("the picture " + picture.string() + " is too narrow to resize");
    ImageRef scaled;
    if (vips_resize(in.image, &scaled.image, static_cast<double>(newWidth) / width, "vscale", 200.0 / height,
                    "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0)
        throw std::runtime_error("cannot resize the picture " + picture.string() + ": " + vipsError());
    // Rounding inside the scaler may leave a pixel more or less; the size is exact afterwards.
    ImageRef exact;
    if (vips_gravity(scaled.image, &exact.image, VIPS_COMPASS_DIRECTION_NORTH_WEST, newWidth, 200, "extend",
                     VIPS_EXTEND_COPY, nullptr) != 0)
        throw std::runtime_error("cannot resize the picture " + picture.string() + ": " + vipsError());
    fs::path partial = picture;
    partial += ".partial.png";
    if (vips_pngsave(exact.image, partial.c_str(), nullptr) != 0) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw std::runtime_error("cannot write the picture " + picture.string() + ": " + vipsError());
    }
    fs::rename(partial, picture);
}

} // namespace zub
