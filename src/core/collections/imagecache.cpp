#include "collections/imagecache.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "collections/scansource.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/textfile.h"
#include "base/errors.h"
#include "base/fileops.h"

#include "base/image.h"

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

// Cache files start with this line; a file without it was written by an older version, in a form
// that could not hold every file name, and is built again instead of read.
constexpr std::string_view cacheFormatLine = "#zub picture cache 2";

// Both fields of a cache line ("key=relative path") escape "%", "=", backslashes, control bytes and
// trailing blanks as %XX, so that any file name survives the one-line-per-picture form. The relative
// path is written with the platform's separator between subfolder and file name.
void appendEscaped(std::string& out, std::string_view text) {
    size_t plainEnd = text.size();
    while (plainEnd > 0 && text[plainEnd - 1] == ' ') --plainEnd;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' || c == '=' || c == '\\' || c < 0x20 || c == 0x7F || i >= plainEnd) {
            appendPercentEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends the field with its escapes undone; false for a broken escape. In a path field a raw
// backslash is a separator, turned into a slash on systems other than Windows.
bool appendUnescaped(std::string& out, std::string_view field, bool path) {
    const std::string_view special = path && !hostIsWindows ? "%\\" : "%";
    size_t start = 0;
    for (size_t i = field.find_first_of(special); i != std::string_view::npos; i = field.find_first_of(special, start)) {
        out.append(field.data() + start, i - start);
        if (field[i] == '%') {
            if (i + 2 >= field.size()) return false;
            const int high = hexDigit(field[i + 1]);
            const int low = hexDigit(field[i + 2]);
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high * 16 + low);
            start = i + 3;
        } else {
            out += '/';
            start = i + 1;
        }
    }
    out.append(field.data() + start, field.size() - start);
    return true;
}

// Whether a path relative to an image folder names something inside it: no empty, "." or ".."
// component (so no root either), no NUL byte and, on Windows, no drive.
bool staysInside(std::string_view relative) {
    constexpr std::string_view separators = hostPathSeparators;
    if (hostIsWindows && relative.find(':') != std::string_view::npos) return false;
    if (relative.find('\0') != std::string_view::npos) return false;
    for (size_t start = 0;;) {
        const size_t end = relative.find_first_of(separators, start);
        const std::string_view part = relative.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Which of several pictures of one name (in any letter case) a map keeps does not depend on the
// order in which the file system lists a folder (on ext4 a hash order, on NTFS name order without
// letter case, ...): pictures are taken in this order, and the last one taken wins:
//   1. the pictures directly in the image folder, then those of its subfolders;
//   2. the subfolders in name order;
//   3. in one folder, the pictures in name order.
// Names are compared byte by byte (the order of `LC_ALL=C ls`). So a picture of a subfolder wins over
// one of the same name directly in the image folder, of two subfolders "USA" wins over "Europe", and
// of "Doom-01.JPG" and "doom-01.jpg" side by side (a file system that tells letter cases apart) the
// latter. `relative` is the path below the image folder, subfolder and file name.
bool picturePrecedes(std::string_view relative, std::string_view other) {
    constexpr std::string_view separators = hostPathSeparators;
    // Subfolder and name; a picture directly in the image folder has an empty subfolder, which
    // comes before every other.
    const auto place = [&](std::string_view path) {
        const size_t separator = path.find_first_of(separators);
        if (separator == std::string_view::npos) return std::pair{std::string_view(), path};
        return std::pair{path.substr(0, separator), path.substr(separator + 1)};
    };
    return place(relative) < place(other);
}

// The entries of a folder by name, byte order, each with whether it is a folder (links followed).
std::vector<std::pair<std::string, bool>> sortedEntries(const fs::path& folder) {
    std::vector<std::pair<std::string, bool>> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        entries.emplace_back(utf8Of(entry.path().filename()), entry.is_directory());
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

ImageCaches buildCache(const fs::path& cacheDir, const fs::path& collectionDir, std::string_view collectionVersion,
                       Logger& logger) {
    fs::create_directories(cacheDir);
    const std::string picId = getCollectionPicID(collectionVersion);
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
            const fs::path cacheFile = cacheDir / pathOfUtf8("." + id + "-" + kind.cacheName);
            // The collections were put together on Windows: their folders may be spelt in any case.
            const fs::path imageFolder =
                resolveName(collectionDir, "Images/" + picId + "/" + kind.folder, &work[k].log);
            PicCache& map = caches.*kind.map;
            // One cache file serves every folder of a collection kind: it is used only for the
            // folder, and the state of the folder, it was built from. The state is told by the
            // times of the folder and of its subfolders, so that a start lists no image folder.
            std::optional<std::string> stale;
            const bool cached = fs::exists(cacheFile);
            if (cached) {
                const std::optional<ScanSource> recorded = readScanSource(cacheFile);
                stale = staleScanReason(
                    recorded, folderTimesSource(imageFolder, recorded ? recorded->subfolders : std::vector<std::string>{}));
                if (stale) work[k].log.log("The picture cache " + utf8Of(cacheFile) + " is built again: " + *stale);
            }
            if (cached && !stale) {
                map = loadPicCache(cacheFile, imageFolder, work[k].log);
            } else {
                forgetScanSource(cacheFile);
                // Taken before the scan: a change made while it runs makes the next start look again.
                const ScanSource source = folderTimesSource(imageFolder, subfoldersOf(imageFolder));
                map = buildPicCache(imageFolder, cacheFile, work[k].log);
                writeScanSource(cacheFile, source);
            }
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
    logger.log("Building cache " + utf8Of(cacheFile));
    // Written under a temporary name and renamed once complete, so that a scan cut short never
    // leaves a cache that later starts would take for complete.
    WholeFileWriter writer(cacheFile);
    const fs::path& partial = writer.temporary();
    PicCache map;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw ConversionError("cannot write the picture cache " + utf8Of(partial));
        std::string line(cacheFormatLine);
        line += '\n';
        out << line;
        const auto add = [&](const fs::path& file, const std::string& name, const std::string* subfolder) {
            std::string key = toLowerText(name);
            line.clear();
            appendEscaped(line, key);
            line += '=';
            if (subfolder) {
                appendEscaped(line, *subfolder);
                line += static_cast<char>(fs::path::preferred_separator);
            }
            appendEscaped(line, name);
            line += '\n';
            out << line;
            map.insert_or_assign(std::move(key), utf8Of(file));
        };
        // Read in picture order (see picturePrecedes): of several pictures of one name, the last
        // one read is the one kept, and the file system's listing order has no say in it.
        if (fs::is_directory(imageFolder)) {
            std::vector<std::string> subfolders;
            for (const auto& [name, isFolder] : sortedEntries(imageFolder)) {
                if (isFolder)
                    subfolders.push_back(name);
                else
                    add(imageFolder / pathOfUtf8(name), name, nullptr);
            }
            for (const std::string& sub : subfolders)
                for (const auto& [name, isFolder] : sortedEntries(imageFolder / pathOfUtf8(sub)))
                    if (!isFolder) add(imageFolder / pathOfUtf8(sub) / pathOfUtf8(name), name, &sub);
        }
        out.close();
        if (!out) throw ConversionError("cannot write the picture cache " + utf8Of(partial));
    }
    writer.commit();
    return map;
}

PicCache loadPicCache(const fs::path& cacheFile, const fs::path& imageFolder, Logger& logger) {
    logger.log("Loading cache " + utf8Of(cacheFile));
    const std::string text = readBinaryFile(cacheFile);
    const std::string_view all(text);
    const size_t firstEnd = std::min(all.find('\n'), all.size());
    if (trimRight(all.substr(0, firstEnd), "\r") != cacheFormatLine) {
        logger.log("  " + utf8Of(cacheFile) + " was written by an older version; it is built again");
        return buildPicCache(imageFolder, cacheFile, logger);
    }
    PicCache map;
    map.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    std::string folder = utf8Of(imageFolder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    size_t lineNumber = 1;
    size_t outside = 0;
    std::string key;
    std::string path;
    for (size_t start = firstEnd + 1; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        ++lineNumber;
        const std::string_view line = trimRight(all.substr(start, end - start), " \r\n");
        start = end + 1;
        if (line.empty()) continue;
        const size_t sign = line.find('=');
        key.clear();
        path.assign(folder);
        const char* damage = nullptr;
        if (sign == std::string_view::npos)
            damage = " holds no \"=\"; skipped";
        else if (!appendUnescaped(key, line.substr(0, sign), false) ||
                 !appendUnescaped(path, line.substr(sign + 1), true))
            damage = " holds a broken %-escape; skipped";
        if (damage) {
            logger.warn("  " + utf8Of(cacheFile) + " line " + std::to_string(lineNumber) + damage);
            continue;
        }
        // Whatever the file says, a picture is only ever taken from inside its image folder.
        if (!staysInside(std::string_view(path).substr(folder.size()))) {
            ++outside;
            continue;
        }
        // Files written by earlier versions list pictures in the folder's listing order: of two
        // lines of one name, the one later in picture order wins, wherever it stands in the file.
        const auto [entry, added] = map.try_emplace(key, path);
        if (!added && !picturePrecedes(std::string_view(path).substr(folder.size()),
                                       std::string_view(entry->second).substr(folder.size())))
            entry->second = path;
    }
    if (outside)
        logger.warn("  " + utf8Of(cacheFile) + ": " + std::to_string(outside) +
                    (outside == 1 ? " entry names a file" : " entries name files") + " outside " +
                    utf8Of(imageFolder) + "; dropped");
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
            if (found != map.end()) return pathOfUtf8(found->second);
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
    const Image scaled = readImageScaled(picture, [&](int width, int height) {
        const int newWidth = static_cast<int>(static_cast<long long>(width) * 200 / height);
        if (newWidth <= 0) throw ConversionError("the picture " + utf8Of(picture) + " is too narrow to resize");
        return std::make_pair(newWidth, 200);
    });
    WholeFileWriter writer(picture);
    {
        const std::string bytes = encodePng(scaled);
        std::ofstream out(writer.temporary(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw ConversionError("cannot write the picture " + utf8Of(picture));
    }
    writer.commit();
}

} // namespace zub
