/*
 * Packs games for a MiSTer and, at the end of the run, turns the collected zips into a TDL index
 * and gathers the disk images under "ao486". finishGame leaves the packing to
 * postConversionForMister; finishRun then works through "games", "tdlprocessed" and "TDL_VHD" in
 * that order. What the output folder held before the run is looked up in runFoldersAtStart, so
 * that content the user already had is neither moved nor deleted with the run's own. A "TDL_VHD"
 * that is already there makes earlierRunProblem refuse the folder.
 */
#include "finishing/common.h"

#include "base/utf8path.h"
#include "mister/TDLindexer.h"
#include "mister/mister.h"
#include "base/errors.h"
#include "base/logger.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Changes the bytes a to z only, whatever the locale, so the bytes of other UTF-8 characters pass
// through untouched: "doom2" becomes "DOOM2".
std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Each game zipped under its MiSTer name with its start, setup and edit batches; at the end of the
// run the TDL index over all of them, and the images in "ao486". No gamelist.
class MisterFinishing : public TargetFinishing {
public:
    void finishGame(const GameContext& game) const override { postConversionForMister(game); }

    void finishRun(const RunEnd& run) const override {
        Logger& logger = run.logger;
        const std::string name(targetName(Target::mister));
        // No gamelist: the run wrote neither "gamelist.xml" nor pictures, so any that are there
        // belong to the user and stay.
        logger.log("Post cleaning for " + name);
        const fs::path& outputDir = run.outputDir;
        const fs::path games = outputDir / "games";
        // Without a "games" folder there is nothing to index: an error is logged instead of
        // thrown, and the cleanup at the end still runs.
        if (fs::exists(games)) {
            // Null means the folder was not there when the run began and is wholly the run's. An
            // empty set means it was there with nothing in it, so the folder itself is the user's
            // and stays.
            const auto atStart = [&run](const std::string& folder) -> const std::set<std::string>* {
                const auto found = run.runFoldersAtStart.find(folder);
                return found == run.runFoldersAtStart.end() ? nullptr : &found->second;
            };
            const std::set<std::string>* gamesAtStart = atStart("games");
            // The genre folders the games passed through.
            run.removeFoldersMadeByThisRun({"games", "games-data", "cd", "floppy", "manuals", "bootdisk"});
            const fs::path misterData = run.scriptDir / "data" / "mister";
            // These two zips join the games before the indexer runs, so that the index covers them
            // as well.
            for (const char* extra : {"(Manually Added Games).zip", "(Utilities and System Files).zip"}) {
                if (gamesAtStart && gamesAtStart->count(extra)) {
                    logger.log("  " + utf8Of(games / extra) + " was there before this run and is kept as it is");
                    continue;
                }
                // Has to come before the copy, because a path that already exists is not noted.
                run.noteMaking(games / extra);
                fs::copy_file(misterData / extra, games / extra, fs::copy_options::overwrite_existing);
                // Gives the copy the time of its source, which copy_file does not promise to carry
                // over.
                fs::last_write_time(games / extra, fs::last_write_time(misterData / extra));
            }
            logger.log("Total DOS Indexer for " + name);
            run.noteMaking(outputDir / "tdlprocessed");
            TDLindexer::index(outputDir, misterData, run.cacheDir / "mister", run.misterNames, run.conversionConf.useDebugMode,
                              run.conversionConf.preExtractGames, logger);
            run.noteMaking(outputDir / "TDL_VHD");
            // The index gets its final name only after the indexer has returned, so an indexer
            // that throws leaves "tdlprocessed" and no "TDL_VHD".
            fs::rename(outputDir / "tdlprocessed", outputDir / "TDL_VHD");
            // The zips are kept in one case alone: debug mode on and pre-extraction off. With both
            // on, or with debug mode off, they go, now that the index is made.
            if (!(run.conversionConf.useDebugMode && !run.conversionConf.preExtractGames)) {
                if (!gamesAtStart) {
                    fs::remove_all(games);
                } else {
                    // A "games" folder that was there before (a MiSTer card's own) keeps what it held.
                    for (const fs::directory_entry& entry : fs::directory_iterator(games))
                        if (!gamesAtStart->count(utf8Of(entry.path().filename()))) fs::remove_all(entry.path());
                    logger.log("  " + utf8Of(games) +
                               " was there before this run: only what the run put into it was removed");
                }
            }
            run.noteMaking(outputDir / "ao486");
            fs::create_directories(outputDir / "ao486");
            // Runs after the indexer, so until then the images are still in their folders directly
            // under the output folder.
            for (const char* folder : {"cd", "floppy", "bootdisk"}) {
                logger.log(std::string("  Moving ") + folder + " folder to tdlprocessed, this might take a while ...");
                const fs::path from = outputDir / folder, to = outputDir / "ao486" / folder;
                if (!fs::exists(from)) continue;
                // An existing destination stops the run rather than having two sets of images
                // mixed.
                if (fs::exists(to))
                    throw ConversionError("cannot move " + utf8Of(from) + " into " + utf8Of(outputDir / "ao486") +
                                          ": it already holds " + folder);
                run.noteMaking(to);
                const std::set<std::string>* there = atStart(folder);
                if (!there) {
                    // The folder is the run's own, so one rename inside the output folder moves it
                    // whole, without copying the images.
                    fs::rename(from, to);
                    continue;
                }
                // A folder that was there before the run is not the run's to move: only the images
                // the run put into it go, and what it held stays where it was.
                fs::create_directory(to);
                // The entries are collected before any is renamed, because changing a folder while
                // a directory_iterator walks it leaves open what the iterator still sees. With
                // "a.iso" there at the start and "a.iso" and "b.iso" now, only "b.iso" is
                // collected.
                std::vector<fs::path> added;
                for (const fs::directory_entry& entry : fs::directory_iterator(from))
                    if (!there->count(utf8Of(entry.path().filename()))) added.push_back(entry.path());
                // Directory order is unspecified; sorting makes the moves happen in the same order
                // each time.
                std::sort(added.begin(), added.end());
                for (const fs::path& entry : added) fs::rename(entry, to / entry.filename());
                logger.log("  " + utf8Of(from) + " was there before this run: only the images the run put into it " +
                           "moved to " + utf8Of(to) + "; what it held stays where it was");
            }
        } else {
            logger.log("  Some critical errors seems to have happened during process.\n  Skipping Total Indexer phase",
                       LogLevel::Error);
        }
        // The indexer's unpacked distribution is made again by the next run.
        const fs::path distro = run.cacheDir / "mister" / "distro";
        if (fs::is_directory(distro)) fs::remove_all(distro);
    }

    // Names the intermediate "tdlprocessed" as well as "TDL_VHD", since a run can stop before the
    // rename between them.
    std::vector<std::string> runFolders() const override {
        return {"games", "games-data", "cd", "floppy", "bootdisk", "tdlprocessed", "TDL_VHD", "ao486"};
    }

    // The TDL index is built once per output folder.
    std::optional<std::string> earlierRunProblem(const fs::path& outputDir) const override {
        std::error_code ec;
        // symlink_status does not follow links, so even a link named "TDL_VHD" whose target is
        // gone counts as an earlier conversion.
        if (fs::exists(fs::symlink_status(outputDir / "TDL_VHD", ec)))
            return "Found a previous MiSTer conversion in the output folder " + utf8Of(outputDir) +
                   " (its TDL_VHD folder): move or delete it, or choose another output folder";
        return std::nullopt;
    }

    // A MiSTer run is not repeated into the same folder.
    std::vector<fs::path> convertedGameOutputs(const fs::path&, const std::string&, const std::string&,
                                               const std::string&, bool) const override {
        return {};
    }

    // Each part is mentioned only if its folder is there, so a run that skipped the indexer can
    // end with the heading alone.
    std::vector<std::string> deliveryLines(const fs::path& outputDir, const ConversionConf&) const override {
        std::vector<std::string> lines = {deliveryHeading(Target::mister)};
        std::error_code ec;
        const fs::path ao486 = outputDir / "ao486";
        const fs::path tdl = outputDir / "TDL_VHD";
        if (fs::is_directory(ao486, ec))
            lines.push_back("  copy " + utf8Of(ao486) + " into games/ao486 on the MiSTer's SD card " +
                            "(/media/fat/games/ao486): its cd, floppy and bootdisk folders hold the images that the " +
                            "games' imgset lines name (/cd/..., /floppy/..., /bootdisk/...);");
        if (fs::is_directory(tdl, ec)) {
            lines.push_back("  put the content of " + utf8Of(tdl) +
                            " (the index files FILES.IDX and TITLES.IDX, the game zips in files, and games) onto the "
                            "DOS hard disk the ao486 core starts TDL from (a VHD image kept in games/ao486);");
            bool launcher = false;
            // Looks at the top level only and ignores case, so "Tdl.exe" counts. A folder that
            // cannot be opened yields no entries, and the line about the missing launcher is then
            // added.
            for (const fs::directory_entry& entry : fs::directory_iterator(tdl, ec))
                if (asciiUpper(utf8Of(entry.path().extension())) == ".EXE") launcher = true;
            if (!launcher)
                lines.push_back("  the TDL launcher program itself is not part of the output: add it to that disk "
                                "from TDL's own distribution.");
        }
        return lines;
    }

    // The game "doom" is reported as "TDL_VHD/files/DOOM.ZIP", followed by "TDL_VHD/games/DOOM/"
    // with pre-extraction. The genre folder plays no part here.
    std::string plannedOutput(const PlannedNames& names) const override {
        return "TDL_VHD/files/" + asciiUpper(names.game) + ".ZIP" +
               (names.preExtractGames ? " and TDL_VHD/games/" + asciiUpper(names.game) + "/" : "");
    }
};

} // namespace

const TargetFinishing& misterFinishing() {
    static const MisterFinishing finishing;
    return finishing;
}

} // namespace zub
