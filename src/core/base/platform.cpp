/*
 * Supplies the host-independent half of the platform layer and leans on platformdetail for the
 * steps that need the system. Locating the program folder starts from the executable's folder and
 * tests candidates for a data folder. The two file writers share one routine and differ in a
 * single flag. Lower-casing decodes UTF-8 to code points, has the host map each one, and encodes
 * the result again.
 */
#include "base/platform.h"

#include "base/platformdetail.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace zub {

// The first hit wins: for /usr/bin it tries /usr/bin/data, then /usr/share/zubconverter/data.
// Lookup errors go to ec and count as "not there", so nothing is thrown for an unreadable folder.
std::filesystem::path shippedDataFolder(const std::filesystem::path& executableFolder) {
    // "<prefix>/bin/" names the same folder as "<prefix>/bin".
    const std::filesystem::path folder =
        executableFolder.has_filename() ? executableFolder : executableFolder.parent_path();
    std::error_code ec;
    if (std::filesystem::is_directory(folder / "data", ec)) return folder;
    // An installed copy: <prefix>/bin/<program> reads <prefix>/share/zubconverter. The prefix is
    // found from the executable, never fixed at build time, so a package unpacked under any root
    // finds its own files.
    const std::filesystem::path installed =
        (folder / ".." / "share" / "zubconverter").lexically_normal();
    if (folder.filename() == "bin" && std::filesystem::is_directory(installed / "data", ec)) return installed;
    return folder;
}

std::filesystem::path programFolder(const char* argv0) { return shippedDataFolder(executableFolder(argv0)); }

void writeFileDurably(const std::filesystem::path& file, std::string_view text, bool append) {
    platformdetail::writeFileSyncing(file, text, append, true);
}

void writeFileUnsynced(const std::filesystem::path& file, std::string_view text, bool append) {
    platformdetail::writeFileSyncing(file, text, append, false);
}

// The nanoseconds of the stamp stay 0, so the file gets a whole second.
void setModificationTime(const std::filesystem::path& file, long long posixSeconds) {
    FileStamp stamp;
    stamp.seconds = posixSeconds;
    setModificationTime(file, stamp); // failures are ignored
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so it must be released with free, not
    // delete.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

namespace {

// Decodes one UTF-8 sequence at text[i]; answers the code point and its length, or length 0.
std::pair<char32_t, size_t> decodeUtf8(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    // The high bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two bytes.
    // A continuation byte such as 0x89 fits no pattern and gives 0.
    size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return {0, 0};
    char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        // Each further byte adds six bits: C3 89 gives 3 << 6 | 9 = 0xC9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return {cp, length};
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string toLowerText(std::string_view text) {
    std::string result;
    // Only an estimate, since a lower-case letter may take a different number of bytes than its
    // capital.
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            result += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            ++i;
            continue;
        }
        const auto [cp, length] = decodeUtf8(text, i);
        if (length == 0) {
            // Just one byte is copied and skipped, so a valid sequence right after a stray byte is
            // still recognised.
            result += text[i++];
            continue;
        }
        appendUtf8(result, platformdetail::lowerCaseOf(cp));
        i += length;
    }
    return result;
}

} // namespace zub
