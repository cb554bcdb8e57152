/*
 * Turns a name written with any letter case and either separator into the path that exists on
 * disk. A name or path is cut into pieces, and resolvePieces walks them from a start folder,
 * asking findEntry at each step which entry carries the piece. Once a step finds nothing, the disk
 * is no longer consulted and the remaining pieces are joined as text. No state is kept between
 * calls, so each lookup sees the folders as they are then.
 */
#include "base/nameresolver.h"

#include "base/logger.h"
#include "base/utf8path.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace zub {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Empty pieces are dropped: "\GAME\\a/b" gives GAME, a, b, so a leading separator never makes the
// name absolute.
std::vector<std::string> splitPieces(std::string_view name) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has no specified content, so it is emptied before the next
            // piece.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

// One step: `folder / piece` as it is on disk, or nothing when no entry matches.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& piece, Logger* logger) {
    std::error_code ec;
    // The link itself is looked at, so a dangling link still counts as an exact match.
    fs::path exact = folder / pathOfUtf8(piece);
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    std::vector<std::string> matches;
    // A folder that cannot be listed sets ec and ends the loop, which then counts as no match.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = utf8Of(it->path().filename());
        if (sameNameIgnoringCase(entry, piece)) matches.push_back(std::move(entry));
    }
    if (matches.empty()) return std::nullopt;
    // Directory order is unspecified; sorting makes the choice repeatable. With "Readme" and
    // "README" on disk, "readme" gives "README", as 'E' sorts before 'e'.
    std::sort(matches.begin(), matches.end());
    if (matches.size() > 1 && logger)
        logger->warn("  " + std::to_string(matches.size()) + " entries of " + utf8Of(folder) +
                     " are named " + piece + " ignoring letter case; using " + matches.front());
    return folder / pathOfUtf8(matches.front());
}

fs::path resolvePieces(fs::path result, const std::vector<std::string>& pieces, Logger* logger) {
    bool found = true;
    for (const std::string& piece : pieces) {
        if (piece == ".") continue;
        if (piece == "..") {
            // At a bare root or an empty path there is nothing to strip, and after a miss the text
            // must stay as written, so ".." is appended instead.
            if (found && result.has_relative_path()) {
                result = result.parent_path();
            } else {
                result /= pathOfUtf8(piece);
            }
            continue;
        }
        if (found) {
            if (auto entry = findEntry(result, piece, logger)) {
                result = *entry;
                continue;
            }
            found = false;
        }
        result /= pathOfUtf8(piece);
    }
    return result;
}

} // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

fs::path resolveName(const fs::path& base, std::string_view name, Logger* logger) {
    return resolvePieces(base, splitPieces(name), logger);
}

fs::path resolvePath(const fs::path& base, const fs::path& path, Logger* logger) {
    auto b = base.begin(), p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty() && std::next(b) == base.end()) break; // a trailing separator
        if (p == path.end() || *b != *p) {
            // The path left base, so everything below its own root is matched; a relative path has
            // an empty root and starts at the current folder.
            std::vector<std::string> pieces;
            for (const auto& piece : path.relative_path()) pieces.push_back(utf8Of(piece));
            return resolvePieces(path.root_path(), pieces, logger);
        }
    }
    std::vector<std::string> pieces;
    for (; p != path.end(); ++p)
        if (!p->empty()) pieces.push_back(p->string());
    return resolvePieces(base, pieces, logger);
}

fs::path resolveEntry(const fs::path& folder, std::string_view name, Logger* logger) {
    std::string piece(name);
    if (auto entry = findEntry(folder, piece, logger)) return *entry;
    return folder / pathOfUtf8(piece);
}

} // namespace zub
