#pragma once

// The documents `--json` prints: one JSON object per command on standard output, for scripts.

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
