/*
 * Keeps a text file of the paths a step works on, and undoes that step's work from it after a
 * stop. begin and beginRemoving replace the file with a header line, a step line and the path
 * lines; add appends more, and end deletes it. add and end do nothing until one of the first two
 * has set active_. recover parses the same lines back, checks them against the output folder again
 * and removes what they name, with removeInside doing the work for whole paths. Entries are kept
 * in order of creation, since removal runs through them backwards.
 */
#include "base/journal.h"

#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/platform.h"
#include "base/teststop.h"
#include "base/textfile.h"
#include "base/utf8path.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr std::string_view header = "zubconverter journal 2";
constexpr std::string_view stepTag = "step ";
constexpr std::string_view pathTag = "path ";
constexpr std::string_view folderTag = "folder ";

// Works on the text of the path alone, so the path need not exist and links are not followed:
// "/out/a/../b" becomes "/out/b". If the absolute form cannot be had, the path as given is
// normalised.
fs::path absoluteNormal(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    return absolute.lexically_normal();
}

// The path relative to the folder when it lies strictly inside it (lexically), else empty.
fs::path relativeInside(const fs::path& path, const fs::path& folder) {
    fs::path relative = absoluteNormal(path).lexically_relative(absoluteNormal(folder));
    // Between normalised paths, "." means the folder itself and a leading ".." means outside it;
    // an empty result means there is no relative form, as with different roots.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || *relative.begin() == ".")
        return {};
    for (const fs::path& part : relative)
        if (part == "..") return {};
    return relative;
}

} // namespace

std::string escapeLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the "< 0x20"
        // test; as unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        // "%" is escaped too, or a file name that really contains "%0A" would be read back as a
        // line break.
        if (byte == '%' || byte < 0x20 || byte == 0x7F) {
            appendPercentEscape(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapeLine(std::string_view line) { return percentDecoded(line); }

bool liesInsideFolder(const fs::path& path, const fs::path& folder) {
    const fs::path relative = relativeInside(path, folder);
    if (relative.empty()) return false;
    // The folders on the way may be links: where they really lead must still be inside.
    std::error_code ec;
    const fs::path realFolder = fs::weakly_canonical(absoluteNormal(folder), ec);
    if (ec) return false;
    // Resolves only the parent. With "/out/link" leading to "/home", "/out/link/x" passes the
    // textual check, but its parent resolves to "/home" and is refused. For a direct child the
    // parent is the folder itself, so equality must count as inside.
    const fs::path realParent = fs::weakly_canonical((absoluteNormal(folder) / relative).parent_path(), ec);
    if (ec) return false;
    return isSameOrInside(realParent, realFolder);
}

// file_ is built from the member outputDir_, because the parameter has been moved from by then.
// This relies on outputDir_ being declared before file_.
Journal::Journal(fs::path outputDir, std::string name, Keeping keeping)
    : outputDir_(std::move(outputDir)), file_(outputDir_ / pathOfUtf8(name)), keeping_(keeping) {}

// With append false the text replaces the file's content. Keeping::memory matches neither branch,
// so nothing reaches the disk.
void Journal::write(std::string_view text, bool append) const {
    if (keeping_ == Keeping::durable) {
        writeFileDurably(file_, text, append);
        passTestStopPoint("journal written");
    } else if (keeping_ == Keeping::written)
        writeFileUnsynced(file_, text, append);
}

std::string Journal::entryOf(const fs::path& path, Removal removal) const {
    const fs::path relative = relativeInside(path, outputDir_);
    if (relative.empty())
        throw ConversionError("refusing to create " + utf8Of(path) + ": it is not inside the output folder " +
                              utf8Of(outputDir_));
    // For the output folder "/out", "/out/game/a.bin" gives "path game/a.bin", and "/out/game" to
    // be removed when empty gives "folder game". Links are not checked here but when the path is
    // removed.
    return std::string(removal == Removal::whole ? pathTag : folderTag) + escapeLine(relative.generic_string()) + "\n";
}

void Journal::begin(const std::string& step, const std::vector<fs::path>& paths) {
    paths_.clear();
    std::string text = std::string(header) + "\n" + std::string(stepTag) + escapeLine(step) + "\n";
    for (const fs::path& path : paths) {
        // symlink_status does not follow links, so a link whose target is missing still counts as
        // existing and is left out.
        if (fs::exists(fs::symlink_status(path))) continue;
        text += entryOf(path);
        paths_.push_back(path);
    }
    // Written only after all entries are built: if entryOf throws, the file on disk is untouched
    // and active_ keeps its value.
    write(text, false);
    active_ = true;
}

// Differs from begin in having no existence test. Running the list again is harmless, as
// removeInside skips paths that are already gone.
void Journal::beginRemoving(const std::string& step, const std::vector<fs::path>& paths) {
    paths_.clear();
    std::string text = std::string(header) + "\n" + std::string(stepTag) + escapeLine(step) + "\n";
    for (const fs::path& path : paths) {
        text += entryOf(path);
        paths_.push_back(path);
    }
    write(text, false);
    active_ = true;
}

void Journal::add(const fs::path& path, Removal removal) { add({{path, removal}}); }

// List a folder before what goes into it, since recovery removes in reverse order.
void Journal::add(const std::vector<std::pair<fs::path, Removal>>& entries) {
    if (!active_) return;
    std::string text;
    std::vector<fs::path> added;
    for (const auto& [path, removal] : entries) {
        if (fs::exists(fs::symlink_status(path))) continue;
        text += entryOf(path, removal);
        added.push_back(path);
    }
    if (text.empty()) return;
    // The disk comes first: if the write throws, paths_ does not gain entries the file may lack.
    write(text, true);
    paths_.insert(paths_.end(), added.begin(), added.end());
}

void Journal::end() {
    if (!active_) return;
    if (keeping_ == Keeping::durable)
        removeFileDurably(file_);
    else if (keeping_ == Keeping::written)
        fs::remove(file_);
    paths_.clear();
    active_ = false;
}

// Looks at the disk whatever keeping_ says, and first drops the list in memory, so active() is
// false afterwards.
std::string Journal::recover(Logger& logger, Whose whose) {
    paths_.clear();
    active_ = false;
    const fs::file_status status = fs::symlink_status(file_);
    if (!fs::exists(status)) return {};
    if (!fs::is_regular_file(status)) {
        // Not a list of ours: a link is not read through, nothing is removed for it.
        logger.warn("  " + utf8Of(file_) + " is not a file a run of this program writes (" +
                    (fs::is_symlink(status) ? "a link" : "not a file") + "); nothing was removed for it");
        std::error_code ec;
        if (fs::is_symlink(status)) fs::remove(file_, ec);
        return "(unreadable step)";
    }
    std::vector<std::string> lines = readTextLines(file_);
    for (std::string& line : lines)
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (lines.empty() || lines.front() != header) {
        // Not a journal this version can read: nothing in it is trusted enough to be removed.
        std::string named;
        for (const std::string& line : lines) named += "\n    " + escapeLine(line);
        logger.warn("  " + utf8Of(file_) +
                    " was left by a stopped run of an older version and is not understood; nothing was removed. "
                    "Check the paths it names by hand:" + named);
        // The file goes although nothing it names was removed, so the next run does not stop at it
        // again; the warning above has already logged its lines.
        removeFileDurably(file_);
        return "(unreadable step)";
    }
    std::string step = "(unnamed step)";
    std::vector<fs::path> paths, folders;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with(stepTag)) step = unescapeLine(line.substr(stepTag.size()));
        const bool folder = line.starts_with(folderTag);
        if (!folder && !line.starts_with(pathTag)) continue;
        // Normalising after decoding brings hidden steps upwards to the front: "a/../../x" becomes
        // "../x", which the next test rejects.
        const fs::path relative =
            pathOfUtf8(unescapeLine(line.substr(folder ? folderTag.size() : pathTag.size()))).lexically_normal();
        // On Windows "C:x" and "/x" are not absolute, yet joining either to outputDir_ would drop
        // some or all of the folder, hence the two root tests.
        if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory() ||
            *relative.begin() == ".." || *relative.begin() == ".") {
            logger.warn("  " + utf8Of(file_) + " names " + escapeLine(utf8Of(relative)) +
                        ", which is not inside the output folder: not removed");
            continue;
        }
        (folder ? folders : paths).push_back(outputDir_ / relative);
    }
    const std::string who = whose == Whose::thisRun ? "run" : "stopped run";
    if (whose == Whose::thisRun)
        logger.log("  Removing what " + step + " had begun", LogLevel::Warning);
    else
        logger.log("An earlier run was stopped while converting " + step + "; removing what it left incomplete",
                   LogLevel::Warning);
    // Exactly the names listed: a name beside one of them is never taken for it.
    for (const fs::path& removed : removeInside(outputDir_, paths, logger))
        logger.warn("  removed " + utf8Of(removed) + ", left incomplete by the " + who);
    // The folders it made to fill go once what it put there is gone, and only then: anything else
    // in one was put there by somebody else since.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(*folder, ec);
        if (!fs::exists(status)) continue;
        // The status is that of the entry itself, so a link now standing in the folder's place is
        // not a directory and stays.
        if (!fs::is_directory(status) || !liesInsideFolder(*folder, outputDir_)) {
            logger.warn("  " + folder->string() + " is not the folder the " + who + " made: left as it is");
            continue;
        }
        // A folder that cannot be read is treated as not empty and kept.
        if (!fs::is_empty(*folder, ec) || ec) {
            logger.warn("  " + folder->string() + " was made by the " + who + ", but holds what it did not put " +
                        "there: left in place with that");
            continue;
        }
        // remove, unlike remove_all, fails on a folder with content, so a file that arrives after
        // the emptiness check is kept as well.
        if (fs::remove(*folder, ec) && !ec)
            logger.warn("  removed " + folder->string() + ", left empty by the " + who);
    }
    // The journal goes last. If this run is killed before here, the next one finds the same list
    // and carries on.
    removeFileDurably(file_);
    return step;
}

std::vector<fs::path> removeInside(const fs::path& outputDir, const std::vector<fs::path>& paths, Logger& logger) {
    std::vector<fs::path> removed;
    // Later paths may lie inside earlier ones: remove them first.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(*path, ec))) continue;
        if (!liesInsideFolder(*path, outputDir)) {
            logger.warn("  " + path->string() + " is outside the output folder, not removed");
            continue;
        }
        // Handles a file, a whole folder tree or a link, of which only the link itself goes. A
        // failure is logged and the loop moves on; that path is not in the answer, though part of
        // it may be gone.
        fs::remove_all(*path, ec);
        if (ec) {
            logger.warn("  could not remove the incomplete " + path->string() + ": " + ec.message());
            continue;
        }
        removed.push_back(*path);
    }
    return removed;
}

} // namespace zub
