#include "mister/mister.h"

#include "dosconversion/gamegenerator.h"
#include "shell/errors.h"
#include "shell/platform.h"
#include "shell/textfile.h"

#include "shell/vipsimage.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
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
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw ConversionError("cannot write " + file.string());
    out << text;
    out.close();
    if (!out) throw ConversionError("cannot write " + file.string());
}

// Whether "3_Setup.bat" must first enter the game's own sub-folder: the game lies in a folder named
// after it, and the top level holds no more than one candidate (that folder or a setup program).
bool setupEntersGameFolder(const GameGenerator& generator) {
    const fs::path dataDir = generator.getLocalGameDataOutputDir();
    if (!fs::exists(dataDir / generator.game)) return false;
    const std::string gameLower = toLowerText(generator.game);
    int candidates = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataDir)) {
        const std::string name = toLowerText(entry.path().filename().string());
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
constexpr const char* fontDescription = "DejaVu Sans 12"; // 12 pixels at 72 dpi
constexpr int fontDpi = 72;
constexpr std::string_view paragraphMark = "\xEF\xBF\xBD"; // U+FFFD

// Renders one line of text as an 8-bit mask; the text is plain, never markup.
ImageRef renderText(const fs::path& fontFile, std::string_view text) {
    gchar* markup = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    ImageRef out;
    const int failed = vips_text(&out.image, markup, "font", fontDescription, "fontfile", fontFile.c_str(), "dpi",
                                 fontDpi, nullptr);
    g_free(markup);
    if (failed != 0) throw std::runtime_error("cannot render text with the font " + fontFile.string() + ": " + vipsError());
    return out;
}

// The renderer crops what it draws to the ink of the text, so a line of lower-case letters alone
// would come out lower than the font's line. Each drawn line, and the line height, therefore start
// with this strut, a box-drawing bar that spans the font's full line height, cut off afterwards.
constexpr std::string_view strut = "\xE2\x94\x82"; // U+2502

int textWidth(const fs::path& fontFile, std::string_view text) {
    return vips_image_get_width(renderText(fontFile, text).image);
}

// The height of the text set on one line. Very long texts are measured in pieces cut at blanks, as
// a single line of thousands of characters is wider than the renderer draws.
int oneLineHeight(const fs::path& fontFile, std::string_view text) {
    constexpr size_t pieceSize = 1000;
    int height = vips_image_get_height(renderText(fontFile, strut).image);
    while (!text.empty()) {
        size_t cut = text.size();
        if (cut > pieceSize) {
            cut = text.rfind(' ', pieceSize);
            if (cut == std::string_view::npos || cut == 0) cut = text.find(' ', pieceSize);
            if (cut == std::string_view::npos) cut = text.size();
        }
        const std::string piece = std::string(strut) + std::string(text.substr(0, cut));
        height = std::max(height, vips_image_get_height(renderText(fontFile, piece).image));
        text.remove_prefix(cut);
    }
    return height;
}

// One line as a mask whose rows are those of the font's line and whose columns are those of the
// line's ink, so that it starts at the margin and ends within the width it was wrapped to.
ImageRef renderLine(const fs::path& fontFile, std::string_view line) {
    const ImageRef full = renderText(fontFile, std::string(strut) + std::string(line));
    const int fullWidth = vips_image_get_width(full.image);
    const int width = std::min(textWidth(fontFile, line), fullWidth);
    ImageRef cut;
    if (vips_extract_area(full.image, &cut.image, fullWidth - width, 0, width, vips_image_get_height(full.image),
                          nullptr) != 0)
        throw std::runtime_error("cannot draw the description: " + vipsError());
    return cut;
}

// The length of the white-space character at the start of text, or 0: ASCII white space and the
// Unicode blanks and separators.
size_t whiteSpaceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F)) return 1;
    if (c == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (text.size() < 3) return 0;
    const unsigned int code = (static_cast<unsigned int>(c) << 16) | (byte(1) << 8) | byte(2);
    if (code == 0xE19A80) return 3;                         // U+1680
    if (code >= 0xE28080 && code <= 0xE2808A) return 3;     // U+2000 to U+200A
    if (code == 0xE280A8 || code == 0xE280A9) return 3;     // U+2028, U+2029
    if (code == 0xE280AF || code == 0xE2819F) return 3;     // U+202F, U+205F
    if (code == 0xE38080) return 3;                         // U+3000
    return 0;
}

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

// Text the renderer accepts: invalid UTF-8 bytes become replacement characters.
std::string validUtf8(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

// The cover as 8-bit RGB, its alpha dropped, scaled to the cover width.
ImageRef scaledCover(const fs::path& cover) {
    ImageRef in;
    in.image = vips_image_new_from_file(cover.c_str(), nullptr);
    if (!in.image) throw std::runtime_error("cannot open the cover " + cover.string() + ": " + vipsError());
    const auto fail = [&](const char* what) {
        return std::runtime_error(std::string("cannot ") + what + " the cover " + cover.string() + ": " + vipsError());
    };
    ImageRef rgb;
    if (vips_colourspace(in.image, &rgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0) throw fail("convert");
    ImageRef bands;
    if (vips_image_get_bands(rgb.image) >= 3) {
        if (vips_extract_band(rgb.image, &bands.image, 0, "n", 3, nullptr) != 0) throw fail("convert");
    } else {
        ImageRef first;
        if (vips_extract_band(rgb.image, &first.image, 0, nullptr) != 0) throw fail("convert");
        std::array<VipsImage*, 3> grey = {first.image, first.image, first.image};
        if (vips_bandjoin(grey.data(), &bands.image, 3, nullptr) != 0) throw fail("convert");
    }
    ImageRef bytes;
    if (vips_cast_uchar(bands.image, &bytes.image, nullptr) != 0) throw fail("convert");

    const int width = vips_image_get_width(bytes.image);
    const int height = vips_image_get_height(bytes.image);
    const int newHeight = static_cast<int>(static_cast<long long>(coverWidth) * height / width);
    if (newHeight <= 0) throw std::runtime_error("the cover " + cover.string() + " is too wide to scale");
    ImageRef scaled;
    if (vips_resize(bytes.image, &scaled.image, static_cast<double>(coverWidth) / width, "vscale",
                    static_cast<double>(newHeight) / height, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0)
        throw fail("scale");
    // Rounding inside the scaler may leave a pixel more or less; the size is exact afterwards.
    ImageRef exact;
    if (vips_gravity(scaled.image, &exact.image, VIPS_COMPASS_DIRECTION_NORTH_WEST, coverWidth, newHeight, "extend",
                     VIPS_EXTEND_COPY, nullptr) != 0)
        throw fail("scale");
    return exact;
}

} // namespace

void createSetupBat(const GameGenerator& generator) {
    std::vector<std::string> lines = {"@echo off"};
    if (setupEntersGameFolder(generator)) lines.push_back("cd " + generator.game);
    lines.emplace_back();
    lines.insert(lines.end(), {"IF EXIST setsound.exe goto :sound1", "IF EXIST sound.exe goto :sound2",
                               "IF EXIST sound.com goto :sound3", "IF EXIST install.exe goto :install1",
                               "IF EXIST install.com goto :install2", "IF EXIST setup.exe goto :setup1",
                               "IF EXIST setup.com goto :setup2"});
    lines.emplace_back();
    lines.insert(lines.end(), {"ECHO No setup files were found for this game.  You will need to manually run the "
                               "appropriate setup in DOS.",
                               "pause", "goto :END"});
    for (const auto& [label, program] : setupSections)
        lines.insert(lines.end(), {"", std::string(label), "call " + std::string(program), "goto :END"});
    lines.insert(lines.end(), {"", ":END", "CLS"});
    writeBatch(generator.getLocalGameOutputDir() / "3_Setup.bat", lines);
}

void createEditBat(const GameGenerator& generator) {
    writeBatch(generator.getLocalGameOutputDir() / "4_Edit.bat", {"@echo off", "edit 1_Start.bat"});
}

AboutTextLayout layoutAboutText(const fs::path& fontFile, std::string_view description, int coverHeight) {
    initVips();
    if (!fs::is_regular_file(fontFile)) throw ConversionError("the font " + fontFile.string() + " is missing");
    std::string text = validUtf8(description);
    replaceAll(text, "\n", " " + std::string(paragraphMark) + " ");

    AboutTextLayout layout;
    if (text.find_first_not_of(' ') == std::string::npos) return layout;
    std::string measured = text;
    replaceAll(measured, "\r", " ");
    layout.lineHeight = oneLineHeight(fontFile, measured);

    int columnWidth = textColumnWidth;
    int runningHeight = 0;
    std::string current;
    const auto finishLine = [&] { layout.lines.push_back(current.starts_with(' ') ? current.substr(1) : current); };
    const auto grow = [&] {
        runningHeight += layout.lineHeight;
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
            finishLine();
            current = " " + std::string(word);
            grow();
        }
    }
    if (!current.empty()) finishLine();
    return layout;
}

void text2png(const fs::path& scriptDir, std::string_view description, const fs::path& cover, const fs::path& picture) {
    initVips();
    const fs::path fontFile = scriptDir / "data" / "mister" / "DejaVuSans.ttf";
    if (!fs::is_regular_file(fontFile)) throw ConversionError("the font " + fontFile.string() + " is missing");

    // The canvas is drawn on in place, so it lives in memory.
    ImageRef black;
    if (vips_black(&black.image, pictureWidth, pictureHeight, "bands", 3, nullptr) != 0)
        throw std::runtime_error("cannot create a picture: " + vipsError());
    ImageRef blackBytes;
    if (vips_cast_uchar(black.image, &blackBytes.image, nullptr) != 0)
        throw std::runtime_error("cannot create a picture: " + vipsError());
    ImageRef rgb;
    if (vips_copy(blackBytes.image, &rgb.image, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        throw std::runtime_error("cannot create a picture: " + vipsError());
    ImageRef canvas;
    canvas.image = vips_image_copy_memory(rgb.image);
    if (!canvas.image) throw std::runtime_error("cannot create a picture: " + vipsError());

    const ImageRef coverImage = scaledCover(cover);
    const int coverHeight = vips_image_get_height(coverImage.image);
    if (vips_draw_image(canvas.image, coverImage.image, textColumnWidth - margin, margin, nullptr) != 0)
        throw std::runtime_error("cannot paste the cover " + cover.string() + ": " + vipsError());

    const AboutTextLayout layout = layoutAboutText(fontFile, description, coverHeight);
    std::array<double, 3> white = {255, 255, 255};
    int y = margin;
    for (const std::string& line : layout.lines) {
        if (y >= pictureHeight) break;
        if (line.find_first_not_of(' ') != std::string::npos) {
            const ImageRef mask = renderLine(fontFile, line);
            if (vips_draw_mask(canvas.image, white.data(), static_cast<int>(white.size()), mask.image, margin, y,
                               nullptr) != 0)
                throw std::runtime_error("cannot draw the description: " + vipsError());
        }
        y += layout.lineHeight;
    }

    if (vips_image_write_to_file(canvas.image, picture.c_str(), nullptr) != 0)
        throw ConversionError("cannot write the picture " + picture.string() + ": " + vipsError());
}

} // namespace zub
