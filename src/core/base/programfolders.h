#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zub {

// The file whose presence in a writable program folder keeps everything the program writes in that
// folder (the folder `./zub build` lays out, or an unpacked portable copy).
inline constexpr const char* portableMarkerName = "portable";

// Where the program reads the files it ships and writes what it keeps between runs.
struct ProgramFolders {
    std::filesystem::path shipped;  // conf/, gui/, data/ as shipped: only ever read
    std::filesystem::path settings; // the window's settings file and its backup
    std::filesystem::path indexes;  // the game index of each collection
    std::filesystem::path cache;    // picture caches, the torrent tools, what a run unpacks for itself
    std::filesystem::path logs;     // one log file per run
    bool portable = false;          // every folder above is in the program folder
};

// The folders of a program folder that keeps everything it writes: its "conf/", "data/", "cache/"
// and "logs/".
ProgramFolders portableProgramFolders(const std::filesystem::path& programFolder);

// A variable of the environment; absent when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// The folders of a program whose shipped files are in `shipped` and whose executable is in
// `executableFolder`. A program folder that holds its shipped files beside the executable, the
// portable marker, and can be written keeps everything there as the build lays it out: `conf/`,
// `data/` (game indexes), `cache/` and `logs/`. Otherwise the user's folders are used, by the XDG
// base directory rules: "$XDG_CONFIG_HOME/zubconverter" for the settings,
// "$XDG_CACHE_HOME/zubconverter" for the caches (the game indexes in its "indexes/"), and
// "$XDG_STATE_HOME/zubconverter/logs" for the logs; an unset or relative variable stands for
// "~/.config", "~/.cache" and "~/.local/state". Nothing is created here: the writers create their
// folder on first use.
ProgramFolders findProgramFolders(const std::filesystem::path& shipped, const std::filesystem::path& executableFolder,
                                  const EnvironmentLookup& environment = processEnvironment);

// The folders of the running program (see executableFolder).
ProgramFolders programFolders(const char* argv0);

// Where the folders are, a "what : path" line each, as the programs log them at their start.
std::vector<std::string> describeProgramFolders(const ProgramFolders& folders);

} // namespace zub
