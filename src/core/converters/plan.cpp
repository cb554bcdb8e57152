/*
 * Works out what a conversion run would do without converting anything: where each game's archive
 * is, what the game becomes, whether the run would skip it, and how much disk space it all needs.
 * planRun checks the output folder, then hands the games one by one to a Planner, whose plan()
 * picks planDos, planStaged or planC64 by collection and turns a thrown error into that game's
 * problem. The results are added up into a ConversionPlan, which the reporting, warning and
 * progress functions at the end read. The Planner carries state from game to game, so its run-wide
 * byte count is complete only after the last one.
 */
#include "converters/plan.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "targets/target.h"
#include "converters/appleiigsconverter.h"
#include "converters/c64converter.h"
#include "converters/scummvmconverter.h"
#include "converters/gamegenerator.h"
#include "finishing/finishing.h"
#include "metadata/outputnames.h"
#include "run/gamearchive.h"
#include "run/outputcheck.h"
#include "metadata/metadatahandler.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/textfile.h"
#include "base/zipdirectory.h"
#include "base/errors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Kept and passing sizes are counted in whole blocks of this size, so that many small files are
// not underestimated.
constexpr std::uint64_t blockSize = 4096;

// Rounds up to whole blocks: 1 gives 4096, 4096 stays 4096, 4097 gives 8192, and an empty file
// takes 0.
std::uint64_t onDisk(std::uint64_t size) { return (size + blockSize - 1) / blockSize * blockSize; }

std::string lowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has its dot at 2 and its
    // slash at 4, so it has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    // The result keeps its dot ("Disk.ISO" gives ".iso"), the form in which isMisterImage lists
    // its extensions.
    return asciiLower(name.substr(dot));
}

// The unpacked files of a game: entry name ("/" separated) to unpacked and packed size. Later
// archives lay their entries over earlier ones, as unpacking one over the other does.
struct Unpacked {
    struct Sizes {
        std::uint64_t size = 0;
        std::uint64_t packed = 0;
    };
    // The keys keep the spelling of the archive that brought the name first, even after a later
    // archive has replaced the sizes.
    std::map<std::string, Sizes> files;
    // Kept in step with `files` by add(): each key there has its folded form here, which is how a
    // name in other letter case is found again.
    std::map<std::string, std::string> byFoldedName; // the names of `files` by their lower-case form
    // The size of the zip files themselves, summed over the calls of add(), not the sum of the
    // packed entries.
    std::uint64_t archiveBytes = 0;

    // A later archive's file replaces an earlier one of the same name in any letter case, as the
    // run lays an update over the game.
    void add(const fs::path& archive, const std::string& under = "") {
        const ZipDirectory directory(archive);
        archiveBytes += fs::file_size(archive);
        for (const ZipEntryInfo& entry : directory.entries()) {
            if (entry.isFolder()) continue;
            std::string name = entry.name;
            // Some zips separate folders with backslashes. They are turned before the look-up,
            // since the prefix tests and lowerExtension know only "/".
            std::replace(name.begin(), name.end(), '\\', '/');
            // The prefix keeps the entries of a series' earlier games apart, so that a file of the
            // same name there does not replace one of the game itself.
            name = under + name;
            const auto earlier = byFoldedName.find(asciiLower(name));
            // With "GAME/Run.bat" already there, a later "game/RUN.BAT" takes over the earlier
            // spelling. Without this both would stay in `files` and be counted twice.
            if (earlier != byFoldedName.end()) name = earlier->second;
            // Does nothing when the folded name is already known, so the first spelling stays.
            byFoldedName.emplace(asciiLower(name), name);
            // Assigned, not added: the sizes of a replaced file drop out of all later sums.
            files[name] = {entry.size, entry.compressedSize};
        }
    }
    // The plain sum of the unpacked sizes, without block rounding; it feeds the figures shown and
    // the progress, not the space estimate.
    std::uint64_t bytes() const {
        std::uint64_t total = 0;
        for (const auto& [name, sizes] : files) total += sizes.size;
        return total;
    }
    // Rounds each file that `keep` accepts on its own, as separate files on disk: two files of 1
    // byte count 8192, where bytes() gives 2.
    template <typename Keep>
    std::uint64_t blocks(Keep keep) const {
        std::uint64_t total = 0;
        for (const auto& [name, sizes] : files)
            if (keep(name)) total += onDisk(sizes.size);
        return total;
    }
    template <typename Keep>
    std::uint64_t packed(Keep keep) const {
        // Not rounded here, because these entries end up together in one zip; planDos rounds the
        // sum once.
        std::uint64_t total = 0;
        for (const auto& [name, sizes] : files)
            if (keep(name)) total += sizes.packed;
        return total;
    }
};

// Disk images that a MiSTer conversion moves out of the game zip, unpacked, into ao486.
bool isMisterImage(const std::string& name) {
    static const std::array<std::string_view, 12> extensions = {".ccd", ".sub", ".cue", ".iso", ".img", ".bin",
                                                                 ".ogg", ".mp3", ".wav", ".ima", ".vhd", ".dsk"};
    const std::string extension = lowerExtension(name);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// Plans games one at a time for a single request. It holds references to the request and its
// settings, so the request must outlive it. The update folder and the run's own bytes are
// remembered between calls of plan().
class Planner {
public:
    // With `metadata` given, the collection's metadata is not read again. Without `readContents`,
    // a DOS game's archives are only measured, not read. With `spaceOnly`, the plan serves the
    // space estimate alone: what the run skips is not looked at further.
    explicit Planner(const ConversionRequest& request, const MetadataStore* metadata = nullptr,
                     bool readContents = true, bool spaceOnly = false)
        : request_(request), conf_(request.conversionConf), metadata_(metadata), readContents_(readContents),
          spaceOnly_(spaceOnly), hasUpdates_(false) {
        if (metadata_) return;
        const bool dos = request.collectionVersion == ZUBDOS || request.collectionVersion == ZUBWIN3X;
        const TargetTraits& traits = traitsOf(request.target);
        const bool longFolders = traits.longGameFolders && request.useLongFolderNames;
        // Retropie's configurations are named after the games' titles.
        const bool titledConfs = traits.layout == GameLayout::confBesideFolder;
        // Genre folders need the metadata in every collection, the titles only in the DOS and
        // Windows 3.x ones. Otherwise metadata_ stays null and the cost of reading is saved.
        if (request.useGenreSubFolders || (dos && (longFolders || titledConfs))) {
            // The output names need the titles, years and genres; the metadata store's own log
            // belongs to the conversion, not to its plan.
            own_ = readMetadataStore(request.scriptDir, request.collectionDir, request.collectionVersion, ImageCaches{});
            // Points into this object's own own_, so a Planner must not be copied or moved: the
            // copy would still point to the store of the old object.
            metadata_ = &*own_;
        }
    }

    PlannedGame plan(const std::optional<std::string>& game) {
        PlannedGame planned;
        planned.game = game.value_or("(game not in the collection's game index)");
        if (!game) {
            planned.problem = "not in the collection's game index";
            // The state keeps its default, missing, so planRun counts such a game both as missing
            // and as failing.
            return planned;
        }
        try {
            if (request_.collectionVersion == C64DREAMS)
                planC64(*game, planned);
            else if (request_.collectionVersion == ZUBAPPLEIIGS || request_.collectionVersion == ZUBSCUMMVM)
                planStaged(*game, planned);
            else
                planDos(*game, planned);
        } catch (const std::exception& failure) {
            // One bad game does not end the plan. Fields set before the throw keep their values,
            // so a game can be present and still have a problem.
            planned.problem = failure.what();
        }
        return planned;
    }

    // The TDL index copies every game zip once more while the games folder still holds them.
    std::uint64_t runBytes() const { return runBytes_; }

private:
    // Answers null both when no metadata was read and when the game has no entry, so callers have
    // to check.
    const DosGame* record(const std::string& game) const {
        if (!metadata_) return nullptr;
        const auto found = metadata_->metadatas.find(metadataKey(game));
        return found == metadata_->metadatas.end() ? nullptr : &found->second;
    }
    std::string genre(const std::string& game) const {
        return metadata_ ? MetadataHandler::buildGenre(record(game), metadata_->fixGenres) : std::string();
    }
    std::string parent(const std::string& game) const {
        // Ends in "/" so that it can be put straight before a name; without genre folders it is
        // empty and the name stands alone.
        return request_.useGenreSubFolders ? genre(game) + "/" : std::string();
    }
    std::string cleanId(const std::string& game, const std::string& extension) const {
        const DosGame* found = record(game);
        // plan() catches this and makes it the game's problem.
        if (!found) throw ConversionError("no metadata entry for the game, so its output name is unknown");
        return getCleanGameID(*found, extension);
    }

    // Finds the archive through the game's launch batch; answers whether it is there to read.
    bool findArchive(const fs::path& gamesDir, const fs::path& confDir, const std::string& game,
                     PlannedGame& planned, bool mayDownload) {
        const std::optional<GameArchive> archive = findGameArchive(gamesDir, confDir, game);
        if (!archive) {
            // The state stays missing here, even where downloading is allowed, as without the
            // batch file no archive path is known.
            planned.problem = "no launch batch file in " + utf8Of(confDir / pathOfUtf8(game));
            return false;
        }
        planned.source = archive->path;
        std::error_code ec;
        // The overload with an error code does not throw for an absent file. An archive of 0 bytes
        // is treated like an absent one and may be downloaded.
        const auto size = fs::file_size(*planned.source, ec);
        if (!ec && size > 0) {
            planned.state = PlannedGame::Source::present;
            return true;
        }
        if (mayDownload) {
            // No problem is set, so the game is not counted as failing; its sizes stay 0, which
            // the verdict of describePlan points out.
            planned.state = PlannedGame::Source::downloadable;
        } else {
            planned.state = PlannedGame::Source::missing;
            planned.problem = ec ? "the archive is missing" : "the archive is empty (0 bytes)";
        }
        return false;
    }

    // Settles the names first, then whether the run skips the game, then finds the archive and
    // measures it. Each early return leaves the later fields at their defaults.
    void planDos(const std::string& game, PlannedGame& planned) {
        const TargetTraits& traits = traitsOf(request_.target);
        const TargetFinishing& finishing = finishingOf(request_.target);
        // The setting alone is not enough: a target that does not offer it gets the game as an
        // ordinary folder.
        const bool pureZip = conf_.dosboxPureZip && traits.offersDosboxPureZip;
        const bool longFolder = traits.longGameFolders && request_.useLongFolderNames;
        const std::string gameDir = longFolder ? cleanId(game, ".pc") : game + ".pc";
        const std::string where = parent(game);

        // The clean name is passed as a function because working it out throws when the game has
        // no metadata entry. That way only a target that asks for it can fail on it.
        planned.becomes = finishing.plannedOutput(
            {where, game, gameDir, pureZip, conf_.preExtractGames,
             [this, &game](const std::string& extension) { return cleanId(game, extension); }});

        // What an earlier run left of the finished game makes the run skip it.
        const std::string genreFolder = where.empty() ? std::string() : where.substr(0, where.size() - 1);
        const auto finished = finishing.convertedGameOutputs(request_.outputDir, genreFolder, game, gameDir, pureZip);
        // The test for an empty list is needed because all_of answers true for one, which would
        // mark a game without any expected outputs as converted.
        planned.alreadyConverted =
            !request_.reconvert && !finished.empty() && std::all_of(finished.begin(), finished.end(), [](const fs::path& path) {
                std::error_code ec;
                // The link itself is looked at, not what it points to, so a link with a lost
                // target still counts as there. An error counts as not there.
                return fs::exists(fs::symlink_status(path, ec));
            });

        // A game the run skips needs no space: the estimate alone does not look for its archive.
        if (planned.alreadyConverted && spaceOnly_) return;
        const fs::path gamesDir = getCollectionGamesDir(request_.collectionDir, request_.collectionVersion);
        const fs::path confDir = getCollectionGamesConfDir(request_.collectionDir, request_.collectionVersion);
        if (!findArchive(gamesDir, confDir, game, planned, conf_.downloadOnDemand)) return;
        if (planned.alreadyConverted) {
            // The archive is measured but not opened. planRun leaves this figure out of its
            // totals, while plannedWork still uses it.
            planned.archiveBytes = fs::file_size(*planned.source);
            return;
        }
        // Most collections have no update folder: it is looked for once, not game after game.
        if (updateDir_.empty()) {
            // An empty updateDir_ means "not looked for yet"; once it is set, this block is not
            // entered again.
            updateDir_ = getCollectionUpdateDir(request_.collectionDir, request_.collectionVersion);
            std::error_code ec;
            hasUpdates_ = fs::is_directory(updateDir_, ec);
        }
        // Without an update folder the path is only put together, with no search, and the checks
        // below find nothing there.
        const fs::path update = hasUpdates_ ? resolveEntry(updateDir_, utf8Of(planned.source->filename()))
                                            : updateDir_ / planned.source->filename();
        if (!readContents_) {
            std::error_code ec;
            const auto updateSize = fs::file_size(update, ec);
            // An update that cannot be measured adds 0, since most games have none.
            planned.archiveBytes = fs::file_size(*planned.source) + (ec ? 0 : updateSize);
            return;
        }
        Unpacked unpacked;
        // The game has to come before its update, because add() lets the later archive win.
        unpacked.add(*planned.source);
        // A 0-byte update counts as missing, as the run leaves it out.
        if (fs::is_regular_file(update) && archivePresent(update)) unpacked.add(update);
        // Series games bring the folders of the earlier games they need.
        if (const auto previous = needsFirstGame.find(game); previous != needsFirstGame.end())
            for (const std::string& archive : previous->second)
                if (const fs::path file = resolveEntry(gamesDir, archive); fs::is_regular_file(file))
                    unpacked.add(file, "previous/" + archive + "/");
        planned.archiveBytes = unpacked.archiveBytes;
        planned.unpackedBytes = unpacked.bytes();

        const auto all = [](const std::string&) { return true; };
        // The whole game unpacked, in blocks. It is either what stays or what is needed only while
        // the game is being zipped.
        const std::uint64_t folder = unpacked.blocks(all);
        if (traits.layout == GameLayout::tdlIndex && !conf_.preExtractGames) {
            const auto image = [](const std::string& name) { return isMisterImage(name); };
            const auto rest = [](const std::string& name) { return !isMisterImage(name); };
            const std::uint64_t zip = unpacked.packed(rest);
            // The disk images stay as separate files and the rest as one zip. An image of 10,000
            // bytes takes 12,288 and other files packed to 5,000 take 8,192, so 20,480 are kept.
            planned.keptBytes = unpacked.blocks(image) + onDisk(zip);
            planned.passingBytes = folder;
            // Summed over all games, not taken as a maximum like passingBytes, because the second
            // copies of the zips exist side by side.
            runBytes_ += onDisk(zip);
        } else if (pureZip) {
            // Everything goes into one zip, so the packed sizes are summed first and rounded once.
            planned.keptBytes = onDisk(unpacked.packed(all));
            planned.passingBytes = folder;
        } else {
            // The unpacked folder is itself the result, so passingBytes stays 0.
            planned.keptBytes = folder;
        }
    }

    // Apple IIGS and ScummVM: the archive is unpacked into a staging folder, and only part of the
    // game's folder stays.
    void planStaged(const std::string& game, PlannedGame& planned) {
        const fs::path gamesDir = getCollectionGamesDir(request_.collectionDir, request_.collectionVersion);
        const fs::path confDir = getCollectionGamesConfDir(request_.collectionDir, request_.collectionVersion);
        const std::string where = parent(game);
        const std::string prefix = game + "/";
        // No download is allowed for these collections, so an absent archive is a problem of the
        // game here.
        if (!findArchive(gamesDir, confDir, game, planned, false)) {
            // The real names can be read only from the archive, so a general form stands in for
            // them.
            planned.becomes = where + game + (request_.collectionVersion == ZUBSCUMMVM ? "/" : ".*");
            return;
        }
        Unpacked unpacked;
        unpacked.add(*planned.source);
        planned.archiveBytes = unpacked.archiveBytes;
        planned.unpackedBytes = unpacked.bytes();
        const auto all = [](const std::string&) { return true; };

        const fs::path targetDir = request_.outputDir / pathOfUtf8(where);
        if (request_.collectionVersion == ZUBAPPLEIIGS) {
            std::vector<std::string> images;
            const auto isImage = [&prefix](const std::string& name) {
                // Only files directly in the game's folder count: "game/disk.po" does,
                // "game/sub/disk.po" does not.
                if (!name.starts_with(prefix) || name.find('/', prefix.size()) != std::string::npos) return false;
                return isAppleIIGSDiskImage(name.substr(prefix.size()));
            };
            for (const auto& [name, sizes] : unpacked.files)
                if (isImage(name)) images.push_back(name.substr(prefix.size()));
            // The problem does not end the planning: the sizes are still filled in, with 0 bytes
            // kept and `becomes` left empty.
            if (images.empty()) planned.problem = "the archive holds no disk image (.po, .2mg or .hdv) in " + prefix;
            // A single image takes the game's name. Several carry their own in brackets:
            // "game/Disk 1.po" becomes "game(Disk 1).po", so they do not collide.
            if (images.size() == 1) {
                planned.becomes = where + game + utf8Of(pathOfUtf8(images.front()).extension());
            } else {
                for (const std::string& image : images) {
                    const fs::path file = pathOfUtf8(image);
                    planned.becomes += (planned.becomes.empty() ? "" : ", ") + where + game + "(" +
                                       utf8Of(file.stem()) + ")" + utf8Of(file.extension());
                }
            }
            planned.keptBytes = unpacked.blocks(isImage);
            // The run skips a game whose disk images are all in place.
            if (const auto files = appleiigsOutputFiles(*planned.source, game)) {
                std::vector<std::string> names = files->hiddenFiles;
                names.push_back(files->mainFile);
                // The main file and the hidden ones must all be there; if one is gone, the run
                // converts the game again.
                planned.alreadyConverted = !request_.reconvert && std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                    // Does not follow links, so a link in the place of an image does not count as
                    // converted, unlike in planDos.
                    return fs::is_regular_file(fs::symlink_status(targetDir / pathOfUtf8(name)));
                });
            }
        } else {
            const auto inGame = [&prefix](const std::string& name) { return name.starts_with(prefix); };
            const std::vector<std::string> folders = scummvmOutputFolders(*planned.source, game);
            if (folders.empty()) planned.problem = "the archive holds no folder " + prefix;
            // The run fails a game whose key files cannot be written.
            if (!planned.problem)
                planned.problem =
                    scummvmKeyProblem(resolveEntry(confDir / pathOfUtf8(game), game + ".bat", nullptr), *planned.source, game);
            for (const std::string& folder : folders)
                planned.becomes += (planned.becomes.empty() ? "" : ", ") + where + folder + "/";
            if (folders.empty()) planned.becomes = where + game + "/";
            planned.keptBytes = unpacked.blocks(inGame);
            // The run skips a game whose folders are all in place.
            planned.alreadyConverted =
                !request_.reconvert && !folders.empty() && std::all_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                    return fs::is_directory(fs::symlink_status(targetDir / pathOfUtf8(folder)));
                });
        }
        // The staging folder holds everything, the kept part included, so only the remainder comes
        // on top. The kept files are picked from the same list, so this cannot go below 0.
        planned.passingBytes = unpacked.blocks(all) - planned.keptBytes;
    }

    // C64 Dreams games are folders of images that are copied.
    void planC64(const std::string& game, PlannedGame& planned) {
        const fs::path gamesDir = getCollectionGamesDir(request_.collectionDir, request_.collectionVersion);
        const fs::path folder = gamesDir / pathOfUtf8(game);
        planned.source = folder;
        planned.becomes = parent(game) + game + ".*";
        if (!fs::is_directory(folder)) {
            planned.problem = "the game folder is missing";
            return;
        }
        // A folder that exists is enough to count as present; what is wrong inside it shows up as
        // a problem instead.
        planned.state = PlannedGame::Source::present;
        // What the run copies and writes, as the run works it out.
        C64GameLayout layout(request_.collectionDir, gamesDir, game, request_.outputDir / pathOfUtf8(parent(game)));
        GameFiles files;
        try {
            files = layout.build();
        } catch (const std::exception& failure) {
            // The planning goes on after a failure: the steps the layout holds by then are still
            // measured below.
            planned.problem = failure.what();
        }
        // Replaces the general ".*" form by the real name, which is known only once the layout
        // could be built.
        if (!planned.problem) planned.becomes = parent(game) + files.mainFile;
        if (!planned.problem && layout.presentInTarget()) planned.alreadyConverted = !request_.reconvert;
        for (const C64GameLayout::Step& step : layout.steps) {
            if (step.kind == C64GameLayout::Step::Kind::log) continue;
            std::error_code ec;
            // A copy is measured by its source file, the other kinds by the text they hold.
            const std::uint64_t size = step.kind == C64GameLayout::Step::Kind::copy
                                           ? static_cast<std::uint64_t>(fs::file_size(step.source, ec))
                                           : step.text.size();
            // On an error file_size gives the largest possible number, which would ruin the sums,
            // so the step is left out.
            if (ec) continue;
            // Only copied files come from the collection. Texts count as unpacked and kept, but
            // not as archive bytes.
            planned.archiveBytes += step.kind == C64GameLayout::Step::Kind::copy ? size : 0;
            planned.unpackedBytes += size;
            planned.keptBytes += onDisk(size);
        }
        const fs::path manual = resolveEntry(folder, game + " Manual.cbz");
        std::error_code ec;
        // The manual is optional: when it cannot be measured, it is simply not counted and the
        // game has no problem for it.
        if (const auto size = fs::file_size(manual, ec); !ec) {
            planned.archiveBytes += size;
            planned.unpackedBytes += size;
            planned.keptBytes += onDisk(size);
        }
    }

    const ConversionRequest& request_;
    const ConversionConf& conf_;
    const MetadataStore* metadata_;
    std::optional<MetadataStore> own_;
    // Only planDos looks at this; planStaged opens the archive either way, as it takes the output
    // names from it.
    bool readContents_;
    bool spaceOnly_ = false;
    fs::path updateDir_; // looked at on the first game that needs it
    bool hasUpdates_;
    std::uint64_t runBytes_ = 0;
};

} // namespace

// Rounds the 5 % up to a whole byte: 100 gives 105, 101 gives 107, 1 gives 2, and 0 stays 0.
std::uint64_t ConversionPlan::neededWithMargin() const { return neededBytes + (neededBytes + 19) / 20; }

// Unknown free space counts as enough, so nothing is warned of on a guess. When this answers
// false, freeBytes has a value, and callers read it relying on that.
bool ConversionPlan::enoughSpace() const { return !freeBytes || *freeBytes >= neededWithMargin(); }

std::optional<std::uintmax_t> freeSpaceOf(const fs::path& folder) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    // The standard library reports a figure it cannot determine as -1, which as an unsigned number
    // would look like a huge free space.
    if (ec || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return space.available;
}

namespace {

ConversionPlan planRun(const ConversionRequest& request, const FreeSpaceSource& freeSpace, bool spaceOnly) {
    ConversionPlan plan;
    plan.target = request.target;
    plan.outputDir = request.outputDir;
    // The first reason found is kept. A refused run is still planned game by game, so the report
    // is complete apart from the warnings.
    plan.refused = outputFolderProblem(request.collectionDir, request.outputDir);
    if (!plan.refused) plan.refused = earlierRunProblem(request.outputDir, request.target);
    if (!plan.refused) {
        // Handed over as a function, so the metadata is read only if the check for foreign output
        // asks for the titles.
        const auto titles = [&request]() -> std::optional<std::vector<std::string>> {
            try {
                std::vector<std::string> names;
                // The loop binds to a member of the temporary store, which keeps the whole store
                // alive until the loop ends. A function returning a reference in its place would
                // not do so before C++23.
                for (const auto& [key, record] :
                     readMetadataStore(request.scriptDir, request.collectionDir, request.collectionVersion, ImageCaches{})
                         .metadatas)
                    names.push_back(record.name);
                return names;
            } catch (const std::exception&) {
                return std::nullopt; // the run itself reports metadata it cannot read
            }
        };
        plan.warnings = foreignOutputWarnings(request.outputDir,
                                              runGamelistDir(request.outputDir, request.target, request.collectionVersion),
                                              request.target, request.collectionVersion, request.gameIndex, titles);
    }
    Planner planner(request, nullptr, true, spaceOnly);
    std::uint64_t kept = 0, passing = 0;
    for (const auto& game : request.games) {
        PlannedGame planned = planner.plan(game);
        // A skipped game adds no bytes, but its state is still counted below. Present,
        // downloadable and missing therefore add up to the number of games, while alreadyConverted
        // and failing overlap them.
        if (planned.alreadyConverted) {
            ++plan.alreadyConverted;
        } else {
            plan.archiveBytes += planned.archiveBytes;
            plan.unpackedBytes += planned.unpackedBytes;
            kept += planned.keptBytes;
            // The largest need and not the sum, as the space one game needs in passing is taken to
            // be free again for the next.
            passing = std::max(passing, planned.passingBytes);
        }
        switch (planned.state) {
        case PlannedGame::Source::present: ++plan.present; break;
        case PlannedGame::Source::downloadable: ++plan.downloadable; break;
        case PlannedGame::Source::missing: ++plan.missing; break;
        }
        if (planned.problem) ++plan.failing;
        // The game is moved away here, so whatever is read from `planned` has to come before.
        plan.games.push_back(std::move(planned));
    }
    // runBytes() is complete only after the loop. Two games keeping 10 and 20 MB and needing 5 and
    // 8 MB in passing, with 3 MB for the run, give 30 + 8 + 3 = 41 MB.
    plan.neededBytes = kept + passing + planner.runBytes();
    // With an empty function the free space stays unknown, which enoughSpace() takes as enough.
    if (freeSpace) plan.freeBytes = freeSpace(request.outputDir);
    return plan;
}

} // namespace

ConversionPlan planConversion(const ConversionRequest& request, const FreeSpaceSource& freeSpace) {
    return planRun(request, freeSpace, false);
}

PlannedGame planGame(const ConversionRequest& request, const MetadataStore& metadata, const std::string& game) {
    return Planner(request, &metadata, false).plan(game);
}

std::vector<GameWork> plannedWork(const ConversionRequest& request) {
    ConversionPlan plan;
    try {
        // Progress needs only the sizes, so the volume is not asked for its free space.
        plan = planConversion(request, [](const fs::path&) { return std::optional<std::uintmax_t>(); });
    } catch (const std::exception&) {
        return {};
    }
    const bool dos = request.collectionVersion == ZUBDOS || request.collectionVersion == ZUBWIN3X;
    const TargetTraits& traits = traitsOf(request.target);
    const ConversionConf& conf = request.conversionConf;
    // Has to follow the cases in planDos that end in a zip; if one changes there, the progress
    // figures change with it.
    const bool zipped = dos && ((traits.layout == GameLayout::tdlIndex && !conf.preExtractGames) ||
                                (conf.dosboxPureZip && traits.offersDosboxPureZip));
    std::vector<GameWork> work;
    work.reserve(plan.games.size());
    for (const PlannedGame& game : plan.games) {
        GameWork one;
        one.bytes = game.archiveBytes + game.unpackedBytes;
        // For an archive of 40 MB that unpacks to 100 MB, `bytes` is 140 MB. The steps move 100
        // MB, or 100 + 140 = 240 MB when the game is zipped again.
        if (!game.alreadyConverted && request.collectionVersion != C64DREAMS)
            one.stepBytes = game.unpackedBytes + (zipped ? one.bytes : 0);
        // Skipped games get an entry too, so that the list matches the request's games by
        // position.
        work.push_back(one);
    }
    return work;
}

std::string formatBytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    // The first division is done here, so unit 0 is already KB: 1536 bytes become 1.5 and print as
    // "1.5 KB".
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // The limit of 4 keeps the index inside the five units; larger values stay in PB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // Enough for the largest 64-bit number, which prints as "16384.0 PB".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::vector<std::string> describePlan(const ConversionPlan& plan) {
    std::vector<std::string> lines;
    lines.push_back("Plan of a " + std::string(targetName(plan.target)) + " conversion of " + std::to_string(plan.games.size()) +
                    " game(s) into " + utf8Of(plan.outputDir));
    for (const PlannedGame& game : plan.games) {
        std::string line = "  " + game.game + ": ";
        // A game that is not in the index, or has no launch batch, has no source to name.
        if (game.source) line += utf8Of(game.source->filename()) + ", ";
        if (game.alreadyConverted) {
            line += "already converted (" + game.becomes + "), skipped";
        } else {
            switch (game.state) {
            case PlannedGame::Source::present:
                line += formatBytes(game.archiveBytes) + ", unpacks to " + formatBytes(game.unpackedBytes) +
                        ", needs " + formatBytes(game.keptBytes);
                break;
            case PlannedGame::Source::downloadable: line += "missing, fetched by download on demand (size unknown)"; break;
            case PlannedGame::Source::missing: line += "missing"; break;
            }
            line += " -> " + game.becomes;
        }
        // Added after either form of the line, so a game that is skipped can show a problem as
        // well.
        if (game.problem) line += "; FAILS: " + *game.problem;
        lines.push_back(line);
    }
    lines.push_back("Games: " + std::to_string(plan.games.size()) + " (" + std::to_string(plan.present) +
                    " present, " + std::to_string(plan.downloadable) + " to download, " +
                    std::to_string(plan.missing) + " missing, " + std::to_string(plan.alreadyConverted) +
                    " already converted, " + std::to_string(plan.failing) + " will fail)");
    lines.push_back("Archives: " + formatBytes(plan.archiveBytes) + ", unpacking to " +
                    formatBytes(plan.unpackedBytes));
    lines.push_back("Space needed: about " + formatBytes(plan.neededBytes) + " (" +
                    formatBytes(plan.neededWithMargin()) + " with a 5 % margin)");
    lines.push_back("Free space on the output volume: " +
                    (plan.freeBytes ? formatBytes(*plan.freeBytes) : std::string("unknown")));
    for (const std::string& warning : plan.warnings) lines.push_back("WARNING: " + warning);
    // The order of the cases matters: a refusal outweighs the space, and the last case may read
    // freeBytes because the unknown case was handled before. Its subtraction stays above 0, since
    // enoughSpace() was false.
    std::string verdict;
    if (plan.refused)
        verdict = "REFUSED: " + *plan.refused;
    else if (!plan.freeBytes)
        verdict = "free space unknown, cannot tell whether the games fit";
    else if (plan.enoughSpace())
        verdict = "enough space";
    else
        verdict = "NOT ENOUGH SPACE: about " + formatBytes(plan.neededWithMargin() - *plan.freeBytes) +
                  " more is needed";
    // Added even to "enough space", because the sizes of these archives are unknown and the
    // estimate leaves them out.
    if (plan.downloadable > 0)
        verdict += "; " + std::to_string(plan.downloadable) + " archive(s) still to download are not counted";
    if (plan.failing > 0) verdict += "; " + std::to_string(plan.failing) + " game(s) will fail";
    lines.push_back("Verdict: " + verdict);
    return lines;
}

bool warnIfShortOfSpace(const ConversionPlan& plan, Logger& logger) {
    // After this line freeBytes is known to have a value, which the message below needs.
    if (plan.enoughSpace()) return false;
    logger.warn("Not enough free space in " + utf8Of(plan.outputDir) + ": the games need about " +
                formatBytes(plan.neededBytes) + " (" + formatBytes(plan.neededWithMargin()) +
                " with a 5 % margin), only " + formatBytes(*plan.freeBytes) +
                " are free. The conversion starts anyway.");
    return true;
}

void checkSpaceBeforeRun(const ConversionRequest& request, Logger& logger, const FreeSpaceSource& freeSpace) {
    try {
        // Plans with spaceOnly, so no archives are looked up for DOS games that are already
        // converted.
        warnIfShortOfSpace(planRun(request, freeSpace, true), logger);
    } catch (const std::exception& failure) {
        // Problems of single games are caught in Planner::plan and do not get here. What does
        // comes from around it, such as setting up the Planner or checking the output folder.
        logger.warn(std::string("The space needed could not be estimated: ") + failure.what());
    }
}

} // namespace zub
