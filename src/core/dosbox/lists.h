#pragma once

#include <string>
#include <vector>

namespace zub {

// Games whose run.bat menu is rewritten, by short name.
extern const std::vector<std::string> gamesWithRunBatHandling;

// Games whose called batch files are never followed or patched.
extern const std::vector<std::string> gamesWithoutSubFileHandling;

bool isListed(const std::vector<std::string>& list, const std::string& game);

} // namespace zub
