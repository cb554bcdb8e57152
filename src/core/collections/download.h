#pragma once

// Download on demand: a missing game archive of the DOS collection is fetched from the web mirror,
// or out of the collection's torrent with the external tool aria2c.

#include "dosconversion/conversionconf.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class Logger;

// Time limits of a web download: the connection must be made within connectTimeoutSeconds, and
// the transfer is abandoned when fewer than lowSpeedBytesPerSecond arrive for lowSpeedSeconds.
struct DownloadLimits {
    long connectTimeoutSeconds = 30;
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 60;
};

// Runs a program (args[0] is its path) without a shell, logs its output through
// Logger::logProcess and answers its exit status (minus the signal number when a signal ended it).
// Throws std::runtime_error when the program cannot be started.
int callProcess(const std::vector<std::string>& args, Logger& logger);

// Unpacks the torrent index and the torrent ("aria" folder of the tool folder) from the
// collection's "util.zip". Failures are logged, not thrown; the caller checks for the index.
void installAria2c(const std::filesystem::path& collectionDir, Logger& logger);

// Fetches an archive from the web mirror into archivePath, through "<archive>.part" that is renamed
// once complete. Answers true when the mirror answered 200 and the body was saved; false (logged)
// for any other status or an empty body. A transfer that fails (no connection, broken or stalled
// body, a file that cannot be written) deletes the ".part" file and throws ConversionError.
bool downloadZip(const std::string& archiveName, const std::filesystem::path& archivePath, Logger& logger,
                 const std::string& gameMirrorUrl = defaultGameMirrorUrl, const DownloadLimits& limits = {});

// Fetches an archive out of the collection's torrent with aria2c into the DOS games folder. Answers
// false when the torrent index is still missing after trying to install it, true otherwise
// (whatever the outcome of the download, which is only logged). Throws ConversionError when the
// index has no usable line for the archive or the name could lead outside the games folder.
bool downloadTorrent(const std::string& archiveName, const std::filesystem::path& archivePath,
                     const std::filesystem::path& collectionDir, Logger& logger);

// ---- Parts of the above, for their callers and tests -------------------------------------------

// Every byte except ASCII letters, digits, "_", ".", "-", "~" and "/" as "%XX" (upper case).
std::string percentEncode(std::string_view text);

// The mirror URL of an archive: the base, one "/" and the encoded name.
std::string mirrorUrl(std::string_view gameMirrorUrl, std::string_view archiveName);

// "4 mb" for 5,000,000, "512 b", "2 kb": the largest unit (up to "gb") whose value is at least 1;
// empty for 0.
std::string sizeText(std::uint64_t length);

// The body is written in chunks of one thousandth of its length, and at least 1 MiB.
std::uint64_t downloadChunkSize(std::uint64_t length);

// The progress line after `downloaded` bytes: "\r    [" + k blocks + (50 - k) dots + "]".
std::string progressBar(std::uint64_t downloaded, std::uint64_t length);
// The progress line of a body without a length: the bytes received so far.
std::string progressBytes(std::uint64_t downloaded);

// The collection's tool folder, the torrent tool folder and the games folder the torrent fills.
std::filesystem::path toolFolder(const std::filesystem::path& collectionDir);
std::filesystem::path torrentToolFolder(const std::filesystem::path& collectionDir);
std::filesystem::path torrentGamesFolder(const std::filesystem::path& collectionDir);

// The aria2c program to run: the tool folder's own, else the one found on the PATH.
std::optional<std::filesystem::path> findAria2c(const std::filesystem::path& collectionDir);

// The aria2c command line that fetches file `fileIndex` of the torrent as archiveName.
std::vector<std::string> aria2cArguments(const std::filesystem::path& program, const std::string& fileIndex,
                                         const std::string& archiveName, const std::filesystem::path& collectionDir);

} // namespace zub
