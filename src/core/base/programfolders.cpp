/*
 * Works out where the program finds its shipped files and where it keeps settings, indexes, caches
 * and logs. programFolders turns argv0 into the executable's folder and the shipped folder, then
 * findProgramFolders chooses between the portable layout and the user's own folders. In the second
 * case each base path comes from baseFolder, which needs homeFolder only when the variable is
 * unusable. The environment is passed in as a function, so a caller can supply its own values.
 */
#include "base/programfolders.h"

#include "base/platform.h"
#include "base/utf8path.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr const char* programDirName = "zubconverter";

// An empty variable counts as unset. The current folder is the last resort, and then the result
// depends on where the program was started.
fs::path homeFolder(const EnvironmentLookup& environment) {
    if (const auto home = environment(hostIsWindows ? "USERPROFILE" : "HOME"); home && !home->empty())
        return pathOfUtf8(*home);
    if (fs::path home = accountHomeFolder(); !home.empty()) return home;
    return fs::current_path();
}

// A base folder of the user's: the variable when it holds an absolute path (the rules ignore a
// relative one), else its default below the home folder.
fs::path baseFolder(const EnvironmentLookup& environment, const char* variable, const fs::path& fallback) {
    if (const auto value = environment(variable); value && !value->empty() && pathOfUtf8(*value).is_absolute())
        return pathOfUtf8(*value);
    // With XDG_CACHE_HOME unset and HOME=/home/u, the fallback ".cache" gives /home/u/.cache.
    return homeFolder(environment) / fallback;
}

} // namespace

std::optional<std::string> processEnvironment(const char* name) { return environmentVariable(name); }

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
    // equivalent compares the file system entries rather than the spelling of the paths, so a
    // symbolic link still matches. With an error code it returns false instead of throwing, which
    // leads to the user's folders.
    const bool besideExecutable = fs::equivalent(shipped, executableFolder, ec);
    // The writability test comes last, so it runs only for a folder that already has the marker.
    if (besideExecutable && fs::is_regular_file(shipped / portableMarkerName, ec) && folderWritable(shipped))
        return portableProgramFolders(shipped);
    ProgramFolders folders;
    folders.shipped = shipped;
    if constexpr (hostIsWindows) {
        // Settings follow the user from machine to machine; caches and logs stay on this one.
        folders.settings = baseFolder(environment, "APPDATA", fs::path("AppData") / "Roaming") / programDirName;
        folders.cache = baseFolder(environment, "LOCALAPPDATA", fs::path("AppData") / "Local") / programDirName;
        folders.logs = folders.cache / "logs";
    } else {
        folders.settings = baseFolder(environment, "XDG_CONFIG_HOME", ".config") / programDirName;
        folders.cache = baseFolder(environment, "XDG_CACHE_HOME", ".cache") / programDirName;
        folders.logs = baseFolder(environment, "XDG_STATE_HOME", fs::path(".local") / "state") / programDirName / "logs";
    }
    // Must follow both branches, since it builds on the cache folder they set.
    folders.indexes = folders.cache / "indexes";
    return folders;
}

ProgramFolders programFolders(const char* argv0) {
    const fs::path executable = executableFolder(argv0);
    return findProgramFolders(shippedDataFolder(executable), executable);
}

std::vector<std::string> describeProgramFolders(const ProgramFolders& folders) {
    return {"Script path : " + utf8Of(folders.shipped), "Settings folder : " + utf8Of(folders.settings),
            "Game indexes : " + utf8Of(folders.indexes), "Cache folder : " + utf8Of(folders.cache),
            "Log folder : " + utf8Of(folders.logs)};
}

} // namespace zub
