#include "base/programfolders.h"

#include "base/platform.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr const char* programDirName = "zubconverter";

// Whether the process may create files in the folder (a read-only mount answers no even to root).
bool writable(const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

fs::path homeFolder(const EnvironmentLookup& environment) {
    if (const auto home = environment("HOME"); home && !home->empty()) return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return fs::current_path();
}

// An XDG base folder: the variable when it holds an absolute path (the rules ignore a relative
// one), else its default below the home folder.
fs::path baseFolder(const EnvironmentLookup& environment, const char* variable, const fs::path& fallback) {
    if (const auto value = environment(variable); value && !value->empty() && fs::path(*value).is_absolute())
        return *value;
    return homeFolder(environment) / fallback;
}

} // namespace

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

ProgramFolders portableProgramFolders(const fs::path& programFolder) {
    ProgramFolders folders;
    folders.portable = true;
    folders.shipped = programFolder;
    folders.settings = programFolder / "conf";
    folders.indexes = programFolder / "data";
    folders.cache = programFolder / "cache";
    folders.logs = programFolder / "logs";
    return folders;
}

ProgramFolders findProgramFolders(const fs::path& shipped, const fs::path& executableFolder,
                                  const EnvironmentLookup& environment) {
    std::error_code ec;
    const bool besideExecutable = fs::equivalent(shipped, executableFolder, ec);
    if (besideExecutable && fs::is_regular_file(shipped / portableMarkerName, ec) && writable(shipped))
        return portableProgramFolders(shipped);
    ProgramFolders folders;
    folders.shipped = shipped;
    folders.settings = baseFolder(environment, "XDG_CONFIG_HOME", ".config") / programDirName;
    folders.cache = baseFolder(environment, "XDG_CACHE_HOME", ".cache") / programDirName;
    folders.indexes = folders.cache / "indexes";
    folders.logs = baseFolder(environment, "XDG_STATE_HOME", fs::path(".local") / "state") / programDirName / "logs";
    return folders;
}

ProgramFolders programFolders(const char* argv0) {
    const fs::path executable = executableFolder(argv0);
    return findProgramFolders(shippedDataFolder(executable), executable);
}

std::vector<std::string> describeProgramFolders(const ProgramFolders& folders) {
    return {"Script path : " + folders.shipped.string(), "Settings folder : " + folders.settings.string(),
            "Game indexes : " + folders.indexes.string(), "Cache folder : " + folders.cache.string(),
            "Log folder : " + folders.logs.string()};
}

} // namespace zub
