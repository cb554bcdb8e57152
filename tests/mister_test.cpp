#include "mister/mister.h"

#include "dosconversion/gamegenerator.h"
#include "shell/logger.h"

#include "testsupport.h"

#include <vips/vips.h>

#include <algorithm>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

// Batches -------------------------------------------------------------------------------------------

// "3_Setup.bat" without the line that enters the game's sub-folder.
const std::vector<std::string> setupLines = {
    "@echo off",
    "",
    "IF EXIST setsound.exe goto :sound1",
    "IF EXIST sound.exe goto :sound2",
    "IF EXIST sound.com goto :sound3",
    "IF EXIST install.exe goto :install1",
    "IF EXIST install.com goto :install2",
    "IF EXIST setup.exe goto :setup1",
    "IF EXIST setup.com goto :setup2",
    "",
    "ECHO No setup files were found for this game.  You will need to manually run the appropriate setup in DOS.",
    "pause",
    "goto :END",
    "",
    ":sound1",
    "call setsound.exe",
    "goto :END",
    "",
    ":sound2",
    "call sound.exe",
    "goto :END",
    "",
    ":sound3",
    "call sound.com",
    "goto :END",
    "",
    ":setup1",
    "call setup.exe",
    "goto :END",
    "",
    ":setup2",
    "call setup.com",
    "goto :END",
    "",
    ":install1",
    "call install.exe",
    "goto :END",
    "",
    ":install2",
    "call install.com",
    "goto :END",
    "",
    ":END",
    "CLS",
};

std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

class MisterGame : public zubtest::TempDirTest {
protected:
    std::unique_ptr<GameGenerator> makeGame(const std::string& game) {
        DosGame record;
        record.dosname = game;
        record.name = "The Game";
        record.year = "1990";
        auto generator = std::make_unique<GameGenerator>(game, game + ".pc", "Misc", tmp / "output", ZUBDOS, false,
                                                         false, record, mister, ConversionConf{}, tmp / "collection",
                                                         index, tmp / "program", pads, defaults, logger);
        fs::create_directories(generator->getLocalGameOutputDir());
        return generator;
    }
    std::ostringstream out;
    Logger logger{out};
    GameIndex index;
    Keyb2Joypad::GamesConf pads;
    DosboxConf defaults;
};

struct SetupCase {
    std::string name;
    std::vector<std::string> entries; // a name ending in "/" is a folder
    bool entersGameFolder;
};
std::ostream& operator<<(std::ostream& os, const SetupCase& c) { return os << c.name; }

class MisterSetupBat : public MisterGame, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(MisterSetupBat, ExactContent) {
    const SetupCase& c = GetParam();
    auto generator = makeGame("abuse");
    const fs::path folder = generator->getLocalGameOutputDir();
    for (const std::string& entry : c.entries) {
        if (entry.ends_with('/'))
            fs::create_directories(folder / entry);
        else
            writeFile(folder / entry, "MZ");
    }
    createSetupBat(*generator);
    std::vector<std::string> expected = setupLines;
    if (c.entersGameFolder) expected.insert(expected.begin() + 1, "cd abuse");
    EXPECT_EQ(expected.size(), c.entersGameFolder ? 45u : 44u);
    EXPECT_EQ(readFile(folder / "3_Setup.bat"), crlf(expected));
}

INSTANTIATE_TEST_SUITE_P(
    MisterFolders, MisterSetupBat,
    ::testing::Values(SetupCase{"SetupOnlyNoGameFolder", {"SETUP.EXE", "GAME.EXE"}, false},
                      SetupCase{"GameSubFolderOnly", {"abuse/", "readme.txt"}, true},
                      SetupCase{"GameSubFolderWithGameFile", {"abuse/", "abuse/abuse.exe"}, true},
                      SetupCase{"InstallSetupAndGameFolder", {"install.exe", "setup.exe", "abuse/"}, false},
                      SetupCase{"SetupBesideGameFolder", {"Setup.Com", "abuse/"}, false},
                      SetupCase{"GameFileRatherThanFolder", {"abuse"}, true},
                      SetupCase{"GameFolderInOtherCase", {"ABUSE/"}, false},
                      SetupCase{"EmptyFolder", {}, false}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

TEST_F(MisterGame, SetupSectionsAllEndTheBatch) {
    auto generator = makeGame("abuse");
    createSetupBat(*generator);
    const std::string text = readFile(generator->getLocalGameOutputDir() / "3_Setup.bat");
    for (const char* label : {":sound1", ":sound2", ":sound3", ":setup1", ":setup2", ":install1", ":install2"}) {
        const size_t at = text.find(std::string("\r\n") + label + "\r\n");
        ASSERT_NE(at, std::string::npos) << label;
        const size_t call = text.find("\r\n", at + 2);
        const size_t next = text.find("\r\n", call + 2);
        EXPECT_EQ(text.substr(next + 2, 11), "goto :END\r\n") << label;
    }
}

TEST_F(MisterGame, BatchesReplaceEarlierFiles) {
    auto generator = makeGame("kq1");
    const fs::path folder = generator->getLocalGameOutputDir();
    writeFile(folder / "3_Setup.bat", std::string(5000, 'x'));
    writeFile(folder / "4_Edit.bat", std::string(5000, 'x'));
    createSetupBat(*generator);
    createEditBat(*generator);
    EXPECT_EQ(readFile(folder / "3_Setup.bat"), crlf(setupLines));
    EXPECT_EQ(readFile(folder / "4_Edit.bat"), "@echo off\r\nedit 1_Start.bat\r\n");
}

TEST_F(MisterGame, EditBatOpensTheStartBatch) {
    auto generator = makeGame("doom");
    createEditBat(*generator);
    EXPECT_EQ(zubtest::listTree(generator->getLocalGameOutputDir()), std::vector<std::string>{"4_Edit.bat"});
    EXPECT_EQ(readFile(generator->getLocalGameOutputDir() / "4_Edit.bat"), "@echo off\r\nedit 1_Start.bat\r\n");
}

TEST_F(MisterGame, BatchToAMissingFolderFails) {
    auto generator = makeGame("doom");
    fs::remove_all(generator->getLocalGameOutputDir());
    EXPECT_ANY_THROW(createSetupBat(*generator));
    EXPECT_ANY_THROW(createEditBat(*generator));
}

// Pictures ------------------------------------------------------------------------------------------

struct Image {
    VipsImage* image = nullptr;
    Image() = default;
    explicit Image(VipsImage* i) : image(i) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        if (image) g_object_unref(image);
    }
};

struct Rgb {
    int r, g, b;
};

class MisterPicture : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(VIPS_INIT("zub_tests"), 0);
        program = tmp / "program";
        fs::create_directories(program / "data" / "mister");
        const fs::path shipped = fs::path(ZUB_APP_DIR) / "data" / "mister" / "DejaVuSans.ttf";
        fontSource = fs::exists(shipped) ? shipped : fs::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_TRUE(fs::exists(fontSource)) << fontSource;
        fs::copy_file(fontSource, fontFile());
    }
    fs::path fontFile() const { return program / "data" / "mister" / "DejaVuSans.ttf"; }

    // A cover of one colour.
    fs::path makeCover(int width, int height, Rgb colour, const std::string& name = "5_About.png") {
        const fs::path file = tmp / name;
        Image black;
        EXPECT_EQ(vips_black(&black.image, width, height, "bands", 3, nullptr), 0);
        std::array<double, 3> a = {1, 1, 1};
        std::array<double, 3> b = {double(colour.r), double(colour.g), double(colour.b)};
        Image coloured;
        EXPECT_EQ(vips_linear(black.image, &coloured.image, a.data(), b.data(), 3, nullptr), 0);
        Image bytes;
        EXPECT_EQ(vips_cast_uchar(coloured.image, &bytes.image, nullptr), 0);
        EXPECT_EQ(vips_image_write_to_file(bytes.image, file.c_str(), nullptr), 0);
        return file;
    }

    // The picture read back fully into memory.
    std::unique_ptr<Image> load(const fs::path& file) {
        auto result = std::make_unique<Image>(vips_image_new_from_file(file.c_str(), nullptr));
        EXPECT_NE(result->image, nullptr) << vips_error_buffer();
        return result;
    }
    static std::vector<int> pixel(const Image& picture, int x, int y) {
        double* values = nullptr;
        int n = 0;
        EXPECT_EQ(vips_getpoint(picture.image, &values, &n, x, y, nullptr), 0);
        std::vector<int> result(values, values + n);
        g_free(values);
        return result;
    }
    // The brightest band value of a rectangle.
    static int brightest(const Image& picture, int x, int y, int width, int height) {
        Image area;
        EXPECT_EQ(vips_extract_area(picture.image, &area.image, x, y, width, height, nullptr), 0);
        double max = 0;
        EXPECT_EQ(vips_max(area.image, &max, nullptr), 0);
        return static_cast<int>(max);
    }

    fs::path program;
    fs::path fontSource;
};

TEST_F(MisterPicture, WritesA640By480Jpeg) {
    const fs::path cover = makeCover(400, 600, {40, 160, 220});
    const fs::path picture = tmp / "2_About.jpg";
    text2png(program, "A short story.", cover, picture);
    const std::string bytes = readFile(picture);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    const auto image = load(picture);
    EXPECT_EQ(vips_image_get_width(image->image), 640);
    EXPECT_EQ(vips_image_get_height(image->image), 480);
    EXPECT_EQ(vips_image_get_bands(image->image), 3);
    const char* loader = nullptr;
    ASSERT_EQ(vips_image_get_string(image->image, "vips-loader", &loader), 0);
    EXPECT_STREQ(loader, "jpegload");

    // The cover well inside its place, black around it.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{436, 16}, {530, 160}, {623, 303}, {436, 303}}) {
        const std::vector<int> p = pixel(*image, x, y);
        EXPECT_NEAR(p[0], 40, 16) << x << "," << y;
        EXPECT_NEAR(p[1], 160, 16) << x << "," << y;
        EXPECT_NEAR(p[2], 220, 16) << x << "," << y;
    }
    EXPECT_LT(brightest(*image, 436, 316, 190, 160), 24);
    EXPECT_LT(brightest(*image, 636, 0, 4, 480), 24);
    EXPECT_LT(brightest(*image, 430, 0, 200, 4), 24);
}

TEST_F(MisterPicture, CoverIsScaledTo200PixelsWideAt430By10) {
    const fs::path cover = makeCover(400, 600, {200, 40, 90});
    const fs::path picture = tmp / "about.png"; // lossless, to check the edges exactly
    text2png(program, "", cover, picture);
    const auto image = load(picture);
    ASSERT_EQ(vips_image_get_width(image->image), 640);
    ASSERT_EQ(vips_image_get_height(image->image), 480);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{430, 10}, {629, 10}, {430, 309}, {629, 309}, {530, 150}}) {
        const std::vector<int> p = pixel(*image, x, y);
        ASSERT_EQ(p.size(), 3u);
        EXPECT_NEAR(p[0], 200, 2) << x << "," << y;
        EXPECT_NEAR(p[1], 40, 2) << x << "," << y;
        EXPECT_NEAR(p[2], 90, 2) << x << "," << y;
    }
    EXPECT_EQ(brightest(*image, 0, 0, 430, 480), 0);   // left of the cover
    EXPECT_EQ(brightest(*image, 630, 0, 10, 480), 0);  // right of it
    EXPECT_EQ(brightest(*image, 430, 0, 200, 10), 0);  // above it
    EXPECT_EQ(brightest(*image, 430, 310, 200, 170), 0); // below it
}

TEST_F(MisterPicture, CoverKeepsItsProportionsAndDropsItsAlpha) {
    // A 300x100 cover with a transparent alpha becomes 200x66, pasted with its colour.
    const fs::path file = tmp / "wide.png";
    {
        Image black;
        ASSERT_EQ(vips_black(&black.image, 300, 100, "bands", 4, nullptr), 0);
        std::array<double, 4> a = {1, 1, 1, 1};
        std::array<double, 4> b = {10, 220, 30, 0};
        Image coloured;
        ASSERT_EQ(vips_linear(black.image, &coloured.image, a.data(), b.data(), 4, nullptr), 0);
        Image bytes;
        ASSERT_EQ(vips_cast_uchar(coloured.image, &bytes.image, nullptr), 0);
        Image typed;
        ASSERT_EQ(vips_copy(bytes.image, &typed.image, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), 0);
        ASSERT_EQ(vips_image_write_to_file(typed.image, file.c_str(), nullptr), 0);
    }
    const fs::path picture = tmp / "about.png";
    text2png(program, "", file, picture);
    const auto image = load(picture);
    EXPECT_NEAR(pixel(*image, 430, 75)[1], 220, 2);
    EXPECT_NEAR(pixel(*image, 629, 75)[0], 10, 2);
    EXPECT_EQ(brightest(*image, 430, 76, 200, 404), 0);
}

TEST_F(MisterPicture, ShortParagraphIsOneLineBesideTheCover) {
    const AboutTextLayout layout = layoutAboutText(fontFile(), "A short story.", 300);
    EXPECT_EQ(layout.lines, std::vector<std::string>{"A short story."});
    ASSERT_GT(layout.lineHeight, 8);
    ASSERT_LT(layout.lineHeight, 30);

    const fs::path picture = tmp / "about.png";
    text2png(program, "A short story.", makeCover(400, 600, {0, 0, 255}), picture);
    const auto image = load(picture);
    EXPECT_GT(brightest(*image, 10, 10, 200, layout.lineHeight), 200);
    EXPECT_EQ(brightest(*image, 0, 0, 430, 8), 0);
    EXPECT_EQ(brightest(*image, 0, 0, 9, 480), 0);
    EXPECT_EQ(brightest(*image, 150, 10, 280, layout.lineHeight), 0); // the line is short
    EXPECT_EQ(brightest(*image, 0, 12 + layout.lineHeight, 430, 468 - layout.lineHeight), 0);
}

TEST_F(MisterPicture, EmptyLineBetweenParagraphs) {
    const std::string text = "First paragraph.\n\nSecond paragraph.";
    const AboutTextLayout layout = layoutAboutText(fontFile(), text, 300);
    EXPECT_EQ(layout.lines, (std::vector<std::string>{"First paragraph.", "", "", "", "Second paragraph."}));

    const fs::path picture = tmp / "about.png";
    text2png(program, text, makeCover(400, 600, {0, 0, 255}), picture);
    const auto image = load(picture);
    const int h = layout.lineHeight;
    EXPECT_GT(brightest(*image, 10, 10, 420, h), 200);
    EXPECT_EQ(brightest(*image, 0, 12 + h, 430, 3 * h - 4), 0);
    EXPECT_GT(brightest(*image, 10, 10 + 4 * h, 420, h), 200);
    EXPECT_EQ(brightest(*image, 0, 12 + 5 * h, 430, 468 - 5 * h), 0);
}

TEST_F(MisterPicture, LineBreakAtTheEndStillMarksAParagraph) {
    EXPECT_EQ(layoutAboutText(fontFile(), "One\n", 300).lines, (std::vector<std::string>{"One", ""}));
    EXPECT_EQ(layoutAboutText(fontFile(), "  One \t two  ", 300).lines, std::vector<std::string>{"One two"});
    EXPECT_TRUE(layoutAboutText(fontFile(), "", 300).lines.empty());
}

TEST_F(MisterPicture, MarkupCharactersAreDrawnAsText) {
    const std::string text = "Tom & Jerry <b>bold</b> a<b &amp;";
    EXPECT_EQ(layoutAboutText(fontFile(), text, 300).lines, std::vector<std::string>{text});
    const fs::path picture = tmp / "about.png";
    text2png(program, text, makeCover(400, 600, {0, 0, 255}), picture);
    EXPECT_GT(brightest(*load(picture), 10, 10, 420, 20), 200);
}

TEST_F(MisterPicture, LongTextWidensBelowTheCoverAndEndsAtTheLowerEdge) {
    std::string text;
    for (int i = 0; i < 800; ++i) text += "word ";
    const AboutTextLayout layout = layoutAboutText(fontFile(), text, 300);
    const int h = layout.lineHeight;
    ASSERT_GT(h, 0);
    // The running height reaches 300 + 10 once this many lines are finished; the line then being
    // filled is the first one to get the full width.
    const size_t narrow = static_cast<size_t>((310 + h - 1) / h);
    ASSERT_GT(layout.lines.size(), narrow + 3);
    const size_t narrowLength = layout.lines[0].size();
    const size_t wideLength = layout.lines[narrow + 1].size();
    EXPECT_GT(wideLength * 3, narrowLength * 4); // 620 against 420 pixels
    for (size_t i = 0; i < narrow; ++i) EXPECT_EQ(layout.lines[i].size(), narrowLength) << i;
    EXPECT_EQ(layout.lines[narrow].size(), wideLength);
    for (size_t i = narrow + 1; i + 1 < layout.lines.size(); ++i) EXPECT_EQ(layout.lines[i].size(), wideLength) << i;

    const fs::path picture = tmp / "2_About.jpg";
    text2png(program, text, makeCover(400, 600, {0, 0, 90}), picture);
    const auto image = load(picture);
    EXPECT_GT(brightest(*image, 10, 10, 400, 300), 200);  // beside the cover
    EXPECT_LT(brightest(*image, 436, 16, 188, 288), 120); // the cover, blue, is not written over
    EXPECT_GT(brightest(*image, 450, 330, 170, 120), 200); // below it, at full width
    EXPECT_GT(brightest(*image, 10, 480 - h, 600, h), 200); // down to the lower edge
    EXPECT_LT(brightest(*image, 634, 0, 6, 480), 40);      // the right margin stays free
}

TEST_F(MisterPicture, MissingFontOrUnreadableCoverFail) {
    const fs::path cover = makeCover(40, 60, {1, 2, 3});
    fs::remove(fontFile());
    EXPECT_ANY_THROW(text2png(program, "Text", cover, tmp / "a.jpg"));
    EXPECT_FALSE(fs::exists(tmp / "a.jpg"));

    fs::copy_file(fontSource, fontFile());
    writeFile(tmp / "broken.jpg", "not a picture");
    EXPECT_ANY_THROW(text2png(program, "Text", tmp / "broken.jpg", tmp / "b.jpg"));
    EXPECT_ANY_THROW(text2png(program, "Text", tmp / "missing.jpg", tmp / "b.jpg"));
    EXPECT_ANY_THROW(text2png(program, "Text", cover, tmp / "no-such-folder" / "b.jpg"));
    EXPECT_FALSE(fs::exists(tmp / "b.jpg"));
}

} // namespace
