/*
 * Takes one unpacked game through to the layout its target system expects. The collection's
 * configuration and description are copied in, a converter chosen by collection version runs, and
 * a finishing step for the target then merges, moves or zips the results. The finishing steps read
 * dosbox.cfg and dosbox.bat from the game folder, so they can only run after the converter. Paths
 * created outside the game folder are noted in the journal first, and failures are thrown as
 * ConversionError.
 */
#include "dosconversion/gamegenerator.h"

#include "shell/journal.h"

#include "collections/imagecache.h"
#include "dosbox/confconverter.h"
#include "mapping/mapping.h"
#include "mister/mister.h"
#include "shell/errors.h"
#include "shell/fileops.h"
#include "shell/logger.h"
#include "shell/nameresolver.h"
#include "shell/textfile.h"
#include "shell/ziparchive.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

// Each archive name without its ".zip" must be a key of the game index, because copyGameFiles
// looks up the short name that way. A game may need several: bardtal3 unpacks two archives, one
// after the other.
const std::map<std::string, std::vector<std::string>> needsFirstGame = {
    {"roadware", {"Roadwar 2000 (1987).zip"}},
    {"eob2", {"Eye of the Beholder (1991).zip"}},
    {"bardtal2", {"Bard's Tale 1, The - Tales Of The Unknown (1987).zip"}},
    {"bardtal3",
     {"Bard's Tale 1, The - Tales Of The Unknown (1987).zip", "Bard's Tale 2, The - The Destiny Knight (1988).zip"}},
    {"MM2", {"Might and Magic - Book 1 (1986).zip"}},
    {"vengexca", {"Spirit of Excalibur (1990).zip"}},
    {"WC2DLX", {"Wing Commander (1990).zip"}},
    {"darkdes2", {"Dark Designs I - Grelminars Staff (1990).zip"}},
    {"whalvoy2", {"Whale's Voyage (1993).zip"}},
};

// The game index, the joypad table, the default configuration and the logger are held by reference
// and must outlive this object. The converter receives *this during construction; it is declared
// after the members set from the arguments, so those are ready by then, but journal and stop are
// not yet initialised.
GameGenerator::GameGenerator(std::string game_, std::string gameDir_, std::string genre_, fs::path outputDir_,
                             std::string collectionVersion_, bool useLongFolderNames_, bool useGenreSubFolders_,
                             DosGame metadata_, std::string conversionType_, ConversionConf conversionConf_,
                             fs::path zubCollectionDir_, const GameIndex& fullnameToGameDir_, fs::path scriptDir_,
                             const Keyb2Joypad::GamesConf& gamesConf_, const DosboxConf& defaultDosboxConf_,
                             Logger& logger_)
    : game(std::move(game_)), gameDir(std::move(gameDir_)), genre(std::move(genre_)), outputDir(std::move(outputDir_)),
      collectionVersion(std::move(collectionVersion_)), useLongFolderNames(useLongFolderNames_),
      useGenreSubFolders(useGenreSubFolders_), metadata(std::move(metadata_)),
      conversionType(std::move(conversionType_)), conversionConf(std::move(conversionConf_)),
      zubCollectionDir(std::move(zubCollectionDir_)), fullnameToGameDir(fullnameToGameDir_),
      scriptDir(std::move(scriptDir_)), gamesConf(gamesConf_), defaultDosboxConf(defaultDosboxConf_), logger(logger_),
      confConverter(std::make_unique<ConfConverter>(*this)) {}

// Defined here because the header only forward-declares ConfConverter, and unique_ptr needs the
// complete type to delete it.
GameGenerator::~GameGenerator() = default;

fs::path GameGenerator::getLocalParentOutputDir() const {
    return useGenreSubFolders ? outputDir / genre : outputDir;
}

// Does nothing when no journal is set, so callers need not check.
void GameGenerator::noteCreating(const fs::path& path) const {
    if (journal) journal->add(path);
}

fs::path GameGenerator::getLocalGameOutputDir() const { return getLocalParentOutputDir() / gameDir; }

fs::path GameGenerator::getLocalGameDataOutputDir() const { return getLocalGameOutputDir(); }

// The game folder as the target system sees it. With prefix "/roms", genre "Action" and gameDir
// "doom.pc" this gives "/roms/Action/doom.pc"; retrobat gets backslashes as separators.
// rezipForDosboxPure searches the launch commands for this exact text, so a change here must match
// what the converter writes.
std::string GameGenerator::getEmulationGameOutputDir() const {
    const std::string separator = conversionType == retrobat ? "\\" : "/";
    std::string path = getRomsFolderPrefix(conversionType, conversionConf) + separator;
    if (useGenreSubFolders) path += genre + separator;
    return path + gameDir;
}

// The order matters: the converter follows the copying of dosbox.conf, and postConversion comes
// last because it may move the game folder or delete it after zipping.
void GameGenerator::convertGame() {
    copyGameFiles();
    if (collectionVersion == ZUBDOS)
        confConverter->processV6(*this, defaultDosboxConf,
                                 zubCollectionDir / "Zub" / "emulators" / "dosbox" / "options.conf");
    else
        confConverter->processV5(*this);
    specificFixes();
    postConversion();
}

void GameGenerator::copyGameFiles() {
    const fs::path gameConfDir = getCollectionGamesConfDir(zubCollectionDir, collectionVersion) / game;
    const fs::path dataDir = getLocalGameDataOutputDir();
    logger.log("  copy dosbox conf");
    fs::copy_file(gameConfDir / "dosbox.conf", dataDir / "dosbox.conf", fs::copy_options::overwrite_existing);
    // Copying does not promise to keep the modification time, so it is carried over explicitly.
    fs::last_write_time(dataDir / "dosbox.conf", fs::last_write_time(gameConfDir / "dosbox.conf"));

    for (const fs::directory_entry& entry : fs::directory_iterator(gameConfDir)) {
        // Only a warning for the user: the file is not converted here, and the search ends at the
        // first match in any letter case.
        if (equalsIgnoreCase(entry.path().filename().string(), "exception.bat")) {
            logger.warn("  This game has specific exception launch configuration");
            break;
        }
    }

    const fs::path description = getLocalGameOutputDir() / getCleanGameID(metadata, ".txt");
    {
        std::ofstream out(description, std::ios::binary | std::ios::trunc);
        out << metadata.desc;
        // Closing flushes the buffered text, so a full disk shows up in the check that follows
        // instead of being lost in the destructor.
        out.close();
        if (!out) throw ConversionError("cannot write the description " + description.string());
    }

    const auto previous = needsFirstGame.find(game);
    if (previous == needsFirstGame.end()) return;
    const fs::path gamesDir = getCollectionGamesDir(zubCollectionDir, collectionVersion);
    for (const std::string& archiveName : previous->second) {
        logger.log("  unzipping previous game " + archiveName);
        // Drops the four characters of ".zip": "Eye of the Beholder (1991).zip" becomes the index
        // key "Eye of the Beholder (1991)".
        const std::string longName = archiveName.substr(0, archiveName.size() - 4);
        const auto shortName = fullnameToGameDir.find(longName);
        if (shortName == fullnameToGameDir.end())
            throw ConversionError("the earlier game " + longName + " that " + game + " needs is not in the game index");
        // Unpacked beside the game rather than in the collection, which is never changed.
        const fs::path staging = getLocalGameOutputDir() / ".previous-game";
        // Clears what an interrupted attempt may have left, so that old files do not mix with the
        // new ones. A missing folder is no error.
        fs::remove_all(staging);
        // The archive and its folder are found whatever the letter case of their names; the folder
        // keeps its name as packed, which the game's own commands find the same way.
        const fs::path archive = resolveEntry(gamesDir, archiveName, &logger);
        extractZip(archive, staging, stop);
        const fs::path from = resolveEntry(staging, shortName->second, &logger);
        const fs::path to = getLocalGameOutputDir() / from.filename();
        if (!fs::is_directory(from))
            throw ConversionError("the archive " + archive.string() + " holds no folder " + shortName->second);
        // Checked before the rename, because on some systems renaming a folder onto an existing
        // empty one replaces it without an error.
        if (fs::exists(to)) throw ConversionError("cannot move the earlier game: " + to.string() + " exists");
        fs::rename(from, to);
        // Also discards anything the archive held besides the game's folder.
        fs::remove_all(staging);
    }
}

void GameGenerator::specificFixes() {
    // The place for fixes of single games once their configuration is converted; none needs one.
}

// Picks the finishing by target; related targets share one. A type that matches no branch is left
// as the converter made it, without an error.
void GameGenerator::postConversion() {
    if (conversionType == retropie)
        retropiePostConversion();
    else if (conversionType == esoteric || conversionType == simplemenu)
        opendinguxPostConversion();
    else if (conversionType == mister)
        postConversionForMister(*this);
    else if (conversionType == recalbox)
        recalboxPostConversion();
    else if (conversionType == batocera || conversionType == retrobat)
        batoceraPostConversion();
    else if (conversionType == emuelec)
        emuelecPostConversion();
}

namespace {

// Binary mode writes line ends exactly as given on every platform. The default mode empties an
// existing file; pass std::ios::app to extend it.
std::ofstream openText(const fs::path& file, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(file, std::ios::binary | mode);
    if (!out) throw ConversionError("cannot write " + file.string());
    return out;
}

// Call this before the stream goes out of scope: a failed final flush in the destructor would go
// unnoticed.
void closeText(std::ofstream& out, const fs::path& file) {
    out.close();
    if (!out) throw ConversionError("cannot write " + file.string());
}

// The mount line a distribution without a launch script gets before the launch commands.
std::string mountLine(const GameGenerator& generator, const std::string& folder) {
    // With prefix "/roms", genre "Action" and folder "doom.pc" the line is "mount c
    // /roms/Action/doom.pc"; without genre folders it is "mount c /roms/doom.pc".
    std::string line = "mount c " + getRomsFolderPrefix(generator.conversionType, generator.conversionConf) + "/";
    if (generator.useGenreSubFolders) line += generator.genre + "/";
    return line + folder + "\n";
}

// Text of a DOSBox mapper file: each line names an emulated key event and, in quotes, the host key
// bound to it.
constexpr const char* opendinguxMapper =
    "key_space \"key 308\"\n"
    "key_lshift \"key 32\"\n"
    "key_lctrl \"key 304\"\n"
    "key_lalt \"key 306\"\n"
    "key_esc \"key 27\"\n"
    "key_enter \"key 13\"\n"
    "key_up \"key 273\"\n"
    "key_down \"key 274\"\n"
    "key_right \"key 275\"\n"
    "key_left \"key 276\"\n"
    "key_n \"key 9\"\n"
    "key_y \"key 8\"\n";

} // namespace

// Folds the launch commands into the configuration and moves that file out of the game folder,
// next to it, named after the cleaned game ID.
void GameGenerator::retropiePostConversion() {
    logger.log("  retropie post-conversion");
    const fs::path folder = getLocalGameOutputDir();
    {
        // Appended text lands in whatever section ends the file, so the commands run at start-up
        // only while [autoexec] is the last section of dosbox.cfg.
        std::ofstream cfg = openText(folder / "dosbox.cfg", std::ios::app);
        cfg << mountLine(*this, gameDir) << "c:\n" << readBinaryFile(folder / "dosbox.bat");
        closeText(cfg, folder / "dosbox.cfg");
    }
    fs::remove(folder / "dosbox.bat");
    const fs::path conf = getLocalParentOutputDir() / getCleanGameID(metadata, ".conf");
    noteCreating(conf);
    fs::rename(folder / "dosbox.cfg", conf);
}

void GameGenerator::opendinguxPostConversion() {
    logger.log("  opendingux post-conversion");
    const std::string imageFolder = conversionType == esoteric ? ".previews" : ".media";
    std::error_code ec;
    // The test for a set cover comes first, as it guards the dereference. The error code keeps an
    // unreadable path from throwing; it is treated like a missing cover.
    if (!metadata.frontPic || !fs::is_regular_file(*metadata.frontPic, ec)) {
        // Many games have no cover: the menu shows them without a preview.
        logger.warn("  " + game + " has no cover in the collection: converted without a preview");
    } else {
        makePreviews(imageFolder);
    }
    // Independent of the cover: a game without a preview still gets its mapper file.
    if (conversionConf.mapper == "mapper.map") {
        const fs::path file = getLocalGameOutputDir() / "mapper.map";
        std::ofstream out = openText(file);
        out << opendinguxMapper;
        closeText(out, file);
    }
}

// Requires metadata.frontPic to be set, because it is dereferenced unchecked;
// opendinguxPostConversion tests it before calling.
void GameGenerator::makePreviews(const std::string& imageFolder) {
    const fs::path previews = getLocalParentOutputDir() / imageFolder;
    fs::create_directories(previews);
    const fs::path preview = previews / (game + ".pc.png");
    noteCreating(preview);
    copyKeepingTime(*metadata.frontPic, preview);
    try {
        // Works on the copy just made, so the cover in the collection keeps its size.
        resize(preview);
    } catch (const std::exception& e) {
        throw ConversionError("cannot make the preview of " + game + " from its cover " +
                              metadata.frontPic->string() + ": " + e.what());
    }
    const fs::path gamePreviews = getLocalGameOutputDir() / imageFolder;
    fs::create_directories(gamePreviews);
    // Reuses the picture already resized, so both previews are the same and the resizing happens
    // once.
    fs::copy_file(preview, gamePreviews / "dosbox.png", fs::copy_options::overwrite_existing);
}

void GameGenerator::recalboxPostConversion() {
    logger.log("  Recalbox post-conversion");
    if (conversionConf.mapper == "p2k") {
        const fs::path templateFile = scriptDir / "data" / "P2K.template.txt";
        if (!fs::exists(templateFile))
            throw ConversionError("the pad-to-keyboard template " + templateFile.string() + " is missing");
        std::string text;
        for (std::string line : readTextLines(templateFile)) {
            replaceAll(line, "{GameID}", metadata.name);
            // Lines are joined without adding a line end, so this relies on readTextLines keeping
            // the one each line had.
            text += line;
        }
        const fs::path file = getLocalParentOutputDir() / (game + ".pc.p2k.cfg");
        noteCreating(file);
        std::ofstream out = openText(file);
        out << text;
        closeText(out, file);
    }
    // Must stay last: it deletes the game folder once the zip is complete.
    if (conversionConf.dosboxPureZip) rezipForDosboxPure();
}

void GameGenerator::batoceraPostConversion() {
    logger.log("  Batocera/Retrobat post-conversion");
    // The mapping has to come before the zipping, which looks for padto.keys in the game folder
    // and moves it beside the archive.
    if (conversionConf.mapper == "padto.keys")
        Mapping(gamesConf, game, getCleanGameID(metadata, ""), getLocalGameOutputDir(), conversionConf,
                collectionVersion, scriptDir, logger)
            .mapForBatocera();
    if (conversionConf.dosboxPureZip) rezipForDosboxPure();
}

// Merges dosbox.cfg and dosbox.bat into one dosbox.conf, rewrites the mounts to paths inside the
// zip, packs the game folder and then deletes it. Needs both files to be present.
void GameGenerator::rezipForDosboxPure() {
    logger.log("    ReZip game for dosbox-pure");
    const fs::path folder = getLocalGameOutputDir();
    std::string conf;
    bool autoexec = false;
    // Keeps the settings up to [autoexec] and drops whatever follows that header; the commands
    // from dosbox.bat take its place.
    for (const std::string& rawLine : readTextLines(folder / "dosbox.cfg")) {
        const std::string line(trimRight(rawLine, " \r\n"));
        if (line == "[autoexec]") {
            autoexec = true;
            break;
        }
        conf += line + "\n";
    }
    if (!autoexec) throw ConversionError((folder / "dosbox.cfg").string() + " has no [autoexec] section");
    conf += "[autoexec]\n";
    const std::string emulationFolder = getEmulationGameOutputDir();
    for (const std::string& line : readTextLines(folder / "dosbox.bat")) {
        // Commands other than mounts are copied unchanged. The test ignores letter case and
        // expects the command at the very start of the line.
        if (!asciiLower(line).starts_with("mount")) {
            conf += line;
            continue;
        }
        std::string rewritten = line;
        // Inside the zip the game folder is drive C, so its path becomes "c:". With emulation
        // folder "/roms/doom.pc", the line mount d "/roms/doom.pc/cd" -t cdrom turns into subst d
        // c:\cd.
        replaceAll(rewritten, "mount ", "subst ");
        replaceAll(rewritten, "MOUNT ", "SUBST ");
        replaceAll(rewritten, emulationFolder, "c:");
        replaceAll(rewritten, "\"", "");
        replaceAll(rewritten, " -t floppy", "");
        replaceAll(rewritten, " -t cdrom", "");
        // Must follow the replacement of the emulation folder, whose path is written with forward
        // slashes and would no longer match. For retrobat that path is already joined with
        // backslashes.
        if (conversionType != retrobat) std::replace(rewritten.begin(), rewritten.end(), '/', '\\');
        logger.log("      " + std::string(trimRight(line, " \r\n")));
        logger.log("      converted to " + std::string(trimRight(rewritten, " \r\n")));
        conf += rewritten;
    }
    {
        // Replaces the dosbox.conf that copyGameFiles brought from the collection.
        std::ofstream out = openText(folder / "dosbox.conf");
        out << conf;
        closeText(out, folder / "dosbox.conf");
    }
    // Both are merged into dosbox.conf by now; removing them before zipping keeps them out of the
    // archive.
    fs::remove(folder / "dosbox.cfg");
    fs::remove(folder / "dosbox.bat");

    // Removes the last extension: "doom.pc" gives "doom.zip" and "doom.keys". convertedGameOutputs
    // derives the zip name in the same way, so the two must change together.
    const std::string base = fs::path(gameDir).stem().string();
    const fs::path parent = getLocalParentOutputDir();
    if ((conversionType == batocera || conversionType == retrobat) && fs::exists(folder / "padto.keys")) {
        noteCreating(parent / (base + ".keys"));
        fs::rename(folder / "padto.keys", parent / (base + ".keys"));
    }

    // Written under a temporary name: an archive cut short never passes for a converted game.
    WholeFileWriter archive(parent / (base + ".zip"));
    noteCreating(archive.temporary());
    noteCreating(archive.file());
    // The folder is deleted only after the commit, so a stop or an error while zipping leaves the
    // unpacked game in place.
    zipFolder(folder, archive.temporary(), stop);
    archive.commit();
    fs::remove_all(folder);
}

// Splits the game in two: its data goes to pcdata under the short name, its launch files to pc
// under gameDir. convertedGameOutputs expects both folders.
void GameGenerator::emuelecPostConversion() {
    logger.log("  Emuelec post-conversion");
    const fs::path pcdata = outputDir / "pcdata";
    const fs::path pc = outputDir / "pc";
    fs::create_directories(pcdata);
    fs::create_directories(pc);
    const fs::path dataFolder = useGenreSubFolders ? pcdata / genre : pcdata;
    fs::create_directories(dataFolder);
    const fs::path moved = dataFolder / gameDir;
    const fs::path data = dataFolder / game;
    noteCreating(moved);
    noteCreating(data);
    // Tested before anything is moved, so a clash leaves the game folder where it was.
    if (fs::exists(data))
        throw ConversionError("cannot move " + getLocalGameOutputDir().string() + " to " + data.string() +
                              ": that name is taken");
    // Moved first under its own name, then renamed: "doom.pc" goes to pcdata/doom.pc and from
    // there to pcdata/doom.
    moveNoReplace(getLocalGameOutputDir(), moved);
    moveNoReplace(moved, data);

    const fs::path launch = useGenreSubFolders ? pc / genre / gameDir : pc / gameDir;
    noteCreating(launch);
    fs::create_directories(launch);
    const std::string id = getCleanGameID(metadata, "");
    {
        // Stays empty; the launch commands go into dosbox-SDL2.conf below.
        std::ofstream empty = openText(launch / (id + ".bat"));
        closeText(empty, launch / (id + ".bat"));
    }
    moveNoReplace(data / "dosbox.bat", launch / "dosbox.bat");
    moveNoReplace(data / "dosbox.cfg", launch / "dosbox-SDL2.conf");
    // Copied rather than moved, so the description is found with the data and with the launch
    // files.
    fs::copy_file(data / (id + ".txt"), launch / (id + ".txt"), fs::copy_options::overwrite_existing);
    if (fs::exists(data / "mapper.map") && conversionConf.mapper == "mapper.map")
        moveNoReplace(data / "mapper.map", launch / "mapper.map");
    {
        std::string batch = readBinaryFile(launch / "dosbox.bat");
        // The data folder has lost its ".pc", so the paths in the commands must lose it too. The
        // mount line below uses game instead of gameDir for the same reason.
        replaceAll(batch, ".pc", "");
        std::ofstream cfg = openText(launch / "dosbox-SDL2.conf", std::ios::app);
        cfg << mountLine(*this, game) << "c:\n" << batch;
        closeText(cfg, launch / "dosbox-SDL2.conf");
    }
    // Its commands are now at the end of dosbox-SDL2.conf.
    fs::remove(launch / "dosbox.bat");
}

} // namespace zub
