#pragma once

// Download on demand: a missing game archive of the DOS collection is fetched from the web mirror,
// or out of the collection's torrent with the external tool aria2c.

#include "targets/conversionconf.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class Logger;

// Limits of a web download. The connection must be made within connectTimeoutSeconds, and the
// transfer is abandoned when fewer than lowSpeedBytesPerSecond arrive for lowSpeedSeconds. The whole
// transfer may take baseTimeSeconds plus the time its announced length takes at
// expectedBytesPerSecond, or unsizedTimeSeconds when the mirror announces no length. The body must
// fit into the free space of the archive's disk; freeSpace replaces that figure when set.
struct DownloadLimits {
    long connectTimeoutSeconds = 30;
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 60;
    long baseTimeSeconds = 600;
    long expectedBytesPerSecond = 65536;
    long unsizedTimeSeconds = 6 * 3600;
    std::optional<std::uint64_t> freeSpace;
};

// Runs a program (args[0] is its path) without a shell, logs its output through
// Logger::logProcess and answers its exit status (minus the signal number when a signal ended it).
// Throws ConversionError when the program cannot be started.
int callProcess(const std::vector<std::string>& args, Logger& logger);

// Unpacks the torrent index and the torrent (the "aria" folder of the "aria.zip" inside the
// collection's "util.zip") into the torrent tool folder of the program's cache folder. The
// collection is only read. Failures are logged, not thrown; the caller checks for the index.
void installAria2c(const std::filesystem::path& collectionDir, const std::filesystem::path& cacheDir,
                   Logger& logger);

// Fetches an archive from the web mirror into archivePath, through "<archive>.part" that is renamed
// once complete. Answers true when the mirror answered 200 and the body, a readable ZIP archive, was
// saved; false (logged) for any other status, an empty body or a body that is no ZIP archive (the
// ".part" file is deleted). A transfer that fails (broken or stalled body, a body
// larger than the disk's free space, one that outlasts its time limit, a file that cannot be
// written) deletes the ".part" file and throws ConversionError; a mirror that cannot be reached at
// all (its name unknown, the connection refused, no answer within the limits) answers false
// (logged), so that the torrent is tried next.
bool downloadZip(const std::string& archiveName, const std::filesystem::path& archivePath, Logger& logger,
                 const std::string& gameMirrorUrl = defaultGameMirrorUrl, const DownloadLimits& limits = {});

// Fetches an archive out of the collection's torrent with aria2c into the DOS games folder; the
// torrent and its index are those unpacked into the cache folder. Answers false when the torrent
// index is still missing after trying to install it, true otherwise (whatever the outcome of the
// download, which is only logged). Throws ConversionError when the index has no usable line for the
// archive or the name could lead outside the games folder.
bool downloadTorrent(const std::string& archiveName, const std::filesystem::path& archivePath,
                     const std::filesystem::path& collectionDir, const std::filesystem::path& cacheDir,
                     Logger& logger);

// The mirror, the torrent and the games folder the torrent fills are the DOS collection's: for the
// Windows 3.x collection, whose archives they do not hold, the reason download on demand cannot be
// used; absent for every other collection (only the DOS-like ones have archives to fetch).
std::optional<std::string> downloadOnDemandRefusal(std::string_view collectionVersion);

// ---- Parts of the above, for their callers and tests -------------------------------------------

// Every byte except ASCII letters, digits, "_", ".", "-", "~" and "/" as "%XX" (upper case).
std::string percentEncode(std::string_view text);

// The mirror URL of an archive: the base, one "/" and the encoded name.
std::string mirrorUrl(std::string_view gameMirrorUrl, std::string_view archiveName);

// "4 mb" for 5,000,000, "512 b", "2 kb": the largest unit (up to "gb") whose value is at least 1;
// empty for 0.
std::string sizeText(std::uint64_t length);

// The body is written in chunks of one thousandth of its length, at least 1 MiB and at most 4 MiB
// (so at most about 4 MiB are held in memory whatever length a mirror announces).
std::uint64_t downloadChunkSize(std::uint64_t length);

// The time a transfer may take, in seconds: limits.baseTimeSeconds plus the announced length at
// limits.expectedBytesPerSecond, or limits.unsizedTimeSeconds without a length.
std::uint64_t downloadTimeLimit(std::optional<std::uint64_t> length, const DownloadLimits& limits);

// "2 h 5 min 3 s", "10 min", "0 s": a number of seconds for the log.
std::string durationText(std::uint64_t seconds);

// The progress line after `downloaded` bytes: "\r    [" + k blocks + (50 - k) dots + "]".
std::string progressBar(std::uint64_t downloaded, std::uint64_t length);
// The progress line of a body without a length: the bytes received so far.
std::string progressBytes(std::uint64_t downloaded);

// The collection's tool folder (holding "util.zip"), the torrent tool folder in the program's
// cache folder, and the games folder the torrent fills.
std::filesystem::path toolFolder(const std::filesystem::path& collectionDir);
std::filesystem::path torrentToolFolder(const std::filesystem::path& cacheDir);
std::filesystem::path torrentGamesFolder(const std::filesystem::path& collectionDir);

// The aria2c program to run. On Windows the "aria2c.exe" of the torrent tool folder (unpacked from
// the collection); elsewhere only the "aria2c" found on the PATH, never a program of the collection.
std::optional<std::filesystem::path> findAria2c(const std::filesystem::path& cacheDir);

// The aria2c command line that fetches file `fileIndex` of the torrent as archiveName.
std::vector<std::string> aria2cArguments(const std::filesystem::path& program, const std::string& fileIndex,
                                         const std::string& archiveName, const std::filesystem::path& collectionDir,
                                         const std::filesystem::path& cacheDir);

} // namespace zub
