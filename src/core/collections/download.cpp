#include "collections/download.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/platform.h"
#include "base/textfile.h"
#include "base/ziparchive.h"
#include "base/zipdirectory.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr const char* aria2cProgramName = hostIsWindows ? "aria2c.exe" : "aria2c";

// A name that the torrent tool may write beside its working folder: one plain file name.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A name that, once encoded, stays below the mirror's folder: no "." or ".." part, no empty part.
bool staysBelowMirror(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    for (const std::string& part : split(name, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw ConversionError("cannot initialise libcurl");
    });
}

// The reason phrase for a status line that carries none (HTTP/2 answers have no reason).
std::string standardReason(long status) {
    switch (status) {
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

// "1048576 bytes (1 mb)": a size for the log, exact and readable.
std::string bytesText(std::uint64_t bytes) {
    std::string text = std::to_string(bytes) + " bytes";
    if (bytes >= 1024) text += " (" + sizeText(bytes) + ")";
    return text;
}

// One web download: the body goes through a buffer of one chunk into "<archive>.part". The
// transfer ends when the body outgrows the disk's free space or outlasts its time limit.
class Transfer {
public:
    using Clock = std::chrono::steady_clock;

    Transfer(CURL* curl, Logger& logger, const std::string& archiveName, const fs::path& archivePath,
             const DownloadLimits& limits)
        : curl_(curl), logger_(logger), archiveName_(archiveName), part_(fs::path(archivePath) += ".part"),
          limits_(limits), start_(Clock::now()) {
        setDeadline(std::nullopt);
    }

    ~Transfer() {
        if (file_) std::fclose(file_);
        if (committed_ || !created_) return;
        std::error_code ignored;
        fs::remove(part_, ignored);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        const size_t bytes = size * count;
        std::string_view line(data, bytes);
        // Each answer of a redirect chain starts with its status line; the last one counts.
        if (line.starts_with("HTTP/")) {
            const std::string_view status = trim(line, whiteSpace);
            const size_t codeStart = status.find(' ');
            const size_t reasonStart = codeStart == std::string_view::npos ? codeStart : status.find(' ', codeStart + 1);
            static_cast<Transfer*>(self)->reason_ =
                reasonStart == std::string_view::npos ? std::string() : std::string(trim(status.substr(reasonStart), whiteSpace));
        }
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        try {
            if (!transfer.started_ && !transfer.begin()) return 0;
            transfer.buffer_.append(data, bytes);
            while (transfer.buffer_.size() >= transfer.chunk_) transfer.writeChunk(transfer.chunk_);
        } catch (const std::exception& failure) {
            transfer.failure_ = failure.what();
            return 0;
        }
        return bytes;
    }

    // Called by libcurl about once a second and whenever data arrives.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& transfer = *static_cast<Transfer*>(self);
        if (Clock::now() <= transfer.deadline_) return 0;
        transfer.failure_ = formatText("%s took longer than its time limit of %s", transfer.archiveName_.c_str(),
                                       durationText(transfer.limitSeconds_).c_str());
        return 1;
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    std::string reason() const { return reason_.empty() ? standardReason(status()) : reason_; }
    bool started() const { return started_; }
    bool refusedStatus() const { return refusedStatus_; }
    const std::optional<std::string>& failure() const { return failure_; }

    // Writes what is left and closes the ".part" file.
    void finish() {
        if (!buffer_.empty()) writeChunk(buffer_.size());
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) throw ConversionError("cannot write " + utf8Of(part_));
    }

    // The file the body goes into.
    const fs::path& part() const { return part_; }

    // Puts the finished ".part" file at the archive path (in place of an empty archive), never in
    // place of a link.
    void commit(const fs::path& archivePath) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(archivePath, ec)))
            throw ConversionError("the download is not put at " + utf8Of(archivePath) +
                                  ": a link has that name; it is left as it is");
        fs::rename(part_, archivePath);
        committed_ = true;
    }

private:
    // The first bytes of the final answer: refuses any status but 200, else announces the body.
    bool begin() {
        started_ = true;
        if (status() != 200) {
            refusedStatus_ = true;
            return false;
        }
        curl_off_t contentLength = -1;
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
        if (contentLength >= 0) length_ = static_cast<std::uint64_t>(contentLength);
        freeSpace_ = limits_.freeSpace ? *limits_.freeSpace : fs::space(part_.parent_path()).available;
        if (length_ && *length_ > freeSpace_) throw ConversionError(tooLarge(bytesText(*length_)));
        chunk_ = downloadChunkSize(length_.value_or(0));
        setDeadline(length_);
        if (length_)
            logger_.log(formatText("  Downloading %s of size %s", archiveName_.c_str(), sizeText(*length_).c_str()));
        else
            logger_.log(formatText("  Downloading %s of unknown size", archiveName_.c_str()));
        openPart();
        return true;
    }

    // Creates the ".part" file anew, never writing through a link nor into a file that is already
    // there (left by another program, or by a run that was stopped): what has the name stays as it
    // is, and the body goes under the next free name ("<archive>.part-2", ...).
    void openPart() {
        const fs::path first = part_;
        for (int attempt = 1; attempt <= 100; ++attempt) {
            if (attempt > 1) part_ = fs::path(first) += pathOfUtf8("-" + std::to_string(attempt));
            file_ = openNewFile(part_);
            if (file_) {
                created_ = true;
                if (attempt > 1)
                    logger_.warn("  " + utf8Of(first) + " is in the way of the download and is left as it is; " +
                                 "downloading into " + utf8Of(part_.filename()));
                return;
            }
            if (errno != EEXIST) break;
        }
        throw ConversionError("cannot create " + utf8Of(part_) + ": " + std::strerror(errno));
    }

    // The reason to refuse a body of `needed` bytes.
    std::string tooLarge(const std::string& needed) const {
        return formatText("%s needs %s, but only %s are free on the disk of %s", archiveName_.c_str(), needed.c_str(),
                          bytesText(freeSpace_).c_str(), utf8Of(part_.parent_path()).c_str());
    }

    void setDeadline(std::optional<std::uint64_t> length) {
        limitSeconds_ = downloadTimeLimit(length, limits_);
        // Far beyond any real transfer, and within the clock's range.
        const std::uint64_t bounded = std::min<std::uint64_t>(limitSeconds_, 100ull * 365 * 24 * 3600);
        deadline_ = start_ + std::chrono::seconds(static_cast<std::int64_t>(bounded));
    }

    void writeChunk(size_t size) {
        if (downloaded_ + size > freeSpace_)
            throw ConversionError(tooLarge("at least " + bytesText(downloaded_ + size)));
        if (std::fwrite(buffer_.data(), 1, size, file_) != size)
            throw ConversionError("cannot write " + utf8Of(part_));
        buffer_.erase(0, size);
        downloaded_ += size;
        logger_.log(length_ ? progressBar(downloaded_, *length_) : progressBytes(downloaded_), LogLevel::Info, true);
    }

    CURL* curl_;
    Logger& logger_;
    const std::string& archiveName_;
    fs::path part_;
    const DownloadLimits& limits_;
    Clock::time_point start_;
    Clock::time_point deadline_;
    std::uint64_t limitSeconds_ = 0;
    std::uint64_t freeSpace_ = 0;
    FILE* file_ = nullptr;
    bool started_ = false;
    bool refusedStatus_ = false;
    bool committed_ = false;
    bool created_ = false; // the ".part" file is ours to remove
    std::string reason_;
    std::optional<std::uint64_t> length_;
    std::uint64_t chunk_ = 1048576;
    std::uint64_t downloaded_ = 0;
    std::string buffer_;
    std::optional<std::string> failure_;
};

// A failure before the mirror answered anything: its name, its address or its port cannot be
// reached, or it stays silent.
bool isUnreachable(CURLcode result) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

std::optional<fs::path> findInPath(const std::string& program) {
    const std::optional<std::string> path = environmentVariable("PATH");
    if (!path) return std::nullopt;
    // Only absolute folders: a relative one would name a program of whatever folder we run in.
    for (const std::string& folder : split(*path, hostIsWindows ? ';' : ':')) {
        if (folder.empty() || !pathOfUtf8(folder).is_absolute()) continue;
        const fs::path candidate = pathOfUtf8(folder) / pathOfUtf8(program);
        if (isRunnableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// Extracts an archive into a fresh folder beside `beside`; the folder is removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& beside) {
        std::random_device random;
        path_ = beside / pathOfUtf8(".zub-unpack-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Moves a file or folder onto `to`, replacing what is there (as "unzip -o" overwrites).
void moveReplacing(const fs::path& from, const fs::path& to) {
    if (fs::is_directory(from) && fs::is_directory(to)) {
        for (const auto& entry : fs::directory_iterator(from)) moveReplacing(entry.path(), to / entry.path().filename());
        return;
    }
    if (fs::exists(to) || fs::is_symlink(to)) fs::remove_all(to);
    fs::rename(from, to);
}

// Reads the "aria.zip" of the collection's util.zip and unpacks its "aria" folder into the torrent
// tool folder of the cache folder. Nothing is written into the collection.
void unpackTorrentTools(const fs::path& util, const fs::path& cacheDir, Logger& logger) {
    const fs::path utilZip = util / "util.zip";
    if (!fs::is_regular_file(utilZip)) {
        logger.error("  " + utf8Of(utilZip) + " not found; it holds the collection's torrent and its index");
        return;
    }
    const std::optional<std::string> ariaZip = ZipDirectory(utilZip).read("aria.zip");
    if (!ariaZip) {
        logger.error("  " + utf8Of(utilZip) + " holds no aria.zip");
        return;
    }
    fs::create_directories(cacheDir);
    ScratchFolder scratch(cacheDir);
    {
        std::ofstream out(scratch.path() / "aria.zip", std::ios::binary);
        out.write(ariaZip->data(), static_cast<std::streamsize>(ariaZip->size()));
        if (!out.flush()) throw ConversionError("cannot write " + utf8Of(scratch.path() / "aria.zip"));
    }
    extractZip(scratch.path() / "aria.zip", scratch.path() / "unpacked");
    if (!fs::is_directory(scratch.path() / "unpacked" / "aria")) {
        logger.error("  the aria.zip in " + utf8Of(utilZip) + " holds no aria folder");
        return;
    }
    const fs::path tools = torrentToolFolder(cacheDir);
    fs::create_directories(tools);
    moveReplacing(scratch.path() / "unpacked" / "aria", tools);
}

// Why a downloaded file is no usable ZIP archive; absent when it is one: its central directory
// must be readable, list at least one entry, and no entry may claim more bytes than the file holds.
std::optional<std::string> zipProblem(const fs::path& file) {
    try {
        const ZipDirectory zip(file);
        if (zip.entries().empty()) return std::string("the archive lists no files");
        const std::uint64_t size = fs::file_size(file);
        std::uint64_t packed = 0;
        for (const ZipEntryInfo& entry : zip.entries()) {
            if (entry.compressedSize > size - packed)
                return formatText("the entries claim more than the %s of the file (at %s)", bytesText(size).c_str(),
                                  entry.name.c_str());
            packed += entry.compressedSize;
        }
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
    return std::nullopt;
}

// The file index of the last index line that names the archive: the text before its first colon.
std::string torrentFileIndex(const fs::path& index, const std::string& archiveName) {
    std::vector<std::string> lines = readTextLines(index);
    for (std::string& line : lines) line = std::string(trimRight(line, "\r\n"));
    const std::vector<std::string> matching = lines_that_contain(archiveName, lines);
    if (matching.empty())
        throw ConversionError("the torrent index " + utf8Of(index) + " has no line for " + archiveName);
    const std::string& line = matching.back();
    const std::string fileIndex(trim(std::string_view(line).substr(0, line.find(':')), whiteSpace));
    if (fileIndex.empty() || fileIndex.size() > 9 ||
        !std::all_of(fileIndex.begin(), fileIndex.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ConversionError("the torrent index " + utf8Of(index) + " gives no file number for " + archiveName +
                              " in the line \"" + line + "\"");
    return fileIndex;
}

} // namespace

int callProcess(const std::vector<std::string>& args, Logger& logger) {
    ChildProcess child(args);
    logger.logProcess(child);
    return child.wait();
}

std::optional<std::string> downloadOnDemandRefusal(std::string_view collectionVersion) {
    // The other collections have no game archives to fetch and leave the setting unused.
    if (collectionVersion != ZUBWIN3X) return std::nullopt;
    return "Download on demand is only available for the " + ZUBDOS + " collection: its web mirror and torrent hold " +
           "no archives of " + std::string(collectionVersion) + ". Untick it and add the missing game archives to " +
           "the collection yourself";
}

fs::path toolFolder(const fs::path& collectionDir) { return collectionDir / "Zub" / "util"; }
fs::path torrentToolFolder(const fs::path& cacheDir) { return cacheDir / "aria"; }
fs::path torrentGamesFolder(const fs::path& collectionDir) { return collectionDir / "Zub" / "ZubDOS"; }

void installAria2c(const fs::path& collectionDir, const fs::path& cacheDir, Logger& logger) {
    const fs::path util = toolFolder(collectionDir);
    // Our own ZIP reader unpacks the tools into the cache folder, on every system: the collection's
    // unzip.exe is never run, and nothing is written into the collection.
    try {
        unpackTorrentTools(util, cacheDir, logger);
    } catch (const std::exception& failure) {
        logger.error(std::string("  Unpacking the torrent tools failed: ") + failure.what());
    }
}

std::optional<fs::path> findAria2c(const fs::path& cacheDir) {
    if (hostIsWindows) {
        const fs::path own = torrentToolFolder(cacheDir) / aria2cProgramName;
        std::error_code ec;
        if (fs::is_regular_file(own, ec)) return own;
        return std::nullopt;
    }
    // Programs that come with a collection are never run here: only the system's aria2c.
    return findInPath("aria2c");
}

std::vector<std::string> aria2cArguments(const fs::path& program, const std::string& fileIndex,
                                         const std::string& archiveName, const fs::path& collectionDir,
                                         const fs::path& cacheDir) {
    // The selected file goes to the parent of the working folder, that is the games folder.
    const std::string separator = hostIsWindows ? "\\" : "/";
    const fs::path tools = torrentToolFolder(cacheDir);
    return {utf8Of(program),
            "--select-file=" + fileIndex,
            "--index-out=" + fileIndex + "=.." + separator + archiveName,
            "--dir=" + utf8Of(torrentGamesFolder(collectionDir) / "DOWNLOAD"),
            "--file-allocation=none",
            "--allow-overwrite=true",
            "--seed-time=0",
            utf8Of(tools) + separator + "ZubDOS.torrent"};
}

bool downloadTorrent(const std::string& archiveName, const fs::path& archivePath, const fs::path& collectionDir,
                     const fs::path& cacheDir, Logger& logger) {
    if (!isPlainFileName(archiveName))
        throw ConversionError("refusing to fetch \"" + archiveName + "\" by torrent: not a plain file name");
    const fs::path tools = torrentToolFolder(cacheDir);
    const fs::path index = tools / "index.txt";
    if (!fs::exists(index)) {
        logger.warn("  Missing index.txt from ZubDOS util.zip, attempting extraction.");
        installAria2c(collectionDir, cacheDir, logger);
    }
    if (!fs::exists(index)) {
        logger.error("  Could not Install Torrent Tools!");
        return false;
    }
    const std::string fileIndex = torrentFileIndex(index, archiveName);

    const auto program = findAria2c(cacheDir);
    if (!program) {
        if (hostIsWindows)
            logger.error("  aria2c, the torrent download tool, was not found in " + utf8Of(tools));
        else
            logger.error("  aria2c, the torrent download tool, was not found on the PATH. Install it (Debian, "
                         "Ubuntu: sudo apt install aria2; Fedora: sudo dnf install aria2; macOS: brew install aria2)");
        return true;
    }

    const fs::path landing = torrentGamesFolder(collectionDir) / pathOfUtf8(archiveName);
    const bool landingExisted = fs::exists(landing);
    std::error_code emptyError;
    const bool landingWasEmpty = landingExisted && fs::file_size(landing, emptyError) == 0 && !emptyError;
    const fs::path workDir = torrentGamesFolder(collectionDir) / "DOWNLOAD";
    const bool created = fs::create_directory(workDir);
    if (!created)
        logger.warn("  " + utf8Of(workDir) + " already exists, will not remove when done.");
    struct RemoveWhenCreated {
        const fs::path& folder;
        bool created;
        ~RemoveWhenCreated() {
            std::error_code ignored;
            if (created) fs::remove_all(folder, ignored);
        }
    } workDirGuard{workDir, created};

    logger.log("  Downloading... " + archiveName);
    const int status = callProcess(aria2cArguments(*program, fileIndex, archiveName, collectionDir, cacheDir), logger);
    std::error_code sizeError;
    const auto size = fs::file_size(archivePath, sizeError);
    if (status == 0 && !sizeError && size > 0) {
        logger.log("  Download Succeeded!");
    } else {
        if (status == 9)
            logger.error("  Not enough disk Space!");
        else
            logger.log("  Download Had Issues!", LogLevel::Error);
        // A file the tool left unfinished is no archive; one that was there before stays, an empty
        // one (which counted as missing) as empty as it was.
        std::error_code ignored;
        if (status != 0 && !landingExisted) fs::remove(landing, ignored);
        if (status != 0 && landingWasEmpty) fs::resize_file(landing, 0, ignored);
    }
    return true;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '.' || byte == '-' || byte == '~' ||
                           byte == '/';
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string mirrorUrl(std::string_view gameMirrorUrl, std::string_view archiveName) {
    // The default base ends with a slash already; a second one would change the path on the server.
    std::string url(gameMirrorUrl);
    if (!url.ends_with('/')) url += '/';
    return url + percentEncode(archiveName);
}

std::string sizeText(std::uint64_t length) {
    static constexpr const char* units[] = {"b", "kb", "mb", "gb"};
    std::string text;
    std::uint64_t value = length;
    for (const char* unit : units) {
        if (value == 0) break;
        text = std::to_string(value) + " " + unit;
        value /= 1024;
    }
    return text;
}

std::uint64_t downloadChunkSize(std::uint64_t length) {
    return std::clamp<std::uint64_t>(length / 1000, 1048576, 4 * 1048576);
}

std::uint64_t downloadTimeLimit(std::optional<std::uint64_t> length, const DownloadLimits& limits) {
    if (!length) return static_cast<std::uint64_t>(std::max(limits.unsizedTimeSeconds, 0L));
    const auto rate = static_cast<std::uint64_t>(std::max(limits.expectedBytesPerSecond, 1L));
    return static_cast<std::uint64_t>(std::max(limits.baseTimeSeconds, 0L)) + *length / rate;
}

std::string durationText(std::uint64_t seconds) {
    std::vector<std::string> parts;
    if (seconds >= 3600) parts.push_back(std::to_string(seconds / 3600) + " h");
    if (seconds % 3600 >= 60) parts.push_back(std::to_string(seconds % 3600 / 60) + " min");
    if (seconds % 60 != 0 || parts.empty()) parts.push_back(std::to_string(seconds % 60) + " s");
    return join(parts, " ");
}

std::string progressBar(std::uint64_t downloaded, std::uint64_t length) {
    const std::uint64_t blocks = length == 0 ? 50 : std::min<std::uint64_t>(50 * downloaded / length, 50);
    std::string line = "\r    [";
    for (std::uint64_t i = 0; i < blocks; ++i) line += "\u2588";
    line += std::string(50 - blocks, '.');
    return line + "]";
}

std::string progressBytes(std::uint64_t downloaded) {
    return "\r    [" + std::to_string(downloaded) + " bytes received]";
}

bool downloadZip(const std::string& archiveName, const fs::path& archivePath, Logger& logger,
                 const std::string& gameMirrorUrl, const DownloadLimits& limits) {
    const fs::path fileName = archivePath.filename();
    if (!staysBelowMirror(archiveName) || fileName.empty() || fileName == "." || fileName == "..")
        throw ConversionError("refusing to download \"" + archiveName + "\" into " + utf8Of(archivePath));
    const std::string url = mirrorUrl(gameMirrorUrl, archiveName);

    ensureCurlInitialised();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw ConversionError("cannot start a web download");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "User-agent: Mozilla/5.0"), curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = "";

    Transfer transfer(curl.get(), logger, archiveName, archivePath, limits);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(c);
    const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.refusedStatus());
    if (answered && transfer.status() != 200) {
        logger.error(formatText("  error %ld while downloading from web %s: %s", transfer.status(),
                                utf8Of(archivePath).c_str(), transfer.reason().c_str()));
        return false;
    }
    if (result != CURLE_OK && !transfer.started() && transfer.status() == 0 && isUnreachable(result)) {
        // No answer at all: the torrent may still have the archive.
        const std::string reason = transfer.failure().value_or(*errorText ? errorText : curl_easy_strerror(result));
        logger.error(formatText("  the web mirror cannot be reached for %s: %s", url.c_str(), reason.c_str()));
        return false;
    }
    if (result != CURLE_OK) {
        const std::string reason = transfer.failure().value_or(*errorText ? errorText : curl_easy_strerror(result));
        logger.error(formatText("  downloading %s from the web mirror failed: %s", url.c_str(), reason.c_str()));
        throw ConversionError("downloading " + url + " failed: " + reason);
    }
    if (!transfer.started()) {
        logger.error(formatText("  the web mirror sent an empty file for %s", utf8Of(archivePath).c_str()));
        return false;
    }
    transfer.finish();
    if (const auto problem = zipProblem(transfer.part())) {
        logger.warn(formatText("  the web mirror sent no ZIP archive for %s: %s", utf8Of(archivePath).c_str(),
                               problem->c_str()));
        return false;
    }
    transfer.commit(archivePath);
    return true;
}

} // namespace zub
