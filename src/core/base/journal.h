#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zub {

class Logger;

// A list, kept on disk in the output folder, of what a step is creating there. It is written
// before the step creates anything and removed once the step is complete, so a run that is killed
// (power loss, kill -9, a closed window) leaves behind exactly what the next run must remove before
// it can trust the output folder again.
//
// The file names paths relative to the output folder, each on a line of its own with "%", control
// characters and line breaks written as "%XX", so that any file name reads back as it was written
// and the output folder may be given another way (relative, absolute, through a link) next time.
class Journal {
public:
    // How the list is kept: on disk and flushed to it at each change (a kill or a power loss leaves
    // it as it was last written); on disk without flushing (the caller makes the file system flush
    // it before what it lists is created); or only in memory, for a step whose whole output lies in
    // a folder that is thrown away as a whole.
    enum class Keeping { durable, written, memory };

    // The journal file `name` inside the output folder.
    Journal(std::filesystem::path outputDir, std::string name, Keeping keeping = Keeping::durable);

    // Starts the list for a step (what it is, then the paths it is about to create). Paths that
    // already exist are not the step's and are left out. Throws ConversionError for a path outside
    // the output folder.
    void begin(const std::string& step, const std::vector<std::filesystem::path>& paths);
    // Starts the list for a step that removes paths: they are listed although they exist, so that
    // when a run is killed during the removal the next run finishes it.
    void beginRemoving(const std::string& step, const std::vector<std::filesystem::path>& paths);
    // How the next run removes a listed path that a stopped step left: whole, or (a folder the step
    // made to fill with entries it lists too) only once nothing else is left in it, so that what
    // the user has put there since is kept, and the folder with it.
    enum class Removal { whole, whenEmpty };
    // Adds a path the step is about to create; a path that already exists is not the step's and is
    // left out.
    void add(const std::filesystem::path& path, Removal removal = Removal::whole);
    // Adds several at once, with one write.
    void add(const std::vector<std::pair<std::filesystem::path, Removal>>& entries);
    bool active() const { return active_; }
    // The paths of the step, in the order they were added.
    const std::vector<std::filesystem::path>& paths() const { return paths_; }
    // The step is complete: forget the list.
    void end();

    // Removes what an interrupted step left (the paths of a journal found on disk, each removal
    // logged) and the journal itself; answers the step it named, or an empty text when there was
    // none. Only the exact paths listed, inside the output folder, are ever removed.
    // With Whose::thisRun, the step is this run's own, which ends on a failure.
    enum class Whose { earlierRun, thisRun };
    std::string recover(Logger& logger, Whose whose = Whose::earlierRun);

private:
    // The path relative to the output folder, as the file stores it.
    std::string entryOf(const std::filesystem::path& path, Removal removal = Removal::whole) const;

    void write(std::string_view text, bool append) const;

    std::filesystem::path outputDir_;
    std::filesystem::path file_;
    Keeping keeping_;
    std::vector<std::filesystem::path> paths_;
    bool active_ = false;
};

// Whether a path lies strictly inside a folder, comparing absolute paths and following the links of
// the folders that lead to it (the path itself may be a link: removing it removes only the link).
bool liesInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Removes each path (file or folder), inside the output folder only; answers the ones removed.
std::vector<std::filesystem::path> removeInside(const std::filesystem::path& outputDir,
                                                const std::vector<std::filesystem::path>& paths, Logger& logger);

// "%", control characters and DEL as "%XX" (upper-case hex), so the text fits on one line; and back.
std::string escapeLine(std::string_view text);
std::string unescapeLine(std::string_view line);

} // namespace zub
