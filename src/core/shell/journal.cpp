/*
 * Keeps a crash record for a step that creates files: the paths are written to disk before they
 * are created, and the file is deleted when the step ends. If the file is still there at the next
 * start, recover reads the step name from its first line and the paths from the rest, and hands
 * them to removeInside. Recover has to run before begin, because both use the same file.
 */
#include "shell/journal.h"

#include "shell/logger.h"
#include "shell/platform.h"
#include "shell/textfile.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

// Compares path text without touching the disk. The folder itself gives "." and is refused, as is
// out/../x, which normalizes to x and gives "..".
bool insideFolder(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

} // namespace

Journal::Journal(fs::path outputDir, std::string name) : outputDir_(std::move(outputDir)), file_(outputDir_ / name) {}

void Journal::begin(const std::string& step, const std::vector<fs::path>& paths) {
    paths_.clear();
    std::string text = step + "\n";
    for (const fs::path& path : paths) {
        // Whatever exists beforehand is not the step's, and listing it would let recover delete
        // it. symlink_status makes a dangling link count as existing too.
        if (fs::exists(fs::symlink_status(path))) continue;
        paths_.push_back(path);
        text += path.string() + "\n";
    }
    writeFileDurably(file_, text);
    active_ = true;
}

void Journal::add(const fs::path& path) {
    if (!active_ || fs::exists(fs::symlink_status(path))) return;
    paths_.push_back(path);
    writeFileDurably(file_, path.string() + "\n", true);
}

void Journal::end() {
    // Without a begin in this run, a journal left by an earlier one stays on disk for recover.
    if (!active_) return;
    removeFileDurably(file_);
    paths_.clear();
    active_ = false;
}

std::string Journal::recover(Logger& logger) {
    if (!fs::exists(fs::symlink_status(file_))) return {};
    std::vector<std::string> lines = readTextLines(file_);
    for (std::string& line : lines)
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::string step = lines.empty() ? std::string("(unnamed step)") : lines.front();
    logger.log("An earlier run was stopped while converting " + step + "; removing what it left incomplete",
               Logger::WARNING);
    std::vector<fs::path> paths;
    for (size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) paths.emplace_back(lines[i]);
    // An archive being written when the run was killed also leaves the ZIP library's temporary
    // file beside it: the archive's name, a dot and six random characters.
    std::vector<fs::path> temporaries;
    for (const fs::path& path : paths) {
        std::error_code ec;
        const std::string prefix = path.filename().string() + ".";
        for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // For game.zip the prefix "game.zip." has 9 characters, so only 15-character names
            // starting with it match, such as game.zip.a1B2c3.
            if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) temporaries.push_back(it->path());
        }
    }
    paths.insert(paths.begin(), temporaries.begin(), temporaries.end());
    removeInside(outputDir_, paths, logger);
    // Deleted last, so a recovery that is itself killed can start over; paths already gone are
    // skipped.
    removeFileDurably(file_);
    return step;
}

std::vector<fs::path> removeInside(const fs::path& outputDir, const std::vector<fs::path>& paths, Logger& logger) {
    std::vector<fs::path> removed;
    // Later paths may lie inside earlier ones: remove them first.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(*path, ec))) continue;
        if (!insideFolder(*path, outputDir)) {
            logger.log("  <WARNING> " + path->string() + " is outside the output folder, not removed",
                       Logger::WARNING);
            continue;
        }
        fs::remove_all(*path, ec);
        if (ec) {
            logger.log("  <WARNING> could not remove the incomplete " + path->string() + ": " + ec.message(),
                       Logger::WARNING);
            // One failure does not keep the remaining paths from being tried.
            continue;
        }
        removed.push_back(*path);
    }
    return removed;
}

} // namespace zub
