#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zub {

// Hooks for the tests that kill a run and run it again. They are for tests only and change nothing
// in an ordinary run: each reads an environment variable that only those tests set.
//
// A run passes named points on its way: "starting" and the other step words of a game (RunStep),
// "entry unpacked", "zip writing", "file begun", "journal written", "game placed", "game indexed".
// With ZUB_TEST_STOP_AT=<point>:<n> (read once per process), the n-th time the process passes that
// point it kills itself with SIGKILL, as `kill -9` would: nothing is unwound, flushed or removed.
// So a test stops a run at the same place every time instead of racing a signal against it.
// Without the variable, with a malformed one or with a name no point has, nothing happens.
void passTestStopPoint(std::string_view point);

// ZUB_TEST_BATCH_GAMES=<n> (n >= 1, read once per process): the number of games each batch of the
// staging area holds, so that a test reaches the placement of a batch with a small collection.
// Absent otherwise.
std::optional<std::size_t> testBatchGames();

} // namespace zub
