#pragma once

// The documents `--json` prints: one JSON object per command on standard output, for scripts.

#include "collectionfolder.h"
#include "converters/plan.h"
#include "run/converter.h"
#include "run/verify.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace zub::cli {

// What every document names besides its own part.
struct ReportHeader {
    std::string command; // "convert", "plan", "verify"
    std::string target;  // the target's name as the program writes it ("Batocera", ...)
    std::filesystem::path output;
    int exitStatus = 0;
};

// A folder given to detect: the collection it is (null when none) and, for a folder that is none,
// the collections in the folders directly inside it. Documents of detect and list name the command,
// the folder given and the exit status.
nlohmann::json detectReport(const CollectionFolder& found, int exitStatus);
// A collection's games, as list prints them: per game its long and short name.
nlohmann::json listReport(const CollectionFolder& found, const GameIndex& index, int exitStatus);

// A conversion: per game its long and short name, state, outputs with their size and the failure
// report; the totals; how the run ended; and the run log.
nlohmann::json convertReport(const ReportHeader& header, const RunResult& result,
                             const std::optional<std::filesystem::path>& runLog);
// A plan: per game what it becomes, its archive and sizes, whether it is converted already or will
// fail and why; the totals with the free space; whether the run would be refused.
nlohmann::json planReport(const ReportHeader& header, const ConversionPlan& plan, const GameIndex& index);
// A check of launch paths: the games found, every broken reference, the games listed without images.
nlohmann::json verifyReport(const ReportHeader& header, const LaunchCheck& check);

} // namespace zub::cli
