/*
 * Turns the folder of one converted game into a MiSTer package. postConversionForMister() runs the
 * sequence: batsAndMounts() translates "dosbox.bat" into "1_Start.bat", and while it does so the
 * converters move the mounted disk images out of the game folder into "cd", "floppy" or "bootdisk"
 * and return the replacing commands. The description and the cover then become one picture, and
 * the folder is zipped, or moved aside with a stub zip in its place. Translating a command has
 * side effects on disk, so the order of steps matters: an image is no longer where the batch names
 * it once its command has been converted. Failures are mostly reported by throwing
 * ConversionError.
 */
#include "mister/mister.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "dosbox/dosboxconfv6.h"
#include "dosbox/lists.h"
#include "game/gamecontext.h"
#include "metadata/outputnames.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/ziparchive.h"
#include "base/platform.h"
#include "base/textfile.h"

#include "base/image.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Batches -------------------------------------------------------------------------------------------

// The setup programs, in the order "3_Setup.bat" tries them.
constexpr std::array<std::string_view, 7> setupPrograms = {"setsound.exe", "sound.exe",   "sound.com", "install.exe",
                                                           "install.com",  "setup.exe",   "setup.com"};

// Label and program of each section of "3_Setup.bat", in file order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> setupSections = {{
    {":sound1", "setsound.exe"},
    {":sound2", "sound.exe"},
    {":sound3", "sound.com"},
    {":setup1", "setup.exe"},
    {":setup2", "setup.com"},
    {":install1", "install.exe"},
    {":install2", "install.com"},
}};

// DOS batches take CR LF on every host.
void writeBatch(const fs::path& file, const std::vector<std::string>& lines) {
    // The lines must come without line ends. The second test of the stream, after close(), catches
    // write errors that show up when the buffer is flushed.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
    out << text;
    out.close();
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
}

// Whether "3_Setup.bat" must first enter the game's own sub-folder: the game lies in a folder named
// after it, and the top level holds no more than one candidate (that folder or a setup program).
bool setupEntersGameFolder(const GameContext& context) {
    const fs::path dataDir = context.getLocalGameOutputDir();
    if (!fs::exists(dataDir / pathOfUtf8(context.game))) return false;
    const std::string gameLower = toLowerText(context.game);
    // A top level with just the folder "game" counts 1, so the batch enters it. With "game" and
    // "setup.exe" the count is 2 and the batch stays where it is, since a setup program can be
    // started from there.
    int candidates = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataDir)) {
        const std::string name = toLowerText(utf8Of(entry.path().filename()));
        if (name == gameLower || std::find(setupPrograms.begin(), setupPrograms.end(), name) != setupPrograms.end())
            ++candidates;
    }
    return candidates <= 1;
}

// Pictures ------------------------------------------------------------------------------------------

constexpr int pictureWidth = 640;
constexpr int pictureHeight = 480;
constexpr int margin = 10;
constexpr int coverWidth = 200;
constexpr int textColumnWidth = pictureWidth - coverWidth;
constexpr int fontPixels = 12; // DejaVu Sans at 12 pixels
// Stands for a line feed while the description is split into words; layoutAboutText() recognises
// it as a word of its own.
constexpr std::string_view paragraphMark = "\xEF\xBF\xBD"; // U+FFFD

// One line of text as a mask cropped to its ink.
Image drawText(const fs::path& fontFile, std::string_view text) { return renderText(fontFile, fontPixels, text); }

// The renderer crops what it draws to the ink of the text, so a line of lower-case letters alone
// would come out lower than the font's line. Each drawn line, and the line height, therefore start
// with this strut, a box-drawing bar that spans the font's full line height, cut off afterwards.
constexpr std::string_view strut = "\xE2\x94\x82"; // U+2502

// The width of the ink alone, so blanks at the ends of a line add nothing to it.
int textWidth(const fs::path& fontFile, std::string_view text) { return drawText(fontFile, text).width; }

// The height of the text set on one line. Very long texts are measured in pieces cut at blanks.
int oneLineHeight(const fs::path& fontFile, std::string_view text) {
    constexpr size_t pieceSize = 1000;
    // Starting from the bare strut gives a minimum height even when the text has no tall letters.
    int height = drawText(fontFile, strut).height;
    while (!text.empty()) {
        size_t cut = text.size();
        if (cut > pieceSize) {
            // Cuts at the last blank up to index 1000, else at the next one after it, else takes
            // the whole rest. A cut at 0 has to be refused: after the first round the text starts
            // with the blank it was cut at, and an empty piece would keep the loop from advancing.
            cut = text.rfind(' ', pieceSize);
            if (cut == std::string_view::npos || cut == 0) cut = text.find(' ', pieceSize);
            if (cut == std::string_view::npos) cut = text.size();
        }
        const std::string piece = std::string(strut) + std::string(text.substr(0, cut));
        height = std::max(height, drawText(fontFile, piece).height);
        text.remove_prefix(cut);
    }
    return height;
}

// One line as a mask whose rows are those of the font's line and whose columns are those of the
// line's ink, so that it starts at the margin and ends within the width it was wrapped to.
Image renderLine(const fs::path& fontFile, std::string_view line) {
    const Image full = drawText(fontFile, std::string(strut) + std::string(line));
    // The line without the strut tells how many columns to keep, counted from the right edge. If
    // the full mask is 105 wide and the line alone 100, columns 5 to 104 are copied. The minimum
    // keeps the first column from becoming negative.
    const int width = std::min(textWidth(fontFile, line), full.width);
    Image cut(width, full.height, 1);
    for (int y = 0; y < full.height; ++y)
        std::copy_n(full.row(y) + (full.width - width), width, cut.row(y));
    return cut;
}

// The length of the white-space character at the start of text, or 0: ASCII white space and the
// Unicode blanks and separators.
size_t whiteSpaceLength(std::string_view text) {
    // The text must not be empty, as the first byte is read without a check.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F)) return 1;
    // The two-byte forms are U+0085 and U+00A0, so a no-break space separates words here too.
    if (c == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (text.size() < 3) return 0;
    // Three bytes packed into one number make the UTF-8 forms comparable as ranges: e2 80 89
    // becomes 0xE28089 and falls between the two bounds below.
    const unsigned int code = (static_cast<unsigned int>(c) << 16) | (byte(1) << 8) | byte(2);
    if (code == 0xE19A80) return 3;                         // U+1680
    if (code >= 0xE28080 && code <= 0xE2808A) return 3;     // U+2000 to U+200A
    if (code == 0xE280A8 || code == 0xE280A9) return 3;     // U+2028, U+2029
    if (code == 0xE280AF || code == 0xE2819F) return 3;     // U+202F, U+205F
    if (code == 0xE38080) return 3;                         // U+3000
    return 0;
}

// The words are views into the caller's text, which must outlive them. Runs of white space give no
// empty words. Stepping one byte at a time through other characters works because a UTF-8
// continuation byte cannot be the first byte of a blank.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        const size_t blank = whiteSpaceLength(text.substr(i));
        if (blank > 0) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
            i += blank;
        } else {
            if (start == std::string_view::npos) start = i;
            ++i;
        }
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

// The cover as 8-bit RGB, its alpha dropped, scaled to the cover width.
Image scaledCover(const fs::path& cover) {
    const Image scaled = readImageScaled(cover, [&](int width, int height) {
        // Keeps the proportions, rounded down: a cover of 600 by 800 becomes 200 by 266. The
        // product is formed in 64 bits so that it cannot overflow an int. A cover of 3000 by 10
        // would come out with height 0 and is refused.
        const int newHeight = static_cast<int>(static_cast<long long>(coverWidth) * height / width);
        if (newHeight <= 0) throw ConversionError("the cover " + utf8Of(cover) + " is too wide to scale");
        return std::make_pair(coverWidth, newHeight);
    });
    return toRgb(scaled);
}

} // namespace

// The batch tests for the setup programs in turn and jumps to the section of the first one
// present, so the sound setups win over the installers and general setups. The labels used in the
// goto lines must match those in setupSections.
void createSetupBat(const GameContext& context) {
    std::vector<std::string> lines = {"@echo off"};
    if (setupEntersGameFolder(context)) lines.push_back("cd " + context.game);
    lines.emplace_back();
    lines.insert(lines.end(), {"IF EXIST setsound.exe goto :sound1", "IF EXIST sound.exe goto :sound2",
                               "IF EXIST sound.com goto :sound3", "IF EXIST install.exe goto :install1",
                               "IF EXIST install.com goto :install2", "IF EXIST setup.exe goto :setup1",
                               "IF EXIST setup.com goto :setup2"});
    lines.emplace_back();
    // Reached when none of the tests above has jumped.
    lines.insert(lines.end(), {"ECHO No setup files were found for this game.  You will need to manually run the "
                               "appropriate setup in DOS.",
                               "pause", "goto :END"});
    // The closing goto keeps DOS from running on into the next section after the called program
    // returns.
    for (const auto& [label, program] : setupSections)
        lines.insert(lines.end(), {"", std::string(label), "call " + std::string(program), "goto :END"});
    lines.insert(lines.end(), {"", ":END", "CLS"});
    writeBatch(context.getLocalGameOutputDir() / "3_Setup.bat", lines);
}

// The name edited here must stay the one batsAndMounts() gives the start batch.
void createEditBat(const GameContext& context) {
    writeBatch(context.getLocalGameOutputDir() / "4_Edit.bat", {"@echo off", "edit 1_Start.bat"});
}

// Greedy word wrap with two widths: lines beside the cover get the narrow column, later ones the
// full picture. Widths are measured with the real font, and the caller advances by lineHeight for
// each line returned.
AboutTextLayout layoutAboutText(const fs::path& fontFile, std::string_view description, int coverHeight) {
    if (!fs::is_regular_file(fontFile)) throw ConversionError("the font " + utf8Of(fontFile) + " is missing");
    std::string text = validUtf8(description);
    // The blanks around the mark make splitWords() return it as a separate word, even where the
    // line feed touched a letter.
    replaceAll(text, "\n", " " + std::string(paragraphMark) + " ");

    AboutTextLayout layout;
    if (text.find_first_not_of(' ') == std::string::npos) return layout;
    // Carriage returns are blanked for measuring because this text goes to the renderer unsplit;
    // in the wrapped lines they vanish as white space.
    std::string measured = text;
    replaceAll(measured, "\r", " ");
    layout.lineHeight = oneLineHeight(fontFile, measured);

    int columnWidth = textColumnWidth;
    int runningHeight = 0;
    std::string current;
    // Words are joined as blank plus word, so a line starts with one surplus blank, which is
    // dropped here.
    const auto finishLine = [&] { layout.lines.push_back(current.starts_with(' ') ? current.substr(1) : current); };
    const auto grow = [&] {
        runningHeight += layout.lineHeight;
        // Widens the column for the lines that follow once they start clear of the cover. With a
        // cover 266 high and lines of 15, 18 lines give 270, still below 276, and the 19th gives
        // 285. The margin in the sum leaves a gap of at least ten pixels under the cover.
        if (runningHeight >= coverHeight + margin) columnWidth = pictureWidth;
    };
    for (const std::string_view word : splitWords(text)) {
        if (word == paragraphMark) {
            finishLine();
            layout.lines.emplace_back();
            current.clear();
            grow();
        } else if (const std::string longer = current + " " + std::string(word);
                   textWidth(fontFile, longer) <= columnWidth - 2 * margin) {
            current = longer;
        } else {
            // A word too wide for the column is not broken: the line before it is closed and the
            // word starts a new one, running past the edge if it must.
            finishLine();
            current = " " + std::string(word);
            grow();
        }
    }
    // The loop stores a line when the next one begins, so the last one is still pending here.
    if (!current.empty()) finishLine();
    return layout;
}

void text2png(const fs::path& scriptDir, std::string_view description, const fs::path& cover, const fs::path& picture) {
    const fs::path fontFile = scriptDir / "data" / "mister" / "DejaVuSans.ttf";
    if (!fs::is_regular_file(fontFile)) throw ConversionError("the font " + utf8Of(fontFile) + " is missing");

    Image canvas(pictureWidth, pictureHeight, 3);
    const Image coverImage = scaledCover(cover);
    // The cover starts at 440 - 10 = 430 and ends at 630, which leaves the margin on the right.
    // Narrow lines run from 10 to at most 430 and so stop where it begins.
    paste(canvas, coverImage, textColumnWidth - margin, margin);

    // The scaled cover has to exist first, since its height decides where the text may widen.
    const AboutTextLayout layout = layoutAboutText(fontFile, description, coverImage.height);
    const std::vector<std::uint8_t> white = {255, 255, 255};
    int y = margin;
    for (const std::string& line : layout.lines) {
        // Lines that would start below the picture are left out. Blank lines draw nothing but
        // still move y, which keeps the gaps between paragraphs.
        if (y >= pictureHeight) break;
        if (line.find_first_not_of(' ') != std::string::npos) drawMask(canvas, renderLine(fontFile, line), white, margin, y);
        y += layout.lineHeight;
    }
    writeImage(canvas, picture);
}

// Game step -----------------------------------------------------------------------------------------

namespace {

// Games whose collection folder holds a CD image the game does not use (path below the data folder).
const std::map<std::string, std::string> unusedCds = {
    {"heromm2d", R"(.\CD\Heroes of Might and Magic 2.cue)"},
    {"VirtSqua", R"(.\cd\V_SQUAD.CUE)"},
    {"SSN21Se", R"(.\cd\SEAWOLF___.cue)"},
    {"FIFAInte", R"(.\CD\FIFA.International.Soccer.cue)"},
    {"vengexca", R"(..\spirexc\CD\SPIRIT.cue)"},
    {"whalvoy2", R"(..\whalvoy1\cd\whalvoy1.cue)"},
    {"WC2DLX", R"(..\WC\cd\WC.cue)"},
};

// run.bat image commands with a known replacement.
const std::map<std::string, std::string> readyRunBatLines = {
    {R"(imgmount d ".\cd\comma2.iso" ".\cd\comma1.iso" ".\cd\cover3.cue" -t cdrom)",
     R"(imgset ide10 "/cd/comcon/comma2.iso")"},
    {R"(imgmount d ".\cd\cover3.cue" ".\cd\comma2.iso" ".\cd\comma1.iso" -t cdrom)",
     R"(imgset ide10 "/cd/comcon/cover3.cue")"},
    {R"(imgmount d ".\cd\redal2.iso" ".\cd\redal1.iso" ".\cd\redal3.cue" ".\cd\redal4.cue" -t cdrom)",
     R"(imgset ide10 "/cd/comconra/redal2.iso")"},
    {R"(imgmount d ".\cd\redal4.cue" ".\cd\redal1.iso" ".\cd\redal2.iso" ".\cd\redal3.cue" -t cdrom)",
     R"(imgset ide10 "/cd/comconra/redal4.cue")"},
    {R"(imgmount d ".\cd\redal3.cue" ".\cd\redal1.iso" ".\cd\redal2.iso" ".\cd\redal4.cue" -t cdrom)",
     R"(imgset ide10 "/cd/comconra/redal3.cue")"},
    {R"(imgmount d .\cd\redal4.cue -t cdrom)", R"(imgset ide10 "/cd/comconra/redal4.cue")"},
};

// inSet() lower-cases the extension it looks up and not the entries, so the entries of these three
// sets must be in lower case, with the dot.
constexpr std::array<std::string_view, 6> cdImageExtensions = {".ccd", ".sub", ".cue", ".iso", ".img", ".bin"};
constexpr std::array<std::string_view, 3> cdAudioMoved = {".ogg", ".mp3", ".wav"};
constexpr std::array<std::string_view, 2> cdAudioDeleted = {".flac", ".fla"};

template <size_t N> bool inSet(const std::array<std::string_view, N>& set, const std::string& extension) {
    return std::find(set.begin(), set.end(), asciiLower(extension)) != set.end();
}

// "@call run \r" becomes "call run", so the comparisons in the batch converters need not consider
// echo suppression, indentation or line ends.
std::string lineTrimmed(std::string_view line) { return std::string(trimRight(trimLeft(line, "@ "), " \r\n")); }

// DOSBox's unmount commands: ao486 has nothing to undo.
bool isUnmount(const std::string& line) { return asciiLower(line).starts_with("imgmount -u"); }

// The last component of a path, with both separators.
std::string fileNameOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Splits at the last dot and leaves the dot with the extension: "a.b.cue" gives "a.b" and ".cue".
// A name whose single dot comes first has no extension.
std::pair<std::string, std::string> stemAndExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// Fails the game when a path would lead outside the output folder.
void requireInsideOutput(const GameContext& context, const fs::path& path) {
    std::error_code rootError;
    std::error_code pathError;
    // Both paths are resolved, links and ".." included, before they are compared. The comparison
    // goes component by component, so "/data/out2" does not count as inside "/data/out", which a
    // comparison of text prefixes would accept. The output folder itself is refused as well.
    const fs::path root = fs::weakly_canonical(context.outputDir, rootError);
    const fs::path target = fs::weakly_canonical(path, pathError);
    const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (rootError || pathError || rootEnd != root.end() || target == root)
        throw ConversionError("the path " + utf8Of(path) + " lies outside the output folder " +
                              utf8Of(context.outputDir));
}

// Every line gets CR LF, whatever line ends the text was built with.
void writeCrLf(const fs::path& file, std::string text) {
    // Reducing to LF first keeps an existing CR LF from turning into CR CR LF.
    replaceAll(text, "\r\n", "\n");
    replaceAll(text, "\n", "\r\n");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
    out << text;
    out.close();
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
}

// The listing is complete before it is returned, so callers can move or delete entries while they
// loop over it. Sorting makes the order the same on different file systems.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Gives, for instance, imgset ide10 "/cd/<game>/GAME.cue" and ends the line itself, so
// batsAndMounts() adds no line feed.
std::string imgsetLine(const std::string& device, const std::string& folder, const GameContext& context,
                       const std::string& name) {
    return "imgset " + device + " \"/" + folder + "/" + context.game + "/" + name + "\"\n";
}

void logMove(const GameContext& context, const std::string& name, const std::string& folder) {
    context.logger.log("      move " + name + " to " + folder + " folder");
}

// The zip base name for the game: its MiSTer name, with " (2)", " (3)", ... when an earlier game of
// the run already took it.
std::string uniqueMisterName(const GameContext& context, const MisterNames* names) {
    const std::string base = misterCleanName(context.metadata);
    // Taken by a game of the run (placed or not yet), or by what the output folder holds.
    const fs::path placedParent = context.placedOutputDir / context.getLocalParentOutputDir().lexically_relative(context.outputDir);
    // symlink_status() looks at the link itself, so a dangling link also counts as taken. Both
    // output roots are searched, in "games", in "games-data" and in the folder where the zip is
    // first packed, because the name is used in all three places.
    const auto taken = [&](const std::string& name) {
        std::error_code ec;
        if (names && names->contains(name)) return true;
        for (const fs::path& root : {context.outputDir, context.placedOutputDir})
            if (fs::exists(fs::symlink_status(root / "games" / pathOfUtf8(name + ".zip"), ec)) ||
                fs::exists(fs::symlink_status(root / "games-data" / pathOfUtf8(name), ec)))
                return true;
        return fs::exists(fs::symlink_status(context.getLocalParentOutputDir() / pathOfUtf8(name + ".zip"), ec)) ||
               fs::exists(fs::symlink_status(placedParent / pathOfUtf8(name + ".zip"), ec));
    };
    std::string name = base;
    // Numbers are tried from the unnumbered name each time: "X", then "X (2)", then "X (3)", until
    // one is free.
    for (int number = 2; taken(name); ++number) name = base + " (" + std::to_string(number) + ")";
    if (name != base)
        context.logger.warn("    MiSTer name " + base + " is taken by another game, using " + name);
    return name;
}

} // namespace

// Records the choice so that later calls with the same map avoid it. The map goes from MiSTer name
// to short name, the direction TDLindexer::index() expects. Without a map, just the folders on
// disk are checked.
std::string takeMisterName(const GameContext& context, MisterNames* names) {
    const std::string name = uniqueMisterName(context, names);
    if (names) (*names)[name] = context.game;
    return name;
}

// "Rock & Roll's #1 (1990)" becomes "Rock and Rolls 1 (1990)". Dropping characters can make two
// different titles equal, although getCleanGameID() told them apart; uniqueMisterName() settles
// that.
std::string misterCleanName(const DosGame& game) {
    std::string name = getCleanGameID(game, "");
    static const std::array<std::pair<std::string_view, std::string_view>, 13> replacements = {{
        {"+", ""},
        {"'", ""},
        {"\xC2\xB5", "mu"}, // micro sign
        {"\xC2\xBF", ""},   // inverted question mark
        {"\xC3\xA9", "e"},  // e acute
        {"\xC3\xA1", ""},   // a acute
        {"\xC5\x8D", "o"},  // o macron
        {"#", ""},
        {"\xC2\xBD", ""}, // one half
        {"$", ""},
        {"\xC3\xA0", "a"}, // a grave
        {"&", "and"},
        {",", ""},
    }};
    for (const auto& [from, to] : replacements) replaceAll(name, from, to);
    return name;
}

void removeUnusedCds(const std::string& game, const fs::path& dataDir, Logger& logger) {
    const auto found = unusedCds.find(game);
    if (found == unusedCds.end()) return;
    // Entries naming an earlier game of the series mean the copy of it inside this game's folder.
    std::string relative = found->second;
    // "..\WC\cd\WC.cue" becomes "WC\cd\WC.cue", looked up below the data folder.
    if (relative.starts_with("..\\")) relative.erase(0, 3);
    const fs::path image = resolveName(dataDir, relative, &logger).lexically_normal();
    const fs::path folder = image.parent_path();
    if (!fs::is_directory(folder)) return;
    // The image is removed with its companions: files of the same stem and an image extension,
    // such as the .bin beside a .cue. Audio tracks stay.
    const std::string stem = stemAndExtension(utf8Of(image.filename())).first;
    for (const fs::path& entry : sortedEntries(folder)) {
        const auto [entryStem, extension] = stemAndExtension(utf8Of(entry.filename()));
        if (!sameNameIgnoringCase(entryStem, stem) || !inSet(cdImageExtensions, extension) ||
            !fs::is_regular_file(entry))
            continue;
        logger.log("      remove unused cd file " + utf8Of(entry.filename()));
        fs::remove(entry);
    }
}

fs::path locateMountedFiles(const std::string& path, const GameContext& context) {
    // The launch batch may name the image or folder in any letter case; the answer names it as on disk.
    const fs::path local = pathOfUtf8(localOSPath(path));
    const auto inside = [&](const fs::path& folder) {
        return resolvePath(folder, (folder / local).lexically_normal(), &context.logger);
    };
    const std::array<fs::path, 3> candidates = {
        inside(context.getLocalGameOutputDir()),
        inside(context.getLocalGameOutputDir()),
        inside(context.outputDir),
    };
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    // When nothing was found this returns a path that does not exist, so the callers test for it:
    // convertCD() warns, while convertFloppy() and convertBootDisk() throw.
    return candidates.back();
}

std::string convertMountedFolder(const std::string& letter, const fs::path& located, const GameContext& context) {
    std::string folder = utf8Of(located);
    // With a separator at the end, fileNameOf() would return an empty name.
    if (folder.ends_with('\\') || folder.ends_with('/')) folder.pop_back();
    const std::string name = fileNameOf(folder);
    context.logger.log("      subst folder " + name + " as " + letter + ":");
    // The letter is released first, so that it is free when the second command assigns it.
    return "subst " + letter + ": /d\n" + "subst " + letter + ": " + context.game + "\\" + name + "\n";
}

std::string convertCD(const fs::path& located, const GameContext& context, const std::string& letter) {
    const fs::path cdRoot = context.outputDir / "cd";
    fs::create_directories(cdRoot);
    if (fs::is_directory(located)) return convertMountedFolder("d", located, context);
    const std::string name = fileNameOf(utf8Of(located));
    // Drive d goes to the first CD device, other letters to the second. The line is built before
    // the existence test because it is returned even for a missing image, which only causes a
    // warning.
    const std::string line = imgsetLine(letter == "d" ? "ide10" : "ide11", "cd", context, name);
    if (!fs::exists(located)) {
        context.logger.warn("      CD image " + utf8Of(located) + " not found, nothing moved");
        return line;
    }
    requireInsideOutput(context, located);
    const fs::path target = cdRoot / pathOfUtf8(context.game);
    context.noteCreating(target);
    fs::create_directories(target);
    const fs::path folder = located.parent_path();
    const std::string stem = stemAndExtension(name).first;
    // A .cue is of no use without its .bin, so files that share the image's stem move together.
    for (const fs::path& entry : sortedEntries(folder)) {
        const std::string entryName = utf8Of(entry.filename());
        const auto [entryStem, extension] = stemAndExtension(entryName);
        if (!sameNameIgnoringCase(entryStem, stem) || !inSet(cdImageExtensions, extension) ||
            !fs::is_regular_file(entry))
            continue;
        logMove(context, entryName, "cd");
        moveNoReplace(entry, target / pathOfUtf8(entryName));
    }
    // Tracks are chosen by extension alone, since their names need not follow the image. If a
    // folder holds several images, the first conversion takes the tracks along.
    for (const fs::path& entry : sortedEntries(folder)) {
        const std::string entryName = utf8Of(entry.filename());
        if (!inSet(cdAudioMoved, stemAndExtension(entryName).second) || !fs::is_regular_file(entry)) continue;
        logMove(context, entryName, "cd");
        moveNoReplace(entry, target / pathOfUtf8(entryName));
    }
    for (const fs::path& entry : sortedEntries(folder))
        if (inSet(cdAudioDeleted, stemAndExtension(utf8Of(entry.filename())).second) && fs::is_regular_file(entry))
            fs::remove(entry);
    return line;
}

std::string convertFloppy(const fs::path& located, const GameContext& context, const std::string& letter) {
    const fs::path root = context.outputDir / "floppy";
    fs::create_directories(root);
    if (fs::is_directory(located)) return convertMountedFolder(letter, located, context);
    // Unlike a missing CD image, a missing floppy image fails the game. The named file moves
    // alone, without companions.
    if (!fs::exists(located)) throw ConversionError("the floppy image " + utf8Of(located) + " does not exist");
    requireInsideOutput(context, located);
    context.noteCreating(root / pathOfUtf8(context.game));
    fs::create_directories(root / pathOfUtf8(context.game));
    const std::string name = fileNameOf(utf8Of(located));
    logMove(context, name, "floppy");
    moveNoReplace(located, root / pathOfUtf8(context.game) / pathOfUtf8(name));
    return imgsetLine("fdd0", "floppy", context, name);
}

std::string convertBootDisk(const fs::path& located, const GameContext& context) {
    const fs::path root = context.outputDir / "bootdisk";
    fs::create_directories(root);
    if (fs::is_directory(located)) return convertMountedFolder("c", located, context);
    if (!fs::exists(located)) throw ConversionError("the hard-disk image " + utf8Of(located) + " does not exist");
    requireInsideOutput(context, located);
    context.noteCreating(root / pathOfUtf8(context.game));
    fs::create_directories(root / pathOfUtf8(context.game));
    const std::string name = fileNameOf(utf8Of(located));
    // The image is renamed, not converted: "disk.img" moves as "disk.vhd" with its content
    // unchanged, and the returned command must use the new name.
    const std::string vhd = stemAndExtension(name).first + ".vhd";
    logMove(context, name, "bootdisk");
    moveNoReplace(located, root / pathOfUtf8(context.game) / pathOfUtf8(vhd));
    return imgsetLine("ide00", "bootdisk", context, vhd);
}

// Picks the converter from the words of the command. In imgmount d .\cd\GAME.cue -t cdrom the
// letter is word 1, the path word 2 and the last word the type, which leads to convertCD(). A
// command other than a mount is a boot from an image and goes to the floppy drive.
std::string handlesFileType(const std::string& line, size_t pathPosition, const GameContext& context) {
    const std::vector<std::string> words = split(line, ' ');
    if (words.size() <= pathPosition || words.size() < 2)
        throw ConversionError("the command \"" + line + "\" names no image or folder");
    const auto unquoted = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
        return text;
    };
    const fs::path located = locateMountedFiles(unquoted(words[pathPosition]), context);
    if (words[0] != "imgmount" && words[0] != "mount") return convertFloppy(located, context, "a");
    const std::string last(trim(words.back(), " \r\n"));
    const std::string letter = words[1];
    if (last == "cdrom" || last == "iso") {
        const std::string result = convertCD(located, context, letter);
        // Further images stand between the first path and the closing "-t" pair. In imgmount d
        // a.cue b.cue -t cdrom there are six words, so i covers just index 3. They are moved
        // beside the first, but their commands are dropped, so the batch sets the first image.
        if (words.size() > 5 && words[3] != "-t")
            for (size_t i = 3; i <= words.size() - 3; ++i)
                convertCD(locateMountedFiles(unquoted(words[i]), context), context, letter);
        return result;
    }
    if (last == "floppy") return convertFloppy(located, context, letter);
    // Without a type at the end the letter decides: c means a hard-disk image, and other letters
    // are treated as CD drive d.
    if (trim(letter, " \r\n") == "c") return convertBootDisk(located, context);
    return convertCD(located, context, "d");
}

std::string convertImgMount(const std::string& line, const GameContext& context) {
    return handlesFileType(line, 2, context);
}

std::string convertMount(const std::string& line, const GameContext& context) {
    return handlesFileType(line, 2, context);
}

// A boot command has no drive letter, so its path is word 1, where the mount commands have it as
// word 2.
std::string convertBoot(const std::string& line, const GameContext& context) {
    return handlesFileType(line, 1, context);
}

// A line that sets mididevice to mt32 becomes "mt32-pi -m -v"; fluidsynth and default give the -g
// form. Other settings are kept as remarks. The caller adds the line feed.
std::string convertSoundConfig(const std::string& line) {
    if (line.find("mididevice") != std::string::npos) {
        if (line.find("mt32") != std::string::npos) return "mt32-pi -m -v";
        if (line.find("fluidsynth") != std::string::npos) return "mt32-pi -g -v";
        if (line.find("default") != std::string::npos) return "mt32-pi -g -v";
    }
    return "REM " + line;
}

void handleRunBat(const GameContext& context) {
    const fs::path runBat = resolveEntry(context.getLocalGameOutputDir(), "run.bat", &context.logger);
    if (!fs::exists(runBat)) {
        // Logged without throwing, so the start batch is still completed.
        context.logger.error("    run.bat not found");
        return;
    }
    std::map<std::string, std::string> converted;
    std::string text;
    requireLaunchFileSize(runBat, "the batch file");
    for (const std::string& rawLine : readTextLines(runBat)) {
        const std::string line = lineTrimmed(rawLine);
        const std::string lower = asciiLower(line);
        if (lower.starts_with("imgmount ")) {
            if (isUnmount(line)) continue;
            // These keys are compared with the whole trimmed line, so a difference in case or
            // spacing sends the command through the general conversion.
            if (const auto ready = readyRunBatLines.find(line); ready != readyRunBatLines.end()) {
                text += ready->second + "\n";
                continue;
            }
            // The first conversion moves the image away, so a repeated command could not find it
            // again; its earlier result is reused instead.
            auto found = converted.find(line);
            if (found == converted.end()) found = converted.emplace(line, convertImgMount(line, context)).first;
            text += found->second + "\n";
        } else if (lower.starts_with("config ")) {
            text += convertSoundConfig(line) + "\n";
        } else {
            text += line + "\n";
        }
    }
    // The text goes to a temporary file and commit() comes last, so a failed write does not reach
    // the point where "run.bat" is replaced.
    WholeFileWriter writer(runBat);
    writeCrLf(writer.temporary(), text);
    writer.commit();
}

// Rewrites the launch batch line by line; the first matching branch decides. Some tests use the
// lower-cased copy and others the line as written, but the text passed on keeps its original case.
void batsAndMounts(const GameContext& context) {
    const fs::path folder = context.getLocalGameOutputDir();
    const fs::path source = folder / "dosbox.bat";
    if (!fs::exists(source)) throw ConversionError("the launch batch " + utf8Of(source) + " is missing");
    std::string text;
    for (const std::string& rawLine : readTextLines(source)) {
        const std::string line = lineTrimmed(rawLine);
        const std::string lower = asciiLower(line);
        if (lower == "c:" || lower.starts_with("path=") || lower.starts_with("path =")) continue;
        if (line.starts_with("imgmount")) {
            if (!isUnmount(line)) text += convertImgMount(line, context);
        } else if (line.starts_with("mount") && !lower.starts_with("mountain")) {
            text += convertMount(line, context);
        } else if (line == "boot -l c") {
            // The exact boot forms have to be tested before the general prefix below, where
            // convertBoot() would take "-l" for the path of an image.
            text += "imgset r\n";
        } else if (line == "boot" || line == "boot -l a") {
            context.logger.error("      Impossible to convert \"" + line + "\" command");
            text += line + "\n";
        } else if (line.starts_with("boot") && line != "boots") {
            text += convertBoot(line, context);
        } else if (lower.size() == 2 && lower[1] == ':' && std::string_view("dfghijk").find(lower[0]) != std::string_view::npos) {
            // A bare change to one of these drives becomes "f:". The letter e is not among them,
            // so "e:" passes unchanged, as does a drive letter inside a longer command.
            text += "f:\n";
        } else if (lower == "call run" || lower == "call run.bat") {
            if (isListed(gamesWithRunBatHandling, context.game)) handleRunBat(context);
            text += line + "\n";
        } else {
            text += line + "\n";
        }
    }
    writeCrLf(folder / "1_Start.bat", text);
    createSetupBat(context);
    createEditBat(context);
    // Removed last, so a conversion that throws on the way leaves the launch batch in place.
    fs::remove(source);
}

void postConversionForMister(const GameContext& context) {
    Logger& logger = context.logger;
    const fs::path folder = context.getLocalGameOutputDir();
    logger.log("  MiSTer post-conversion");
    fs::remove(folder / "dosbox.cfg");
    batsAndMounts(context);
    // The description is found by its generated name, so getCleanGameID() must give the same
    // result here as when the file was named.
    moveNoReplace(folder / pathOfUtf8(getCleanGameID(context.metadata, ".txt")), folder / "2_About.txt");
    // Runs after batsAndMounts(), when the images that the batch mounts have already left the
    // folder.
    removeUnusedCds(context.game, context.getLocalGameOutputDir(), logger);
    for (const fs::path& entry : sortedEntries(folder)) {
        const std::string name = utf8Of(entry.filename());
        const std::string lower = asciiLower(name);
        // Just the top level is searched; copies in sub-folders stay.
        if (lower != "command.com" && lower != "choice.exe") continue;
        logger.log("    remove non-compatible file " + name);
        fs::remove_all(entry);
    }
    if (context.metadata.frontPic) {
        // The cover is a temporary copy inside the game folder. It and the text file are deleted
        // once the picture is written; without a front picture the game keeps "2_About.txt".
        const fs::path cover = folder / pathOfUtf8("5_About" + utf8Of(context.metadata.frontPic->extension()));
        if (fs::exists(fs::symlink_status(cover)))
            throw ConversionError("cannot copy the cover " + context.metadata.frontPic->string() + " to " +
                                  utf8Of(cover) + ": that name is taken");
        copyKeepingTime(*context.metadata.frontPic, cover);
        text2png(context.scriptDir, readBinaryFile(folder / "2_About.txt"), cover, folder / "2_About.jpg");
        fs::remove(folder / "2_About.txt");
        fs::remove(cover);
    }

    // A name reserved earlier is used as it is; otherwise one is taken now, which also records it
    // in the map.
    const std::string name = context.misterName ? *context.misterName : takeMisterName(context, context.misterNames);
    const fs::path games = context.outputDir / "games";
    fs::create_directories(games);
    const fs::path archive = games / pathOfUtf8(name + ".zip");
    context.noteCreating(archive);
    if (context.conversionConf.preExtractGames) {
        // TDL starts the stub when the unpacked game is not where the pack puts it.
        const std::string missing =
            "@echo off\n"
            "ECHO You have used a pre-extracted games pack but the game data files in your games directory are "
            "missing or corrupted .\n"
            "ECHO Please regenerate your game data using the ZubDOSConverter, drop the game folder into "
            "E:\\GAMES\\GAMENAME and re-launch the game.\n";
        {
            ZipWriter zip(archive);
            zip.addData("missing.bat", missing, false);
            zip.close();
        }
        const fs::path data = context.outputDir / "games-data";
        fs::create_directories(data);
        context.noteCreating(data / pathOfUtf8(name));
        // The folder gets the base name of the stub zip. TDLindexer::index() relies on that match
        // when it looks for the unpacked game.
        moveNoReplace(folder, data / pathOfUtf8(name));
        return;
    }
    logger.log("    Rezipping game to " + name + ".zip");
    // Packed next to the game folder and then moved, so "games" receives a finished zip. The
    // folder is deleted after zipFolder() has returned, so a failure while packing leaves the
    // game's files in place.
    const fs::path packed = context.getLocalParentOutputDir() / pathOfUtf8(name + ".zip");
    context.noteCreating(packed);
    zipFolder(folder, packed, context.stop);
    fs::remove_all(folder);
    moveNoReplace(packed, archive);
}

} // namespace zub
