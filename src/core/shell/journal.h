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
class Journal {
public:
    // The journal file `name` inside the output folder.
    Journal(std::filesystem::path outputDir, std::string name);

    // Starts the list for a step (what it is, then the paths it is about to create).
    void begin(const std::string& step, const std::vector<std::filesystem::path>& paths);
    // Adds a path the step is about to create; paths that already exist are not the step's and are
    // left out.
    void add(const std::filesystem::path& path);
    bool active() const { return active_; }
    // The paths of the step, in the order they were added.
    const std::vector<std::filesystem::path>& paths() const { return paths_; }
    // The step is complete: forget the list.
    void end();

    // Removes what an interrupted step left (the paths of a journal found on disk) and the journal
    // itself; answers the step it named, or an empty text when there was none. Only paths inside
    // the output folder are ever removed.
    std::string recover(Logger& logger);

private:
    std::filesystem::path outputDir_;
    std::filesystem::path file_;
    std::vector<std::filesystem::path> paths_;
    bool active_ = false;
};

// Removes each path (file or folder), inside the output folder only; answers the ones removed.
std::vector<std::filesystem::path> removeInside(const std::filesystem::path& outputDir,
                                                const std::vector<std::filesystem::path>& paths, Logger& logger);

} // namespace zub
