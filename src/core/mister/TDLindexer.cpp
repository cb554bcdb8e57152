/*
 * Gives the zips of a finished run 8.3 names, writes the launcher's two binary indexes and lays
 * out the tree it reads. index() drives the work: for a file that dosName() can name, it appends
 * to parallel lists of source, DOS name and title, so that position i means the same game in both
 * indexes, the name list and the copy loop. The index builders return byte strings and leave the
 * writing to index(). The indexes have to be in the distribution folder before that folder is
 * copied, because the copy is what carries them into the output.
 */
#include "mister/TDLindexer.h"

#include "base/logger.h"
#include "base/platform.h"
#include "base/teststop.h"
#include "base/textfile.h"
#include "base/utf8path.h"
#include "base/ziparchive.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace zub::TDLindexer {

namespace {

// These two must equal what dosName() gives for the extra zips. The pre-extraction loop compares
// against them to unpack the zip itself instead of looking for a folder in "games-data".
const std::string manualZipDosName = "(MANUALL.ZIP";
const std::string utilitiesZipDosName = "(UTILITI.ZIP";

// Low byte first, so 300 (0x012c) becomes 2c 01. Bits above the sixteenth are dropped; the
// maxFiles check in index() keeps counts and numbers within range.
void putU16(std::string& out, std::size_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void putU32(std::string& out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// The stream is tested once, after close(), which also catches a failed open, a short write and a
// failed final flush. Binary mode keeps 0x0a bytes of the indexes from being expanded on Windows.
void writeBinary(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
}

// One UTF-8 sequence at text[pos]: its code point and length, or absent for a byte that does not
// start a valid sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeUtf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length;
    char32_t cp;
    // The range starts at 0xc2 because 0xc0 and 0xc1 could only start overlong two-byte forms; the
    // overlong test below therefore needs just the lengths 3 and 4.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        cp = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        cp = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xc0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(pos + i) & 0x3f);
    }
    // Well-formed bit patterns can still be invalid: e0 80 80 decodes to 0 (overlong), ed a0 80 to
    // the surrogate 0xd800, and f4 90 80 80 to 0x110000, past the last code point.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    return std::make_pair(cp, length);
}

std::string escapeCodePoint(char32_t cp) {
    char buffer[16];
    if (cp < 0x100)
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(cp));
    else if (cp < 0x10000)
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
    else
        std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(cp));
    return buffer;
}

std::string asciiUpper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// Running MD5 state. block() folds exactly 64 bytes into it, so the blocks must come in order and
// padding is left to md5().
struct Md5 {
    std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    static std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

    void block(const unsigned char* p) {
        static constexpr std::uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static constexpr unsigned S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        std::uint32_t m[16];
        // Words are put together low byte first, whatever the host's byte order or the alignment
        // of p. Each byte is widened before its shift so that the top one cannot reach a sign bit.
        for (int i = 0; i < 16; ++i)
            m[i] = static_cast<std::uint32_t>(p[4 * i]) | static_cast<std::uint32_t>(p[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(p[4 * i + 2]) << 16 | static_cast<std::uint32_t>(p[4 * i + 3]) << 24;
        std::uint32_t A = a, B = b, C = c, D = d;
        for (unsigned i = 0; i < 64; ++i) {
            std::uint32_t f;
            unsigned g;
            // Four groups of sixteen steps, each with its own mixing function and its own order of
            // message words. Step 17, for example, reads word (5 * 17 + 1) % 16 = 6.
            if (i < 16) {
                f = (B & C) | (~B & D);
                g = i;
            } else if (i < 32) {
                f = (D & B) | (~D & C);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = B ^ C ^ D;
                g = (3 * i + 5) % 16;
            } else {
                f = C ^ (B | ~D);
                g = (7 * i) % 16;
            }
            const std::uint32_t next = B + rotl(A + f + K[i] + m[g], S[i]);
            A = D;
            D = C;
            C = B;
            B = next;
        }
        a += A;
        b += B;
        c += C;
        d += D;
    }
};

} // namespace

std::array<std::uint8_t, 16> md5(std::string_view data) {
    Md5 state;
    std::string tail(data.substr(data.size() - data.size() % 64));
    for (std::size_t pos = 0; pos + 64 <= data.size(); pos += 64)
        state.block(reinterpret_cast<const unsigned char*>(data.data() + pos));
    // The padding is a 0x80 byte, zeros up to 56 modulo 64, then the length in bits as eight
    // bytes, low byte first. With 55 bytes left over the tail is one block of 64; with 60 the
    // marker passes position 56, so zeros run on to 120 and the tail becomes two blocks.
    tail.push_back(static_cast<char>(0x80));
    while (tail.size() % 64 != 56) tail.push_back('\0');
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int shift = 0; shift < 64; shift += 8) tail.push_back(static_cast<char>((bits >> shift) & 0xff));
    for (std::size_t pos = 0; pos < tail.size(); pos += 64)
        state.block(reinterpret_cast<const unsigned char*>(tail.data() + pos));
    std::array<std::uint8_t, 16> digest{};
    const std::uint32_t words[4] = {state.a, state.b, state.c, state.d};
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>((words[i / 4] >> (8 * (i % 4))) & 0xff);
    return digest;
}

// Recursion appends the lists of the sub-folders. The order is whatever the file system reports,
// which is why index() sorts the result.
std::vector<fs::path> scantree_files(const fs::path& folder) {
    std::vector<fs::path> result;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // A link to a folder is not a folder here: is_directory of the link itself, not its target.
        if (entry.is_directory() && !entry.is_symlink()) {
            std::vector<fs::path> below = scantree_files(entry.path());
            result.insert(result.end(), below.begin(), below.end());
        } else {
            result.push_back(entry.path());
        }
    }
    return result;
}

// "Café.v2.zip" in UTF-8 gives "Caf\xe9.v2". The result is plain ASCII and can be longer than the
// file name, so its length is checked afterwards, in index().
std::string title(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
    std::string result;
    for (std::size_t pos = 0; pos < name.size();) {
        const auto byte = static_cast<unsigned char>(name[pos]);
        if (byte < 0x80) {
            result.push_back(name[pos]);
            ++pos;
        } else if (const auto decoded = decodeUtf8(name, pos)) {
            result += escapeCodePoint(decoded->first);
            pos += decoded->second;
        } else {
            result += escapeCodePoint(byte);
            ++pos;
        }
    }
    return result;
}

std::optional<std::string> dosName(std::string_view fileName, const std::map<std::string, std::string>& nameMap) {
    std::string base(fileName);
    // Removes each ".zip" in the name, not just the last, and matches lower case only. What
    // remains is the key looked up in nameMap.
    for (std::size_t pos; (pos = base.find(".zip")) != std::string::npos;) base.erase(pos, 4);
    if (base.starts_with("(")) {
        // The bracket counts towards the eight characters, and blanks and punctuation are skipped:
        // "(Utilities).zip" becomes "(UTILITI.ZIP".
        std::string name = "(";
        for (char c : base)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name.push_back(c);
        return asciiUpper(name.substr(0, 8)) + ".ZIP";
    }
    const auto found = nameMap.find(base);
    if (found == nameMap.end()) return std::nullopt;
    return asciiUpper(found->second) + ".ZIP";
}

// A two-byte count, then 14 bytes per name: its number and a field of 12 bytes filled with zeros.
// Two names give 30 bytes. A full 8.3 name fills the field and leaves no terminating zero.
std::string filesIndex(const std::vector<std::string>& dosNames) {
    std::string out;
    putU16(out, dosNames.size());
    for (std::size_t i = 0; i < dosNames.size(); ++i) {
        putU16(out, i);
        std::string field = dosNames[i].substr(0, 12);
        field.resize(12, '\0');
        out += field;
    }
    return out;
}

std::string titlesIndex(const std::vector<std::string>& titles) {
    std::string out;
    putU16(out, titles.size());
    // The first record follows the count and the table of four-byte offsets, so with two titles it
    // starts at 2 + 8 = 10.
    std::size_t offset = 2 + 4 * titles.size();
    for (const std::string& text : titles) {
        putU32(out, offset);
        // 19 is the fixed part of a record: two bytes of number, sixteen of digest, one of length.
        // After a first title of five bytes the second record starts at 10 + 24 = 34. The length
        // must be limited here just as in the loop below, or the offsets drift.
        offset += 19 + std::min(text.size(), maxTitleLength);
    }
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string_view text = std::string_view(titles[i]).substr(0, maxTitleLength);
        putU16(out, i);
        for (std::uint8_t byte : md5(text)) out.push_back(static_cast<char>(byte));
        out.push_back(static_cast<char>(text.size()));
        out += text;
    }
    return out;
}

std::string nameMapping(const std::vector<std::string>& dosNames, const std::vector<std::string>& titles) {
    std::string out;
    for (std::size_t i = 0; i < dosNames.size() && i < titles.size(); ++i)
        out += dosNames[i] + " ;" + titles[i] + "\r\n";
    return out;
}

void index(const fs::path& outputDir, const fs::path& misterData, const fs::path& unpackDir,
           const std::map<std::string, std::string>& nameMap, bool isDebug, bool preExtractGames, Logger& logger) {
    const fs::path source = outputDir / "games";
    const fs::path distro = unpackDir / "distro";
    const fs::path destination = outputDir / "tdlprocessed";
    const fs::path gamesData = outputDir / "games-data";

    // The archive is unpacked into the parent, so it has to bring the "distro" folder itself. An
    // existing folder is used as it stands.
    if (!fs::exists(distro)) {
        logger.log("  unzipping distro.zip");
        fs::create_directories(unpackDir);
        extractZip(misterData / "distro.zip", unpackDir);
    }

    std::vector<fs::path> found = scantree_files(source);
    if (isDebug) logger.log("  Indexing " + std::to_string(found.size()) + " files");
    // The limit applies to the files found, including those the name map later rejects. Neither an
    // index nor the output tree has been written at this point.
    if (found.size() > maxFiles) {
        logger.log("  Fatal: Current design of DOS TDL does not support more than 32767 files.", LogLevel::Error);
        return;
    }
    if (found.size() > maxCachedFiles) {
        logger.log("  Warning: This many files may cause the DOS TDL to operate slower than normal\n"
                   "  due to the titles index not being able to be cached in memory.  TDL will still\n"
                   "  run, but might require a very fast I/O device for acceptable speed.",
                   LogLevel::Warning);
    }

    // Case-blind order of the file names; UTF-8 byte order is code point order.
    std::vector<std::pair<std::string, fs::path>> sorted;
    sorted.reserve(found.size());
    for (const fs::path& file : found) sorted.emplace_back(toLowerText(utf8Of(file.filename())), file);
    // A stable sort keeps files of equal name from different sub-folders in the order they were
    // listed.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });

    logger.log("  Converting to DOS-friendly 8.3 filenames");
    std::vector<fs::path> sources;
    std::vector<std::string> dosNames;
    std::vector<std::string> titles;
    // DOS name to file name, in index order; a repeated DOS name keeps its first place.
    std::vector<std::pair<std::string, std::string>> dosToFile;
    for (const auto& [key, file] : sorted) {
        const std::string fileName = utf8Of(file.filename());
        const std::optional<std::string> name = dosName(fileName, nameMap);
        // A file without a short name is logged and left out of the lists, so the code after this
        // loop works from the lists and not from `found`.
        if (!name) {
            logger.log("    Unknown game " + fileName + " no corresponding shortname found", LogLevel::Error);
            continue;
        }
        std::string text = title(fileName);
        // Cut before it is stored, so that the name list shows the same title as the index.
        if (text.size() > maxTitleLength) {
            logger.warn("    title of " + fileName + " cut to " + std::to_string(maxTitleLength) + " bytes");
            text.resize(maxTitleLength);
        }
        sources.push_back(file);
        dosNames.push_back(*name);
        titles.push_back(std::move(text));
        // A later file with the same DOS name takes over the entry. The copy loop below overwrites
        // the earlier zip in the same way, so the entry names the file whose zip ends up in
        // "files".
        const auto same = std::find_if(dosToFile.begin(), dosToFile.end(),
                                       [&](const auto& entry) { return entry.first == *name; });
        if (same == dosToFile.end())
            dosToFile.emplace_back(*name, fileName);
        else
            same->second = fileName;
    }

    logger.log("  Generating files index...");
    writeBinary(distro / "FILES.IDX", filesIndex(dosNames));
    logger.log("  Generating titles index...");
    writeBinary(distro / "TITLES.IDX", titlesIndex(titles));
    // Replaced whole: a link of that name is replaced, never written through.
    writeFileWhole(outputDir / "name_mapping.txt", nameMapping(dosNames, titles), "the TDL name list");

    if (fs::exists(destination / "files")) {
        const std::string message = "  Output directory " + utf8Of(destination) +
                                    " already exists.\nPlease specify a non-existent directory for the destination.";
        logger.log(message);
        throw TdlOutputExists(message);
    }

    logger.log("  Copying games zip from " + utf8Of(source) + " to " + utf8Of(destination) +
               ", this might take a while...");
    // create_directory() returns false, without an error, when the folder is already there; that
    // is turned into a failure so that the tree is not laid over an older one.
    if (!fs::create_directory(destination))
        throw fs::filesystem_error("cannot copy the TDL files", distro, destination,
                                   std::make_error_code(std::errc::file_exists));
    fs::copy(distro, destination, fs::copy_options::recursive);
    const fs::path files = destination / "files";
    fs::create_directories(files);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (isDebug) logger.log("    " + dosNames[i]);
        fs::copy_file(sources[i], files / pathOfUtf8(dosNames[i]), fs::copy_options::overwrite_existing);
        passTestStopPoint("game indexed");
    }

    logger.log("  All games indexed");
    fs::create_directories(destination / "games");

    if (!preExtractGames) return;
    for (const auto& [name, fileName] : dosToFile) {
        const std::string folderName = name.substr(0, name.size() - 4);
        const fs::path target = destination / "games" / pathOfUtf8(folderName);
        if (name == manualZipDosName || name == utilitiesZipDosName) {
            fs::create_directories(target);
            extractZip(files / pathOfUtf8(name), target);
            continue;
        }
        // The unpacked folder bears the base name of the zip. stem() drops just the last
        // extension, so "Game v1.2.zip" leads to "Game v1.2".
        const fs::path unpacked = gamesData / pathOfUtf8(fileName).stem();
        if (fs::exists(unpacked))
            fs::rename(unpacked, target);
        else
            logger.log("  Pre-extracted game data no found for " + name + " / " + fileName, LogLevel::Error);
    }
    // Folders that no entry claimed, such as those of games without a short name, are deleted here
    // as well.
    fs::remove_all(gamesData);
}

} // namespace zub::TDLindexer
