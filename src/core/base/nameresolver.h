#pragma once

#include <filesystem>
#include <string_view>

namespace zub {

class Logger;

// Finds a file named by a collection's own text (a batch file, a DOSBox configuration, a cue sheet,
// a command file, a metadata record) the way DOS and DOSBox find it: whatever the letter case.
//
// `name` is resolved piece by piece inside `base`; pieces are separated by '\' or '/'. Each piece
// is the exact name when it exists, else the one entry whose name matches ignoring ASCII case.
// When several entries match, the exact-case one wins, else the first in byte order, and `logger`
// (when given) is told which one was taken. "." is skipped and ".." steps up. From the first piece
// that matches nothing on, the pieces are kept as written, so the caller's "does not exist" message
// names what the collection asked for.
//
// The result is `base` joined with the names on disk; it is not checked to stay inside `base`.
std::filesystem::path resolveName(const std::filesystem::path& base, std::string_view name,
                                  Logger* logger = nullptr);

// The same for a path already joined: `path` below `base` is resolved inside `base`; a path not
// below `base` is resolved from its root.
std::filesystem::path resolvePath(const std::filesystem::path& base, const std::filesystem::path& path,
                                  Logger* logger = nullptr);

// The entry of `folder` whose name equals `name` ignoring ASCII case (the exact one first), or
// `folder / name` when there is none.
std::filesystem::path resolveEntry(const std::filesystem::path& folder, std::string_view name,
                                   Logger* logger = nullptr);

// Whether two names are equal ignoring ASCII case.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

} // namespace zub
