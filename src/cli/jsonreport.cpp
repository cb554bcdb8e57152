/*
 * Builds the JSON documents out of results already worked out. Each report function returns one
 * object and prints nothing; convertReport alone goes to the disk, to measure the outputs. The
 * documents of convert, plan and verify start from headerOf and add keys of their own, while
 * detect and list put together the whole object themselves. An optional value that is absent is
 * written as null rather than left out, so scripts find the same keys each time.
 */
#include "jsonreport.h"

#include "base/fileops.h"
#include "base/utf8path.h"

#include <map>

namespace zub::cli {

using nlohmann::json;

namespace {

json headerOf(const ReportHeader& header) {
    return json{{"command", header.command},
                {"target", header.target},
                {"output", utf8Of(header.output)},
                {"exitStatus", header.exitStatus}};
}

std::string_view outcomeName(RunResult::Outcome outcome) {
    // No default case: Finished leaves the switch and takes the return below, as would a value
    // that has no case of its own.
    switch (outcome) {
    case RunResult::Outcome::Stopped: return "stopped";
    case RunResult::Outcome::Aborted: return "aborted";
    case RunResult::Outcome::Finished: break;
    }
    return "finished";
}

std::string_view sourceName(PlannedGame::Source source) {
    switch (source) {
    case PlannedGame::Source::present: return "present";
    case PlannedGame::Source::downloadable: return "downloadable";
    case PlannedGame::Source::missing: break;
    }
    return "missing";
}

// Both branches are made json, since the two sides of ?: need a common type.
template <typename T> json orNull(const std::optional<T>& value) { return value ? json(*value) : json(nullptr); }

} // namespace

json detectReport(const CollectionFolder& found, int exitStatus) {
    // json::array() matters for the empty case: a json without a value prints as null, whereas an
    // empty array prints as []. The other lists here start the same way.
    json inside = json::array();
    for (const CollectionInside& collection : found.inside)
        inside.push_back(json{{"folder", utf8Of(collection.folder)}, {"identifier", collection.identifier}});
    return json{{"command", "detect"},
                {"collection", utf8Of(found.folder)},
                {"identifier", orNull(found.identifier)},
                {"collectionsInside", inside},
                {"exitStatus", exitStatus}};
}

json listReport(const CollectionFolder& found, const GameIndex& index, int exitStatus) {
    json games = json::array();
    for (const auto& [longName, shortName] : index) games.push_back(json{{"name", longName}, {"shortName", shortName}});
    return json{{"command", "list"},
                {"collection", utf8Of(found.folder)},
                {"identifier", orNull(found.identifier)},
                {"games", games},
                {"exitStatus", exitStatus}};
}

json convertReport(const ReportHeader& header, const RunResult& result,
                   const std::optional<std::filesystem::path>& runLog) {
    json report = headerOf(header);
    report["outcome"] = outcomeName(result.outcome);
    // The reason is shown for an aborted run alone, whatever the field holds for other outcomes.
    report["abortReason"] = result.outcome == RunResult::Outcome::Aborted ? json(result.abortReason) : json(nullptr);
    json games = json::array();
    // Sums the sizes over all games: outputs of 300 and 200 bytes in one game and 100 in the next
    // give 500, 100 and a total of 600.
    std::uintmax_t bytes = 0;
    for (const GameOutcome& game : result.games) {
        json outputs = json::array();
        std::uintmax_t gameBytes = 0;
        for (const auto& path : game.outputs) {
            outputs.push_back(utf8Of(path));
            // Measured when the report is made, so it is the size at that moment.
            gameBytes += bytesBelow(path);
        }
        games.push_back(json{{"name", game.longName},
                             {"shortName", game.shortName},
                             {"state", stateName(game.state)},
                             {"outputs", outputs},
                             {"bytes", gameBytes},
                             {"reason", game.reason.empty() ? json(nullptr) : json(game.reason)}});
        bytes += gameBytes;
    }
    report["games"] = games;
    // The counters converted, skipped, failed and notReached come from the run's own record; bytes
    // is summed in this function.
    report["totals"] = json{{"games", result.games.size()},
                            {"converted", result.converted},
                            {"skipped", result.skipped},
                            {"failed", result.failures.size()},
                            {"notReached", result.notReached},
                            {"bytes", bytes}};
    report["log"] = runLog ? json(runLog->string()) : json(nullptr);
    return report;
}

json planReport(const ReportHeader& header, const ConversionPlan& plan, const GameIndex& index) {
    std::map<std::string, std::string> longNames; // short name to its first long name
    for (const auto& [longName, shortName] : index) longNames.emplace(shortName, longName);
    json report = headerOf(header);
    json games = json::array();
    for (const PlannedGame& game : plan.games) {
        const auto found = longNames.find(game.game);
        // A problem outranks an earlier conversion: a game that has both is shown as failing.
        const std::string state = game.problem            ? "failing"
                                  : game.alreadyConverted ? "already converted"
                                                          : "to convert";
        // A game whose short name the index lacks is shown under the short name in both fields.
        games.push_back(json{{"name", found != longNames.end() ? found->second : game.game},
                             {"shortName", game.game},
                             {"state", state},
                             {"source", game.source ? json(game.source->string()) : json(nullptr)},
                             {"sourceState", sourceName(game.state)},
                             {"becomes", game.becomes},
                             {"archiveBytes", game.archiveBytes},
                             {"unpackedBytes", game.unpackedBytes},
                             {"keptBytes", game.keptBytes},
                             {"passingBytes", game.passingBytes},
                             {"reason", orNull(game.problem)}});
    }
    report["games"] = games;
    // These totals are the plan's own counters; nothing is recounted from the list above, so the
    // two agree only as far as the plan does.
    report["totals"] = json{{"games", plan.games.size()},
                            {"present", plan.present},
                            {"downloadable", plan.downloadable},
                            {"missing", plan.missing},
                            {"alreadyConverted", plan.alreadyConverted},
                            {"failing", plan.failing},
                            {"archiveBytes", plan.archiveBytes},
                            {"unpackedBytes", plan.unpackedBytes},
                            {"neededBytes", plan.neededBytes},
                            {"neededWithMargin", plan.neededWithMargin()},
                            {"freeBytes", orNull(plan.freeBytes)}};
    report["enoughSpace"] = plan.enoughSpace();
    report["refused"] = orNull(plan.refused);
    return report;
}

// runVerify adds the key notes to the object returned here before printing it.
json verifyReport(const ReportHeader& header, const LaunchCheck& check) {
    json report = headerOf(header);
    report["games"] = check.games;
    json broken = json::array();
    // A reference that belongs to no game has an empty unit and gets null as its game.
    for (const BrokenReference& reference : check.broken)
        broken.push_back(json{{"from", reference.from},
                              {"reference", reference.reference},
                              {"reason", reference.reason},
                              {"game", reference.unit.empty() ? json(nullptr) : json(reference.unit)}});
    report["broken"] = broken;
    report["listedWithoutImages"] = check.listedWithoutImages;
    return report;
}

} // namespace zub::cli
