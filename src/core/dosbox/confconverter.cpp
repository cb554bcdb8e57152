/*
 * Turns the dosbox.conf in a game's output folder into dosbox.cfg with the settings and dosbox.bat
 * with the launch commands. processV6 merges the settings with defaults, processV5 patches them
 * line by line; both hand what follows [autoexec] to createDosboxBat. From there convertLine sends
 * drive commands to the command handler and looks up other lines as batch files, which are
 * rewritten in place along with those they call. driveCommandsRewritten_ is shared by all these
 * passes, so that a batch file's drive commands are rewritten once. The dosbox.conf is removed
 * last, so a failure before that leaves it in place.
 */
#include "dosbox/confconverter.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "dosbox/lists.h"
#include "game/gamecontext.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/textfile.h"
#include "base/fileops.h"

#include <fstream>
#include <algorithm>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Compared with the start of the line after its "@" is gone, so "@echo off" is dropped as "echo
// off".
const std::vector<std::string> droppedLinePrefixes = {"cd ..", "cls", "mount c", "#", "exit", "echo off", "echo on"};

constexpr std::string_view blanksAndBreaks = " \r\n";

// Binary mode keeps "\n" from being expanded on Windows. The default mode empties the file;
// processV6 passes `app` to write behind the settings already there.
std::ofstream openForWriting(const fs::path& file, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(file, std::ios::binary | mode);
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
    return out;
}

std::string withoutLeadingAtAndBlanks(std::string_view line) { return std::string(trimLeft(line, "@ ")); }

bool endsWithBreak(const std::string& line) { return !line.empty() && line.back() == '\n'; }

std::string withoutBreak(const std::string& line) { return endsWithBreak(line) ? line.substr(0, line.size() - 1) : line; }

// The encoding a called batch file is read and written in, from what the detector names.
std::string usedEncoding(const std::string& detected) {
    const std::string upper = [&] {
        std::string text = detected;
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    }();
    // Text taken for one of these two is read as cp437, which has a character for each byte, so
    // that unchanged text is written back with the same bytes.
    if (upper == "TIS-620" || upper == "EUC-KR") return "cp437";
    if (upper == "CP949" || upper == "UHC") return "cp949";
    if (detected.empty()) return "UTF-8";
    return detected;
}

// A ready-made imgmount line with each quoted image named as it is on disk.
std::string withImagesOnDisk(const std::string& line, const CommandHandler& commandHandler) {
    // Between quotes lie the odd pieces: `imgmount d ".\cd\redal4.cue" -t cdrom` splits into the
    // command, the image at 1 and the options at 2.
    std::vector<std::string> pieces = split(line, '"');
    for (size_t i = 1; i < pieces.size(); i += 2) pieces[i] = commandHandler.onDisk(pieces[i]);
    return join(pieces, "\"");
}

// A line's text for a message, its NUL bytes shown as "\0" and without its line break.
std::string shownLine(std::string_view line) {
    std::string shown(trimRight(line, blanksAndBreaks));
    // The length is given because a plain literal would end at its NUL and be an empty search
    // text.
    replaceAll(shown, std::string_view("\0", 1), "\\0");
    return shown;
}

// Throws ConversionError when a launch line holds a NUL byte: the system would read the paths it
// names only up to it.
void refuseNul(std::string_view line, const std::string& where) {
    if (line.find('\0') != std::string_view::npos)
        throw ConversionError("the launch line \"" + shownLine(line) + "\" in " + where + " holds a NUL byte");
}

// The folder a "mount c" line mounts, as written (quotes removed); absent for any other line.
std::optional<std::string> driveCFolder(std::string_view line) {
    std::vector<std::string> tokens;
    // Empty tokens are left out, so "mount  c" with two blanks is recognised too.
    for (std::string& token : split(trim(line, whiteSpace), ' '))
        if (!token.empty()) tokens.push_back(std::move(token));
    if (tokens.size() < 2 || asciiLower(tokens[0]) != "mount") return std::nullopt;
    const std::string drive = asciiLower(tokens[1]);
    if (drive != "c" && drive != "c:") return std::nullopt;
    std::vector<std::string> pieces;
    // A folder with blanks is spread over several tokens; they are joined up to the first option.
    // `mount c ".\My Games" -freesize 100` gives ".\My Games". A line without a folder gives an
    // empty string, not an absent value.
    for (size_t i = 2; i < tokens.size() && !tokens[i].starts_with('-'); ++i) pieces.push_back(tokens[i]);
    std::string folder = join(pieces, " ");
    folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
    return folder;
}

// Whether a DOS path, taken from the folder DOSBox starts in, leads out of it: a drive of the host,
// a path from the root, or more ".." than folders.
bool leavesStartFolder(const std::string& dosPath) {
    // Tested on the text, since outside Windows "C:" is an ordinary file name to the path class.
    if (dosPath.size() >= 2 && dosPath[1] == ':') return true;
    const fs::path path = pathOfUtf8(localOSPath(dosPath));
    if (path.has_root_path()) return true;
    const fs::path normal = path.lexically_normal();
    // After normalising, a ".." that no folder cancels stands first: "a\..\.." gives "..", while
    // "a\.." gives "." and stays inside. An empty path stays inside too.
    return !normal.empty() && *normal.begin() == "..";
}

// The imgmount lines of the games' run.bat menus that are known, with what each becomes.
const std::map<std::string, std::string>& knownRunBatLines() {
    // The keys must match the whole line, letter case and blanks included; a line that differs
    // takes the general way through handleImgmount. The values number an image by its disc, not by
    // its place: the Aftermath disc is "redal4.cue" whether it stands first or last, where
    // handleImgmount would number it by position.
    static const std::map<std::string, std::string> lines = {
        {R"(imgmount d ".\ZubDOS\comconra\cd\Command & Conquer - Red Alert (USA) (Soviet Disc) (Rerelease) (19991021).cue" ".\ZubDOS\comconra\cd\Command & Conquer - Red Alert (USA) (Allied Disc) (Rerelease) (19991021).cue" ".\ZubDOS\comconra\cd\Red Alert Counterstrike CD3.cue" ".\ZubDOS\comconra\cd\Red Alert Aftermath CD4.cue" -t cdrom)",
         R"(imgmount d ".\cd\comma2.cue" ".\cd\comma1.cue" ".\cd\redal3.cue" ".\cd\redal4.cue" -t cdrom)"},
        {R"(imgmount d ".\ZubDOS\comconra\cd\Red Alert Aftermath CD4.cue" ".\ZubDOS\comconra\cd\Command & Conquer - Red Alert (USA) (Allied Disc) (Rerelease) (19991021).cue" ".\ZubDOS\comconra\cd\Command & Conquer - Red Alert (USA) (Soviet Disc) (Rerelease) (19991021).cue" ".\ZubDOS\comconra\cd\Red Alert Counterstrike CD3.cue" -t cdrom)",
         R"(imgmount d ".\cd\redal4.cue" ".\cd\comma1.cue" ".\cd\comma2.cue" ".\cd\redal3.cue" -t cdrom)"},
        {R"(imgmount d ".\ZubDOS\comconra\cd\Red Alert Counterstrike CD3.cue" ".\ZubDOS\comconra\cd\Command & Conquer - Red Alert (USA) (Allied Disc) (Rerelease) (19991021).cue" ".\ZubDOS\comconra\cd\Command & Conquer - Red Alert (USA) (Soviet Disc) (Rerelease) (19991021).cue" ".\ZubDOS\comconra\cd\Red Alert Aftermath CD4.cue" -t cdrom)",
         R"(imgmount d ".\cd\redal3.cue" ".\cd\comma1.cue" ".\cd\comma2.cue" ".\cd\redal4.cue" -t cdrom)"},
        {R"(imgmount d ".\ZubDOS\comconra\cd\Red Alert Aftermath CD4.cue" -t cdrom)",
         R"(imgmount d ".\cd\redal4.cue" -t cdrom)"},
        {R"(imgmount d ".\ZubDOS\Blood\cd\bloodcd1.cue" -t cdrom)", R"(imgmount d ".\cd\BLOODCD1.cue" -t cdrom)"},
        {R"(imgmount d ".\ZubDOS\comcon\cd\Command & Conquer CD-2.iso" ".\ZubDOS\comcon\cd\Command & Conquer CD-1.iso" ".\ZubDOS\comcon\cd\Covert Operations.cue" -t cdrom)",
         R"(imgmount d ".\cd\comma2.cue" ".\cd\comma1.cue" ".\cd\cover3.cue" -t cdrom)"},
        {R"(imgmount d ".\ZubDOS\comcon\cd\Covert Operations.cue" ".\ZubDOS\comcon\cd\Command & Conquer CD-2.iso" ".\ZubDOS\comcon\cd\Command & Conquer CD-1.iso" -t cdrom)",
         R"(imgmount d ".\cd\cover3.cue" ".\cd\comma2.cue" ".\cd\comma1.cue" -t cdrom)"},
    };
    return lines;
}

// The key a batch file is known by: its path, lower-cased.
std::string batchKey(const fs::path& file) { return toLowerText(utf8Of(file.lexically_normal())); }

} // namespace

// The command handler keeps a reference to the context, so the context must outlive this object.
ConfConverter::ConfConverter(const GameContext& context)
    : commandHandler(context), logger(context.logger), scriptDir(context.scriptDir),
      conversionConf(context.conversionConf) {}

// The user's own value counts in expert mode alone; otherwise the given default does.
std::string ConfConverter::getExpertParam(const std::string& value, const std::string& defaultValue) const {
    return conversionConf.useExpertMode ? value : defaultValue;
}

void ConfConverter::setUserParameters(DosboxConf& conf, const GameContext& context) const {
    // Checked before the first change, so that a configuration lacking a section fails with a
    // message naming the game and the section.
    for (const char* section : {"[sdl]", "[render]", "[joystick]", "[gus]"})
        if (!conf.hasSection(section))
            throw ConversionError(std::string("the DOSBox configuration of ") + context.game + " has no " + section +
                                  " section");
    conf.set("[sdl]", "fullscreen", "true");
    // For targets that keep the collection's screen settings these two stay as loaded; the other
    // settings here are applied for every target.
    if (!context.traits().keepsCollectionScreenSettings) {
        conf.set("[sdl]", "fullresolution", getExpertParam(conversionConf.fullresolutionCfg, "desktop"));
        conf.set("[sdl]", "output", getExpertParam(conversionConf.outputCfg, "texture"));
    }
    conf.set("[sdl]", "renderer", getExpertParam(conversionConf.rendererCfg, "auto"));
    conf.set("[sdl]", "vsync", conversionConf.vsyncCfg ? "true" : "false");
    // With another mapper setting, the mapper file of the loaded configuration stays.
    if (conversionConf.mapper == "mapper.map") conf.set("[sdl]", "mapperfile", "mapper.map");
    conf.set("[render]", "aspect", "true");
    conf.set("[joystick]", "buttonwrap", "false");
    conf.set("[gus]", "ultradir", "C:\\ULTRASND");
}

// The settings come in layers: the defaults, the game's dosbox.conf, for some targets the options
// file, and setUserParameters last, so that its values win.
void ConfConverter::processV6(const GameContext& context, const DosboxConf& defaultConf, const fs::path& optionsConf) {
    const fs::path dataDir = context.getLocalGameOutputDir();
    const fs::path outputDir = context.getLocalGameOutputDir();
    const fs::path gameConf = dataDir / "dosbox.conf";
    DosboxConf conf = loadDosboxConf(gameConf, defaultConf); // refuses a file too large to be read
    if (context.traits().keepsCollectionScreenSettings) conf = loadDosboxConf(optionsConf, conf);
    setUserParameters(conf, context);
    // Must come before the file is opened for appending: the [autoexec] section is added behind
    // these settings.
    writeDosboxConf(outputDir / "dosbox.cfg", conf);
    {
        std::ofstream cfg = openForWriting(outputDir / "dosbox.cfg", std::ios::app);
        std::ofstream bat = openForWriting(outputDir / "dosbox.bat");
        // The launch lines are taken from the file itself, not from the merged settings, so they
        // keep their order and wording.
        const std::vector<std::string> lines = readTextLines(gameConf);
        for (size_t i = 0; i < lines.size(); ++i) {
            // The first [autoexec] ends the search, and all lines after it count as launch lines.
            // Without one, dosbox.bat is created empty.
            if (!lines[i].starts_with("[autoexec]")) continue;
            cfg << lines[i];
            createDosboxBat(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end()),
                            bat, cfg, context);
            break;
        }
        // Closed before the test, since a full disk may show only when the last buffered text is
        // written.
        cfg.close();
        bat.close();
        if (!cfg || !bat) throw ConversionError("cannot write the launch files in " + utf8Of(outputDir));
    }
    // Reached only when both launch files are complete.
    fs::remove(gameConf);
}

// Works on the text line by line, so comments, order and settings not named here come through
// unchanged. Nothing is merged with defaults: a setting missing from the file is not added, apart
// from the two written along with "output".
void ConfConverter::processV5(const GameContext& context) {
    logger.log("  create dosbox.bat");
    const fs::path dataDir = context.getLocalGameOutputDir();
    const fs::path outputDir = context.getLocalGameOutputDir();
    const fs::path gameConf = dataDir / "dosbox.conf";
    requireLaunchFileSize(gameConf, "the DOSBox configuration");
    const std::vector<std::string> lines = readTextLines(gameConf);
    {
        std::ofstream cfg = openForWriting(outputDir / "dosbox.cfg");
        std::ofstream bat = openForWriting(outputDir / "dosbox.bat");
        const bool keepScreen = context.traits().keepsCollectionScreenSettings;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.starts_with("fullscreen")) {
                cfg << "fullscreen=true\n";
            } else if (line.starts_with("fullresolution")) {
                cfg << (keepScreen ? line
                                     : "fullresolution=" + getExpertParam(conversionConf.fullresolutionCfg, "desktop") + "\n");
            } else if (line.starts_with("output")) {
                cfg << (keepScreen ? line : "output=" + getExpertParam(conversionConf.outputCfg, "texture") + "\n");
                // These two have no line of their own to replace; written right after "output",
                // they fall into the same section.
                cfg << "renderer=" << getExpertParam(conversionConf.rendererCfg, "auto") << '\n';
                cfg << "vsync=" << (conversionConf.vsyncCfg ? "true" : "false") << '\n';
            } else if (line.starts_with("aspect")) {
                cfg << "aspect=true\n";
            } else if (line.starts_with("buttonwrap")) {
                cfg << "buttonwrap=false\n";
            } else if (line.starts_with("mapperfile") && conversionConf.mapper == "mapper.map") {
                cfg << "mapperfile=mapper.map\n";
            } else if (line.starts_with("ultradir")) {
                cfg << "ultradir=C:\\ULTRASND\n";
            } else if (line.starts_with("[autoexec]")) {
                cfg << line;
                createDosboxBat(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end()),
                                bat, cfg, context);
                break;
            } else {
                cfg << line;
            }
        }
        cfg.close();
        bat.close();
        if (!cfg || !bat) throw ConversionError("cannot write the launch files in " + utf8Of(outputDir));
    }
    fs::remove(gameConf);
}

void ConfConverter::createDosboxBat(const std::vector<std::string>& lines, std::ostream& bat, std::ostream& cfg,
                                    const GameContext& context) {
    // The folder in which called batch files are looked up. It starts as the output folder and
    // grows with each "cd" that is kept, so it is shared by all lines of the game and depends on
    // their order.
    std::vector<std::string> whereWeAt = {utf8Of(context.getLocalGameOutputDir())};
    for (const std::string& line : lines) {
        // In debug mode the configuration shows the collection's own line as a comment; the
        // converted command goes to dosbox.bat.
        if (conversionConf.useDebugMode) cfg << "# " << line;
        convertLine(line, bat, context, whereWeAt);
    }
}

// convertLine names this file in its error messages: it is the one in the collection, while the
// copy being converted lies in the output folder.
fs::path ConfConverter::collectionConf(const GameContext& context) {
    return getCollectionGamesConfDir(context.zubCollectionDir, context.collectionVersion) / pathOfUtf8(context.game) / "dosbox.conf";
}

// Writes what one launch line becomes to dosbox.bat, or nothing when it is dropped. Lines copied
// as they are still carry their own line break, while the rewritten mount lines are made from
// `bare` and get a new one.
void ConfConverter::convertLine(const std::string& lineIn, std::ostream& bat, const GameContext& context,
                                std::vector<std::string>& whereWeAt) {
    const std::string line = withoutLeadingAtAndBlanks(lineIn);
    refuseNul(line, utf8Of(collectionConf(context)));
    // The collection's own "mount c" line is left out (the target mounts the game folder itself), but
    // one leading out of the collection is no game of it.
    if (const auto folder = driveCFolder(line); folder && leavesStartFolder(*folder))
        throw ConversionError("the launch line \"" + shownLine(line) + "\" in " + utf8Of(collectionConf(context)) +
                              " mounts " + *folder + " as drive C, outside the collection folder " +
                              utf8Of(context.zubCollectionDir) + ": it is not followed");
    // Has to follow the drive C check above, because "mount c" is among the dropped prefixes and
    // would leave before being looked at.
    if (!CommandHandler::useLine(line, droppedLinePrefixes)) return;
    const std::string lower = asciiLower(line);
    const std::string bare(trimRight(line, blanksAndBreaks));
    const char* afterMount = conversionConf.useDebugMode ? "\npause\n" : "\n";
    if (lower.starts_with("c:")) {
        bat << line;
    } else if (lower.starts_with("cd ")) {
        const std::vector<std::string> words = split(bare, ' ');
        const std::string target = commandHandler.reducePathZubPart(std::string(trim(words.back(), whiteSpace)));
        const fs::path outputDir = context.getLocalGameOutputDir();
        // The launch starts in the game's folder already, so for the game Blood "cd blood" would
        // look for a second one and is dropped, unless the game really has a subfolder of that
        // name.
        if (asciiLower(target) == asciiLower(context.game) &&
            !fs::is_directory(resolvePath(outputDir, outputDir / pathOfUtf8(localOSPath(target)), &logger))) {
            logger.log("    cd command: '" + bare + "' -> path is game name and no existing subpath, removed");
            return;
        }
        logger.log("    cd command: '" + bare + "' -> kept");
        bat << line;
        // Folders add up: after "cd a" and "cd b" a batch file is looked up in a/b. Lines starting
        // with "cd .." were dropped before this point.
        whereWeAt.push_back(target);
    } else if (lower.starts_with("imgmount ")) {
        const auto [rewritten, drive] = commandHandler.handleImgmount(bare);
        // The drive is released first, so that the letter is free for the new mount.
        bat << "imgmount -u " << drive << '\n' << rewritten << afterMount;
    } else if (lower.starts_with("mount ")) {
        const auto [rewritten, drive] = commandHandler.handleMount(bare);
        bat << "imgmount -u " << drive << '\n' << rewritten << afterMount;
    } else if (lower.starts_with("boot ")) {
        // handleBoot ends its line itself, so no break is added.
        bat << commandHandler.handleBoot(bare);
    } else if (asciiLower(bare) == "call run" || asciiLower(bare) == "call run.bat") {
        logger.warn("    game uses call run.bat");
        // Must run before the general pass below. It rewrites the imgmount lines and marks run.bat
        // as done, so that the general pass then deals with its other lines, such as "choice" and
        // nested calls.
        if (isListed(gamesWithRunBatHandling, context.game)) handleRunBat(context);
        std::vector<std::string> handled;
        handlePotentialSubFile(line, context, handled, whereWeAt);
        bat << line;
    } else {
        // Any other line may name a batch file. If no such file is found, nothing is changed and
        // the line is simply copied.
        std::vector<std::string> handled;
        handlePotentialSubFile(line, context, handled, whereWeAt);
        bat << line;
    }
}

void ConfConverter::handlePotentialSubFile(const std::string& line, const GameContext& context,
                                           std::vector<std::string>& handledSubFiles,
                                           const std::vector<std::string>& whereWeAt) {
    // The list of handled files is new for each launch line, and the batch file named by the line
    // itself has depth 1.
    handlePotentialSubFile(line, context, handledSubFiles, whereWeAt, 1);
}

// Finds the batch file a line names, rewrites it in place and goes on with the files it calls.
// "call setup" leads to "setup.bat"; "game.exe" leads to "game.exe.bat", which as a rule does not
// exist and ends the search quietly.
void ConfConverter::handlePotentialSubFile(const std::string& line, const GameContext& context,
                                           std::vector<std::string>& handledSubFiles,
                                           const std::vector<std::string>& whereWeAt, int depth) {
    if (isListed(gamesWithoutSubFileHandling, context.game)) return;
    const std::string lowered = asciiLower(withoutLeadingAtAndBlanks(line));
    std::string name = line;
    if (lowered.starts_with("call ")) {
        name = lowered;
        replaceAll(name, "call ", "");
    }
    name = std::string(trimRight(name, blanksAndBreaks));
    if (!asciiLower(name).ends_with(".bat")) name += ".bat";

    fs::path file;
    // The first entry is the output folder, the others are the folders entered since by "cd".
    for (const std::string& folder : whereWeAt) file /= pathOfUtf8(localOSPath(folder));
    file = (file / pathOfUtf8(localOSPath(name))).lexically_normal();
    // Batch files are called whatever the letter case of their names and folders.
    file = resolvePath(context.getLocalGameOutputDir(), file, &logger);
    std::error_code ec;
    // Not an error: the line may start a program or be a plain DOS command.
    if (!fs::exists(file, ec) || fs::is_directory(file, ec)) return;
    const std::string key = toLowerText(utf8Of(file));
    // Ends loops, such as two batch files calling each other. It comes before the depth check, so
    // a call back to a file already handled does not count as too deep.
    if (std::find(handledSubFiles.begin(), handledSubFiles.end(), key) != handledSubFiles.end()) return;
    // Checked before the file is read, since it is overwritten further down.
    commandHandler.requireInsideGame(file, "the batch file");
    // A file at exactly the limit is still handled; the next level throws instead of being left
    // with unconverted drive commands.
    if (depth > batchCallDepthLimit)
        throw ConversionError("the batch file " + utf8Of(file) + " is reached through " + std::to_string(depth) +
                              " nested calls, more than the " + std::to_string(batchCallDepthLimit) +
                              " that are followed: its drive commands would keep the collection's paths");

    requireLaunchFileSize(file, "the batch file");
    const std::string raw = readBinaryFile(file);
    if (raw.find('\0') != std::string::npos)
        for (const std::string& rawLine : splitTextLines(raw)) refuseNul(rawLine, "the batch file " + utf8Of(file));
    // The "choice" lines below are turned into "jchoice", which is looked for beside the batch
    // file. Overwriting is allowed because several batch files may share a folder.
    fs::copy_file(scriptDir / "data" / "JCHOICE.EXE", file.parent_path() / "JCHOICE.EXE",
                  fs::copy_options::overwrite_existing);
    const std::string detected = detectEncoding(raw);
    const std::string encoding = usedEncoding(detected);
    logger.log("    Handle Bat File (enc:" + detected + "->" + encoding + ") " + utf8Of(file), LogLevel::Warning);
    // Recorded before the lines are walked, so that a file calling itself is not entered again.
    handledSubFiles.push_back(key);

    std::string text;
    try {
        text = convertEncoding(raw, encoding, "UTF-8");
    } catch (const std::exception& e) {
        throw ConversionError("cannot read the batch file " + utf8Of(file) + " as " + encoding + ": " + e.what());
    }
    std::string patched;
    const bool misterType = context.traits().layout == GameLayout::tdlIndex;
    // The drive commands of a file are rewritten once: a second pass would rewrite what is rewritten.
    const bool rewriteDrives = driveCommandsRewritten_.insert(batchKey(file)).second;
    for (const std::string& rawLine : splitTextLines(text)) {
        // The leading "@" and blanks are not written back.
        std::string content = withoutLeadingAtAndBlanks(withoutBreak(rawLine));
        const std::string lower = asciiLower(content);
        if (trimRight(lower, blanksAndBreaks) == "c:" && misterType) {
            logger.log("      Remove c: for MiSTeR", LogLevel::Warning);
            // Drops the line together with its break.
            continue;
        }
        std::optional<std::string> rewritten;
        if (rewriteDrives) {
            try {
                // An absent result means that the line is not a drive command to rewrite, and the
                // branches below look at it.
                rewritten = rewriteBatchDriveCommand(content);
            } catch (const ConversionError& failure) {
                throw ConversionError("the line \"" + shownLine(content) + "\" of the batch file " + utf8Of(file) +
                                      ": " + failure.what());
            }
        }
        if (rewritten) {
            content = *rewritten;
        } else if (lower.find("c:\\") != std::string::npos) {
            // For the game Blood, "cd c:\play" becomes "cd E:\GAMES\Blood\play". For other layouts
            // the line stays as it is, and in neither case is it looked up as a batch file.
            if (misterType) {
                const std::string folder = "E:\\GAMES\\" + context.game;
                replaceAll(content, "c:", folder);
                replaceAll(content, "C:", folder);
            }
        } else if (lower.starts_with("choice ")) {
            replaceAll(content, "choice ", "jchoice ");
            replaceAll(content, "CHOICE ", "JCHOICE ");
        } else {
            // The lookup folder is handed on unchanged: a "cd" inside a batch file does not move
            // it.
            handlePotentialSubFile(content, context, handledSubFiles, whereWeAt, depth + 1);
        }
        patched += content;
        // Lines get DOS breaks, and a last line without a break stays without one.
        if (endsWithBreak(rawLine)) patched += "\r\n";
    }
    std::string encoded;
    try {
        // Fails when the rewritten text holds a character that the file's encoding lacks.
        encoded = convertEncoding(patched, "UTF-8", encoding);
    } catch (const std::exception& e) {
        throw ConversionError("cannot write the batch file " + utf8Of(file) + " as " + encoding + ": " + e.what());
    }
    // Written once all lines are converted, so a failure before this leaves this batch file as it
    // was.
    writeFileWhole(file, encoded, "the batch file");
}

// Answers the replacement without a final line break, which the caller adds, or nothing when the
// line is to stay.
std::optional<std::string> ConfConverter::rewriteBatchDriveCommand(const std::string& line) {
    const std::string bare(trimRight(line, blanksAndBreaks));
    const std::string lower = asciiLower(bare);
    const bool imgmount = lower.starts_with("imgmount ");
    const bool mount = lower.starts_with("mount ");
    const bool boot = lower.starts_with("boot ");
    // A path made of the batch file's parameters or variables is known only when it runs.
    if ((!imgmount && !mount && !boot) || bare.find('%') != std::string::npos) return std::nullopt;
    std::vector<std::string> words;
    for (std::string& word : split(lower, ' '))
        if (!word.empty()) words.push_back(std::move(word));
    // An unmount line names no image or folder. The lines produced here contain such commands too.
    if (std::find(words.begin(), words.end(), "-u") != words.end()) return std::nullopt;
    // A mount needs the command, a drive and a path: "mount d" has two words and is left alone.
    if (!boot && words.size() < 3) return std::nullopt;
    // Left in place here, whereas convertLine drops such a line from the launch commands.
    if (mount && (words[1] == "c" || words[1] == "c:")) return std::nullopt;
    const std::string afterMount = conversionConf.useDebugMode ? "\r\npause" : "";
    if (imgmount) {
        // A known menu line is replaced whole, with no unmount line before it. Its images are
        // looked up on disk but not renamed.
        if (const auto known = knownRunBatLines().find(bare); known != knownRunBatLines().end())
            return withImagesOnDisk(known->second, commandHandler) + afterMount;
        const auto [rewritten, drive] = commandHandler.handleImgmount(bare);
        return "imgmount -u " + drive + "\r\n" + rewritten + afterMount;
    }
    if (mount) {
        const auto [rewritten, drive] = commandHandler.handleMount(bare);
        return "imgmount -u " + drive + "\r\n" + rewritten + afterMount;
    }
    // handleBoot ends with a line feed, which would come on top of the break added by the caller.
    return std::string(trimRight(commandHandler.handleBoot(bare), "\n"));
}

// Rewrites the imgmount lines of the game's run.bat, from the table of known lines where possible
// and through the command handler otherwise. Other lines are copied without their leading "@" and
// blanks.
void ConfConverter::handleRunBat(const GameContext& context) {
    const std::map<std::string, std::string>& knownLines = knownRunBatLines();
    const fs::path runBat = resolveEntry(context.getLocalGameOutputDir(), "run.bat", &logger);
    if (!fs::exists(runBat)) {
        // Logged without failing the game; convertLine still writes the call.
        logger.error("      run.bat not found");
        return;
    }
    // A working copy that grows with the lines handled. A line that occurs again takes its first
    // result, because handling it twice would look for images under names they lost in the first
    // pass.
    std::map<std::string, std::string> table = knownLines;
    std::string text;
    requireLaunchFileSize(runBat, "the batch file");
    for (const std::string& rawLine : readTextLines(runBat)) {
        refuseNul(rawLine, "the batch file " + utf8Of(runBat));
        const std::string line = withoutLeadingAtAndBlanks(rawLine);
        if (asciiLower(line).starts_with("imgmount ")) {
            const std::string key(trimRight(line, blanksAndBreaks));
            auto found = table.find(key);
            if (found == table.end()) {
                // `true` says that the line comes from a batch file of the game, so the game's
                // folder is cut off together with the collection's: ".\ZubDOS\Blood\cd\x.cue"
                // becomes ".\cd\x.cue".
                const auto [rewritten, drive] = commandHandler.handleImgmount(key, true);
                text += "imgmount -u " + drive + "\n";
                found = table.emplace(key, rewritten).first;
            } else if (knownLines.contains(key)) {
                // Harmless when the line comes up again, since names already spelled as on disk
                // stay the same.
                found->second = withImagesOnDisk(found->second, commandHandler);
            }
            text += found->second + (conversionConf.useDebugMode ? "\npause\n" : "\n");
        } else {
            text += line;
        }
    }
    // The text is gathered with plain line feeds and gets its DOS breaks in one step; a "\r\n"
    // added earlier would come out as "\r\r\n".
    replaceAll(text, "\n", "\r\n");
    writeFileWhole(runBat, text, "the batch file");
    // Tells handlePotentialSubFile, which convertLine calls next, to leave the drive commands of
    // this file alone.
    driveCommandsRewritten_.insert(batchKey(runBat));
}

} // namespace zub
