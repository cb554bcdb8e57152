/*
 * Checks the conversion of DOS games for MiSTer from the outside: each test builds a game in a
 * temporary folder, runs a conversion function, then compares the files, log lines and exceptions
 * with exact expectations. The tests go from single batches, through the About picture and its
 * text layout, to the launch batch with its disk images, and end with the complete step that
 * leaves a zip. Fixtures own the logger, the index and the name table that game contexts are built
 * with, so a test can convert several games in one run. Extra files must be written after the
 * context is made and before the conversion is called, because conversions move, rename and delete
 * them.
 */
#include "mister/mister.h"

#include "collections/collection.h"
#include "dosbox/dosboxconfv6.h"
#include "game/gamecontext.h"
#include "metadata/outputnames.h"
#include "base/logger.h"
#include "base/ziparchive.h"

#include "testsupport.h"

#include "base/image.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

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

// Ends every line, the last one included, with CR LF. The expected text of a batch therefore
// finishes with a line end, and a batch without one would fail the comparison.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The members live as long as the test body, so a context made by makeGame can use them
// throughout. The stream is declared before the logger because members are built in declaration
// order and the logger is constructed from the stream.
class MisterGame : public zubtest::TempDirTest {
protected:
    // Builds a context for the MiSTer target with default conversion settings. The game's output
    // folder is created here but left empty, so each test decides which files the batch writers
    // find in it.
    std::unique_ptr<GameContext> makeGame(const std::string& game) {
        DosGame record;
        record.dosname = game;
        record.name = "The Game";
        record.year = "1990";
        auto generator = std::make_unique<GameContext>(game, game + ".pc", "Misc", tmp / "output", ZUBDOS, false,
                                                         false, record, Target::mister, ConversionConf{}, tmp / "collection",
                                                         index, tmp / "program", pads, logger);
        // The batch writers throw when this folder is absent, as BatchToAMissingFolderFails shows,
        // so it has to exist before the context is handed out.
        fs::create_directories(generator->getLocalGameOutputDir());
        return generator;
    }
    std::ostringstream out;
    Logger logger{out};
    GameIndex index;
    Keyb2Joypad::GamesConf pads;
    DosboxConf defaults;
};

// The name also becomes the last part of the test's name, so it must be unique in its suite and
// hold just letters and digits. entersGameFolder tells whether the batch must get the "cd" line.
struct SetupCase {
    std::string name;
    std::vector<std::string> entries; // a name ending in "/" is a folder
    bool entersGameFolder;
};
// GoogleTest prints a parameter through this operator, so a failing case shows its name instead of
// a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const SetupCase& c) { return os << c.name; }

class MisterSetupBat : public MisterGame, public ::testing::WithParamInterface<SetupCase> {};

// Fills the game folder with the entries of the case, writes the batch and compares it as a whole.
// The files hold just "MZ", since the expected batch depends on the names that are present.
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
    // The line goes in at index 1, straight after "@echo off", so that the IF EXIST tests below it
    // look inside the sub-folder. It turns the 44 lines into 45.
    if (c.entersGameFolder) expected.insert(expected.begin() + 1, "cd abuse");
    EXPECT_EQ(expected.size(), c.entersGameFolder ? 45u : 44u);
    EXPECT_EQ(readFile(folder / "3_Setup.bat"), crlf(expected));
}

// The "cd" line is expected when an entry has exactly the game's name and no setup program lies
// beside it. "Setup.Com" counts as a setup program in spite of its letter case, whereas "ABUSE/"
// does not count as the folder of "abuse". A plain file called "abuse" is enough to get the line,
// and an empty folder gives the batch without it.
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

// A section that did not jump to :END would run on into the next one and start a second setup
// program. The test walks three lines for each label: the label, the call and the jump.
TEST_F(MisterGame, SetupSectionsAllEndTheBatch) {
    auto generator = makeGame("abuse");
    createSetupBat(*generator);
    const std::string text = readFile(generator->getLocalGameOutputDir() / "3_Setup.bat");
    for (const char* label : {":sound1", ":sound2", ":sound3", ":setup1", ":setup2", ":install1", ":install2"}) {
        // The line end in front of the label makes the search skip lines such as "IF EXIST
        // sound.exe goto :sound2", where the same label follows a blank.
        const size_t at = text.find(std::string("\r\n") + label + "\r\n");
        ASSERT_NE(at, std::string::npos) << label;
        // at + 2 steps over the line end that was part of the search, so this finds the end of the
        // label's own line. The next search finds the end of the call line, and next + 2 is where
        // the jump starts: "goto :END" with its CR LF is 11 characters.
        const size_t call = text.find("\r\n", at + 2);
        const size_t next = text.find("\r\n", call + 2);
        EXPECT_EQ(text.substr(next + 2, 11), "goto :END\r\n") << label;
    }
}

// The old files are 5000 characters long, more than either batch, so a writer that did not
// truncate them would leave a tail of x characters and fail the comparison.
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
    // Compares the complete tree, which also proves that createEditBat leaves no other file behind
    // and does not need 1_Start.bat to exist yet.
    EXPECT_EQ(zubtest::listTree(generator->getLocalGameOutputDir()), std::vector<std::string>{"4_Edit.bat"});
    EXPECT_EQ(readFile(generator->getLocalGameOutputDir() / "4_Edit.bat"), "@echo off\r\nedit 1_Start.bat\r\n");
}

// Both writers must report the failure by an exception and not return as if the batch had been
// written.
TEST_F(MisterGame, BatchToAMissingFolderFails) {
    auto generator = makeGame("doom");
    fs::remove_all(generator->getLocalGameOutputDir());
    EXPECT_ANY_THROW(createSetupBat(*generator));
    EXPECT_ANY_THROW(createEditBat(*generator));
}

// Pictures ------------------------------------------------------------------------------------------

struct Rgb {
    // Channel values from 0 to 255, held as int so that they go into the vector<int> of filled
    // without a narrowing conversion.
    int r, g, b;
};

// Provides a program folder that holds the font, and helpers that make covers of one colour and
// measure the result. With a plain cover on a black picture, a bright pixel elsewhere can only be
// text.
class MisterPicture : public zubtest::TempDirTest {
protected:
    // The base set-up runs first because the paths below are built from tmp. A missing font stops
    // at the ASSERT, which is fatal and keeps the test body from running, so the cause is reported
    // once and not as a series of later errors.
    void SetUp() override {
        TempDirTest::SetUp();
        program = tmp / "program";
        fs::create_directories(program / "data" / "mister");
        const fs::path shipped = fs::path(ZUB_APP_DIR) / "data" / "mister" / "DejaVuSans.ttf";
        // The font of the application's data folder is preferred, and the system's copy is the
        // fallback when it is not there.
        fontSource = fs::exists(shipped) ? shipped : fs::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_TRUE(fs::exists(fontSource)) << fontSource;
        // The tests work on a copy, so one of them can delete the font and put it back from
        // fontSource.
        fs::copy_file(fontSource, fontFile());
    }
    fs::path fontFile() const { return program / "data" / "mister" / "DejaVuSans.ttf"; }

    // A cover of one colour.
    fs::path makeCover(int width, int height, Rgb colour, const std::string& name = "5_About.png") {
        const fs::path file = tmp / name;
        writeImage(filled(width, height, {colour.r, colour.g, colour.b}), file);
        return file;
    }
    // A picture of one colour, with one value a channel.
    static Image filled(int width, int height, const std::vector<int>& colour) {
        // The number of values in colour sets the number of channels: three give an RGB picture,
        // four add alpha. The loop then repeats the values over the whole buffer, so with three
        // channels byte 4 gets colour[1], the green of the second pixel. This relies on rows that
        // follow each other without padding.
        Image image(width, height, static_cast<int>(colour.size()));
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<std::uint8_t>(colour[i % colour.size()]);
        return image;
    }

    // The picture read back fully into memory.
    std::unique_ptr<Image> load(const fs::path& file) { return std::make_unique<Image>(readImage(file)); }
    // Returns as many values as the picture has channels, so a test can also check that no alpha
    // channel is left. x and y must lie inside the picture.
    static std::vector<int> pixel(const Image& picture, int x, int y) {
        const std::uint8_t* p = picture.row(y) + static_cast<size_t>(x) * picture.channels;
        return std::vector<int>(p, p + picture.channels);
    }
    // The brightest channel value of a rectangle.
    static int brightest(const Image& picture, int x, int y, int width, int height) {
        // Starting at 0 makes an empty rectangle count as black. Channels are compared one by one,
        // so a pure blue area has brightness 255, not the lower value that a weighted grey would
        // give. The rectangle must lie inside the picture.
        int max = 0;
        for (int row = y; row < y + height; ++row)
            for (int i = x * picture.channels; i < (x + width) * picture.channels; ++i)
                max = std::max<int>(max, picture.row(row)[i]);
        return max;
    }

    fs::path program;
    fs::path fontSource;
};

// Uses the lossy format, so colours may differ by 16 and black areas may reach 23. The sample
// points stay 6 pixels inside the cover: it covers x 430 to 629 and y 10 to 309, which gives 436
// and 623 across, 16 and 303 down.
TEST_F(MisterPicture, WritesA640By480Jpeg) {
    const fs::path cover = makeCover(400, 600, {40, 160, 220});
    const fs::path picture = tmp / "2_About.jpg";
    text2png(program, "A short story.", cover, picture);
    const std::string bytes = readFile(picture);
    ASSERT_GE(bytes.size(), 3u);
    // These three bytes open a JPEG file, so the check proves that the extension chose the format
    // of the content and not just the name.
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    const auto image = load(picture);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(image->channels, 3);

    // The cover well inside its place, black around it.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{436, 16}, {530, 160}, {623, 303}, {436, 303}}) {
        const std::vector<int> p = pixel(*image, x, y);
        EXPECT_NEAR(p[0], 40, 16) << x << "," << y;
        EXPECT_NEAR(p[1], 160, 16) << x << "," << y;
        EXPECT_NEAR(p[2], 220, 16) << x << "," << y;
    }
    // The dark rectangles begin 6 pixels away from the cover, at 316 = 310 + 6 and 636 = 630 + 6,
    // because JPEG spreads a hard edge into its neighbouring pixels.
    EXPECT_LT(brightest(*image, 436, 316, 190, 160), 24);
    EXPECT_LT(brightest(*image, 636, 0, 4, 480), 24);
    EXPECT_LT(brightest(*image, 430, 0, 200, 4), 24);
}

// A 400x600 cover scaled to a width of 200 is 300 high, so its corners are at 430,10 and 629,309.
// The text is empty, so the four rectangles around the cover must be exactly 0.
TEST_F(MisterPicture, CoverIsScaledTo200PixelsWideAt430By10) {
    const fs::path cover = makeCover(400, 600, {200, 40, 90});
    const fs::path picture = tmp / "about.png"; // lossless, to check the edges exactly
    text2png(program, "", cover, picture);
    const auto image = load(picture);
    ASSERT_EQ(image->width, 640);
    ASSERT_EQ(image->height, 480);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{430, 10}, {629, 10}, {430, 309}, {629, 309}, {530, 150}}) {
        const std::vector<int> p = pixel(*image, x, y);
        // Guards the three index accesses below. A picture with fewer channels would otherwise be
        // read past the end of the vector.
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
    writeImage(filled(300, 100, {10, 220, 30, 0}), file);
    const fs::path picture = tmp / "about.png";
    text2png(program, "", file, picture);
    const auto image = load(picture);
    // The scaled height is 100 * 200 / 300 = 66.67, cut to 66, so the cover takes rows 10 to 75
    // and row 76 is black again. Blending with the alpha of 0 would have left black here, so a
    // green of 220 shows that the alpha was dropped.
    EXPECT_NEAR(pixel(*image, 430, 75)[1], 220, 2);
    EXPECT_NEAR(pixel(*image, 629, 75)[0], 10, 2);
    EXPECT_EQ(brightest(*image, 430, 76, 200, 404), 0);
}

// Checks the layout by itself first and then uses its line height to find the text in the drawn
// picture. The cover is blue, but the areas measured end at x 430, so it does not disturb them.
TEST_F(MisterPicture, ShortParagraphIsOneLineBesideTheCover) {
    const AboutTextLayout layout = layoutAboutText(fontFile(), "A short story.", 300);
    EXPECT_EQ(layout.lines, std::vector<std::string>{"A short story."});
    // Rough limits on the line height. The rectangles below are computed from it, and a height of
    // 0 would make them empty and the checks meaningless.
    ASSERT_GT(layout.lineHeight, 8);
    ASSERT_LT(layout.lineHeight, 30);

    const fs::path picture = tmp / "about.png";
    text2png(program, "A short story.", makeCover(400, 600, {0, 0, 255}), picture);
    const auto image = load(picture);
    // Text starts at 10,10. The strips above and to the left of that point must stay black, and so
    // must everything from y = 12 + lineHeight down to 480, with 2 pixels left for the lower edge
    // of the letters.
    EXPECT_GT(brightest(*image, 10, 10, 200, layout.lineHeight), 200);
    EXPECT_EQ(brightest(*image, 0, 0, 430, 8), 0);
    EXPECT_EQ(brightest(*image, 0, 0, 9, 480), 0);
    EXPECT_EQ(brightest(*image, 150, 10, 280, layout.lineHeight), 0); // the line is short
    EXPECT_EQ(brightest(*image, 0, 12 + layout.lineHeight, 430, 468 - layout.lineHeight), 0);
}

TEST_F(MisterPicture, EmptyLineBetweenParagraphs) {
    const std::string text = "First paragraph.\n\nSecond paragraph.";
    const AboutTextLayout layout = layoutAboutText(fontFile(), text, 300);
    // Two line breaks in a row give three empty lines, so the second paragraph has index 4 and
    // starts at y = 10 + 4 * h.
    EXPECT_EQ(layout.lines, (std::vector<std::string>{"First paragraph.", "", "", "", "Second paragraph."}));

    const fs::path picture = tmp / "about.png";
    text2png(program, text, makeCover(400, 600, {0, 0, 255}), picture);
    const auto image = load(picture);
    const int h = layout.lineHeight;
    EXPECT_GT(brightest(*image, 10, 10, 420, h), 200);
    // The black band starts 2 pixels below the first line and ends at 12 + h + 3h - 4 = 8 + 4h,
    // which is 2 pixels above the second paragraph. The margins allow for letters that touch the
    // edge of their line.
    EXPECT_EQ(brightest(*image, 0, 12 + h, 430, 3 * h - 4), 0);
    EXPECT_GT(brightest(*image, 10, 10 + 4 * h, 420, h), 200);
    EXPECT_EQ(brightest(*image, 0, 12 + 5 * h, 430, 468 - 5 * h), 0);
}

// A closing line break adds one empty line. Runs of blanks and tabs shrink to one blank and vanish
// at both ends, and an empty text gives no lines at all instead of a single empty one.
TEST_F(MisterPicture, LineBreakAtTheEndStillMarksAParagraph) {
    EXPECT_EQ(layoutAboutText(fontFile(), "One\n", 300).lines, (std::vector<std::string>{"One", ""}));
    EXPECT_EQ(layoutAboutText(fontFile(), "  One \t two  ", 300).lines, std::vector<std::string>{"One two"});
    EXPECT_TRUE(layoutAboutText(fontFile(), "", 300).lines.empty());
}

// A text engine that read markup would swallow the tags, turn "&amp;" into "&" or reject "a<b".
// The layout must return the text unchanged, and drawing it must produce visible letters.
TEST_F(MisterPicture, MarkupCharactersAreDrawnAsText) {
    const std::string text = "Tom & Jerry <b>bold</b> a<b &amp;";
    EXPECT_EQ(layoutAboutText(fontFile(), text, 300).lines, std::vector<std::string>{text});
    const fs::path picture = tmp / "about.png";
    text2png(program, text, makeCover(400, 600, {0, 0, 255}), picture);
    EXPECT_GT(brightest(*load(picture), 10, 10, 420, 20), 200);
}

// Repeats one word so that full lines of the same width all have the same length. That makes the
// change from narrow to wide lines visible as a change in string length, without measuring glyphs.
TEST_F(MisterPicture, LongTextWidensBelowTheCoverAndEndsAtTheLowerEdge) {
    std::string text;
    for (int i = 0; i < 800; ++i) text += "word ";
    const AboutTextLayout layout = layoutAboutText(fontFile(), text, 300);
    const int h = layout.lineHeight;
    ASSERT_GT(h, 0);
    // The running height reaches 300 + 10 once this many lines are finished; the line then being
    // filled is the first one to get the full width.
    const size_t narrow = static_cast<size_t>((310 + h - 1) / h);
    // Makes sure that the index narrow + 1 below exists and is not the last line, which may be
    // shorter than the others.
    ASSERT_GT(layout.lines.size(), narrow + 3);
    const size_t narrowLength = layout.lines[0].size();
    const size_t wideLength = layout.lines[narrow + 1].size();
    // The widths differ by 620 / 420, about 1.48. The test asks for more than 4 / 3, because lines
    // break at whole words and rarely use their width completely.
    EXPECT_GT(wideLength * 3, narrowLength * 4); // 620 against 420 pixels
    for (size_t i = 0; i < narrow; ++i) EXPECT_EQ(layout.lines[i].size(), narrowLength) << i;
    EXPECT_EQ(layout.lines[narrow].size(), wideLength);
    // Stops before the last line, which holds whatever words are left over.
    for (size_t i = narrow + 1; i + 1 < layout.lines.size(); ++i) EXPECT_EQ(layout.lines[i].size(), wideLength) << i;

    const fs::path picture = tmp / "2_About.jpg";
    text2png(program, text, makeCover(400, 600, {0, 0, 90}), picture);
    const auto image = load(picture);
    EXPECT_GT(brightest(*image, 10, 10, 400, 300), 200);  // beside the cover
    // The cover's blue is 90 and the text exceeds 200, so a limit of 120 tells an untouched cover
    // with JPEG noise from one with letters on it.
    EXPECT_LT(brightest(*image, 436, 16, 188, 288), 120); // the cover, blue, is not written over
    EXPECT_GT(brightest(*image, 450, 330, 170, 120), 200); // below it, at full width
    EXPECT_GT(brightest(*image, 10, 480 - h, 600, h), 200); // down to the lower edge
    // Full-width text ends at 10 + 620 = 630. The check starts 4 pixels further on and tolerates
    // up to 39 for the spread of JPEG edges.
    EXPECT_LT(brightest(*image, 634, 0, 6, 480), 40);      // the right margin stays free
}

// Long runs draw thousands of pictures on the games' own threads, which share the loaded font and
// its glyphs: every picture still gets its text (the sanitizer run checks that nothing is read
// while another thread changes it).
TEST_F(MisterPicture, PicturesDrawnOnManyThreads) {
    // One cover file is read by every thread, while each picture goes to a file named after its
    // thread and its turn, so no two threads write the same file.
    const fs::path cover = makeCover(40, 60, {0, 0, 90});
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // An exception that left a thread's function would end the whole test program.
            // EXPECT_NO_THROW turns it into an ordinary failure of this test.
            for (int j = 0; j < 3; ++j)
                EXPECT_NO_THROW(text2png(program, "Picture " + std::to_string(i) + " of a long run.", cover,
                                         tmp / ("about" + std::to_string(i) + "-" + std::to_string(j) + ".jpg")));
        });
    // Every thread is joined before the pictures are read, so the loop below sees finished files.
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const auto image = load(tmp / ("about" + std::to_string(i) + "-" + std::to_string(j) + ".jpg"));
            EXPECT_GT(brightest(*image, 10, 10, 400, 20), 200) << i << "," << j;
        }
}

// Takes one input away at a time: the font, a readable cover, the cover file itself and the target
// folder. Each must throw, and the target must not exist afterwards, so a caller cannot mistake a
// partial picture for a result.
TEST_F(MisterPicture, MissingFontOrUnreadableCoverFail) {
    const fs::path cover = makeCover(40, 60, {1, 2, 3});
    fs::remove(fontFile());
    EXPECT_ANY_THROW(text2png(program, "Text", cover, tmp / "a.jpg"));
    EXPECT_FALSE(fs::exists(tmp / "a.jpg"));

    // The font has to be back first. Otherwise the calls below would still fail because of it and
    // prove nothing about the covers.
    fs::copy_file(fontSource, fontFile());
    writeFile(tmp / "broken.jpg", "not a picture");
    EXPECT_ANY_THROW(text2png(program, "Text", tmp / "broken.jpg", tmp / "b.jpg"));
    EXPECT_ANY_THROW(text2png(program, "Text", tmp / "missing.jpg", tmp / "b.jpg"));
    EXPECT_ANY_THROW(text2png(program, "Text", cover, tmp / "no-such-folder" / "b.jpg"));
    EXPECT_FALSE(fs::exists(tmp / "b.jpg"));
}

} // namespace

// Game step -----------------------------------------------------------------------------------------

namespace {

// A game folder as the configuration converter leaves it for MiSTer.
class MisterConversion : public zubtest::TempDirTest {
protected:
    // Builds a game as it stands before the MiSTer step: a program, a description, a configuration
    // and the launch batch dosbox.bat with the given lines. Title, year and settings can be chosen
    // because they decide the name of the zip and the form of the output.
    std::unique_ptr<GameContext> makeGame(const std::string& game, const std::string& bat,
                                            const std::string& title = "My Game", const std::string& year = "1991",
                                            ConversionConf conf = ConversionConf{}) {
        DosGame record;
        record.dosname = game;
        record.name = title;
        record.year = year;
        record.desc = "About it.";
        auto generator = std::make_unique<GameContext>(game, game + ".pc", "Misc", output, ZUBDOS, false, false,
                                                         record, Target::mister, conf, tmp / "collection", index,
                                                         tmp / "program", pads, logger);
        // Every context of a test points to the same table, which is how a later game learns that
        // its name is already taken. The table belongs to the fixture and outlives the contexts.
        generator->misterNames = &names;
        const fs::path folder = generator->getLocalGameOutputDir();
        writeFile(folder / "GAME.EXE", "MZ");
        // The description is stored under the game's clean name, which the step has to find again
        // and turn into 2_About.txt or the About picture.
        writeFile(folder / getCleanGameID(record, ".txt"), "About it.");
        writeFile(folder / "dosbox.cfg", "[sdl]\nfullscreen=true\n[autoexec]\n");
        writeFile(folder / "dosbox.bat", bat);
        return generator;
    }
    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }
    MisterNames names; // the run's MiSTer names
    // Compares whole lines, so the leading blanks that indent a message are part of the
    // expectation.
    bool logged(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Runs a shell command. The tests compare the result with 0, which means that the command
    // succeeded.
    static int run(const std::string& command) { return std::system(command.c_str()); }
    fs::path output = tmp / "output";
    std::ostringstream out;
    Logger logger{out};
    GameIndex index;
    Keyb2Joypad::GamesConf pads;
    DosboxConf defaults;
    // The member initialiser of output ran when the fixture was constructed, before any set-up.
    // The path is therefore built again from tmp after the base set-up, and the folder is created.
    void SetUp() override {
        TempDirTest::SetUp();
        output = tmp / "output";
        fs::create_directories(output);
    }
};

// One launch batch with the files it refers to and the complete result. An empty moved list is a
// check too: it demands that no image left the game folder.
struct StartCase {
    std::string name;
    std::vector<std::string> files; // inside the game folder; a name ending in "/" is a folder
    std::string bat;
    std::string start;              // expected "1_Start.bat"
    std::vector<std::string> moved; // expected tree of cd, floppy and bootdisk
};
std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }

class MisterStartBat : public MisterConversion, public ::testing::WithParamInterface<StartCase> {};

// Beyond the image lines, the cases fix how plain lines are treated. "c:" and PATH lines vanish,
// "D:" and "k:" become "f:" while "E:" stays, leading blanks and @ signs are removed, and line
// ends become CR LF. "mountain" and "boots" pass unchanged, so a command must match as a whole
// word and not as a prefix.
TEST_P(MisterStartBat, ExactContentAndMovedImages) {
    const StartCase& c = GetParam();
    auto generator = makeGame("mygame", c.bat);
    const fs::path folder = generator->getLocalGameOutputDir();
    for (const std::string& file : c.files) {
        if (file.ends_with('/'))
            fs::create_directories(folder / file);
        else
            writeFile(folder / file, "data");
    }
    batsAndMounts(*generator);
    EXPECT_EQ(readFile(folder / "1_Start.bat"), c.start);
    EXPECT_FALSE(fs::exists(folder / "dosbox.bat"));
    EXPECT_TRUE(fs::exists(folder / "3_Setup.bat"));
    EXPECT_TRUE(fs::exists(folder / "4_Edit.bat"));
    std::vector<std::string> moved;
    // The three folders are visited in this fixed order, and the folder name is put in front of
    // each entry, so the result can be compared as one list. A folder that was never created adds
    // nothing.
    for (const char* shared : {"cd", "floppy", "bootdisk"})
        if (fs::exists(output / shared))
            for (const std::string& entry : zubtest::listTree(output / shared)) moved.push_back(std::string(shared) + "/" + entry);
    EXPECT_EQ(moved, c.moved);
    messages();
}

// A lower-case d gives ide10, while e and an upper-case D give ide11; drive a becomes fdd0 and
// drive c ide00. With game.cue move game.bin, which shares its stem, and track02.ogg, but not
// track03.flac or other.iso. Several CDs on one line all move, and the first is named in the
// imgset line. A hard disk image is renamed from .img to .vhd, and "boot -l c" becomes "imgset r".
// A mounted CD folder stays in place and is reached through two subst lines.
INSTANTIATE_TEST_SUITE_P(
    Lines, MisterStartBat,
    ::testing::Values(
        StartCase{"CdImageWithCompanionsAndAudio",
                  {"cd/game.cue", "cd/game.bin", "cd/track02.ogg", "cd/track03.flac", "cd/other.iso"},
                  "imgmount -u d\nimgmount d .\\cd\\game.cue -t cdrom\nc:\nGAME.EXE\n",
                  "imgset ide10 \"/cd/mygame/game.cue\"\r\nGAME.EXE\r\n",
                  {"cd/mygame/", "cd/mygame/game.bin", "cd/mygame/game.cue", "cd/mygame/track02.ogg"}},
        StartCase{"CdOnDriveE", {"cd/game.iso"}, "imgmount e .\\cd\\game.iso -t iso\n",
                  "imgset ide11 \"/cd/mygame/game.iso\"\r\n", {"cd/mygame/", "cd/mygame/game.iso"}},
        StartCase{"CdOnUpperCaseD", {"cd/game.iso"}, "imgmount D .\\cd\\game.iso -t cdrom\n",
                  "imgset ide11 \"/cd/mygame/game.iso\"\r\n", {"cd/mygame/", "cd/mygame/game.iso"}},
        StartCase{"SeveralCdsMoveTogether", {"cd/cd1.cue", "cd/cd2.cue", "cd/cd3.cue"},
                  "imgmount d \".\\cd\\cd1.cue\" \".\\cd\\cd2.cue\" \".\\cd\\cd3.cue\" -t cdrom\n",
                  "imgset ide10 \"/cd/mygame/cd1.cue\"\r\n",
                  {"cd/mygame/", "cd/mygame/cd1.cue", "cd/mygame/cd2.cue", "cd/mygame/cd3.cue"}},
        StartCase{"Floppy", {"disk1.img"}, "imgmount a .\\disk1.img -t floppy\n",
                  "imgset fdd0 \"/floppy/mygame/disk1.img\"\r\n", {"floppy/mygame/", "floppy/mygame/disk1.img"}},
        StartCase{"HardDiskImage", {"hdd.img"}, "imgmount c .\\hdd.img -size 512,63,16,142\nboot -l c\n",
                  "imgset ide00 \"/bootdisk/mygame/hdd.vhd\"\r\nimgset r\r\n",
                  {"bootdisk/mygame/", "bootdisk/mygame/hdd.vhd"}},
        StartCase{"MountedCdFolder", {"cd/", "cd/FILE.DAT"}, "imgmount -u d\nmount d \"./mygame.pc/cd\" -t cdrom\n",
                  "subst d: /d\r\nsubst d: mygame\\cd\r\n", {}},
        StartCase{"BootFloppy", {"boot.img"}, "boot \".\\boot.img\" -l a\n",
                  "imgset fdd0 \"/floppy/mygame/boot.img\"\r\n", {"floppy/mygame/", "floppy/mygame/boot.img"}},
        // Launch lines name images and folders in any letter case; the imgset lines name them as on disk.
        StartCase{"CdImageInAnyLetterCase",
                  {"cd/game.cue", "cd/GAME.BIN", "cd/Track02.OGG", "cd/OTHER.BIN"},
                  "imgmount -u d\nimgmount d .\\CD\\GAME.CUE -t cdrom\n",
                  "imgset ide10 \"/cd/mygame/game.cue\"\r\n",
                  {"cd/mygame/", "cd/mygame/GAME.BIN", "cd/mygame/Track02.OGG", "cd/mygame/game.cue"}},
        StartCase{"FloppyInAnyLetterCase", {"floppy/disk1.img"}, "imgmount a .\\FLOPPY\\DISK1.IMG -t floppy\n",
                  "imgset fdd0 \"/floppy/mygame/disk1.img\"\r\n", {"floppy/mygame/", "floppy/mygame/disk1.img"}},
        StartCase{"HardDiskImageInAnyLetterCase", {"hdd.img"}, "imgmount c .\\HDD.IMG -size 512,63,16,142\n",
                  "imgset ide00 \"/bootdisk/mygame/hdd.vhd\"\r\n", {"bootdisk/mygame/", "bootdisk/mygame/hdd.vhd"}},
        StartCase{"BootFloppyInAnyLetterCase", {"Boot.img"}, "boot \".\\BOOT.IMG\" -l a\n",
                  "imgset fdd0 \"/floppy/mygame/Boot.img\"\r\n", {"floppy/mygame/", "floppy/mygame/Boot.img"}},
        StartCase{"MountedFolderInAnyLetterCase", {"cd/", "cd/FILE.DAT"}, "mount d \"./MYGAME.PC/CD\" -t cdrom\n",
                  "subst d: /d\r\nsubst d: mygame\\cd\r\n", {}},
        StartCase{"DriveAndPathLines", {}, "@C:\nPATH=Z:\\\npath = x\nD:\nE:\nk:\n",
                  "f:\r\nE:\r\nf:\r\n", {}},
        StartCase{"CallRunOnItsOwnLine", {}, "call run\r\nGAME.EXE\r\nmountain\r\nboots\r\n",
                  "call run\r\nGAME.EXE\r\nmountain\r\nboots\r\n", {}},
        StartCase{"BlanksAndAtSigns", {}, "  @@ cd GAME  \r\n@echo off\n", "cd GAME\r\necho off\r\n", {}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// A boot line that names no image cannot become an imgset line. It stays in the batch as it was
// and is logged as an error, and the conversion goes on to the next line without an exception.
TEST_F(MisterConversion, BootWithoutImageIsKeptAndLogged) {
    auto generator = makeGame("mygame", "boot\nboot -l a\n");
    batsAndMounts(*generator);
    EXPECT_EQ(readFile(generator->getLocalGameOutputDir() / "1_Start.bat"), "boot\r\nboot -l a\r\n");
    const auto log = messages();
    EXPECT_TRUE(logged(log, "      <ERROR> Impossible to convert \"boot\" command"));
    EXPECT_TRUE(logged(log, "      <ERROR> Impossible to convert \"boot -l a\" command"));
}

// The image is absent, yet its line is still converted and a warning is logged. The files around
// it are bait: gone.bin shares the image's stem and the .ogg files look like audio tracks, so a
// search for companions in the wrong folder, or without a found image, would move them.
TEST_F(MisterConversion, MissingCdKeepsItsLineAndMovesNothing) {
    auto generator = makeGame("mygame", "imgmount d .\\cd\\gone.cue -t cdrom\n");
    writeFile(output / "gone.bin", "other");
    writeFile(output / "music.ogg", "other");
    writeFile(generator->getLocalGameOutputDir() / "cd" / "music.ogg", "mine");
    batsAndMounts(*generator);
    EXPECT_EQ(readFile(generator->getLocalGameOutputDir() / "1_Start.bat"), "imgset ide10 \"/cd/mygame/gone.cue\"\r\n");
    EXPECT_TRUE(fs::exists(output / "gone.bin"));
    EXPECT_TRUE(fs::exists(output / "music.ogg"));
    EXPECT_TRUE(fs::exists(generator->getLocalGameOutputDir() / "cd" / "music.ogg"));
    EXPECT_FALSE(fs::exists(output / "cd" / "mygame"));
    const auto log = messages();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("<WARNING> CD image") != std::string::npos; }));
}

// The two ".." parts lead out of the output folder. The conversion must throw instead of moving
// the file, since an image found there does not belong to the converted game.
TEST_F(MisterConversion, ImagesOutsideTheOutputFolderAreNeverMoved) {
    writeFile(tmp / "outside.img", "keep");
    auto generator = makeGame("mygame", "imgmount a ..\\..\\outside.img -t floppy\n");
    EXPECT_THROW(batsAndMounts(*generator), std::exception);
    EXPECT_EQ(readFile(tmp / "outside.img"), "keep");
    messages();
}

// The target already holds a file of the same name. The exception must come before anything is
// written: afterwards the old file has its old content and the new one is still in the game
// folder.
TEST_F(MisterConversion, MovesNeverReplaceAnotherFile) {
    auto generator = makeGame("mygame", "imgmount a .\\disk1.img -t floppy\n");
    writeFile(generator->getLocalGameOutputDir() / "disk1.img", "new");
    writeFile(output / "floppy" / "mygame" / "disk1.img", "old");
    EXPECT_THROW(batsAndMounts(*generator), std::exception);
    EXPECT_EQ(readFile(output / "floppy" / "mygame" / "disk1.img"), "old");
    EXPECT_EQ(readFile(generator->getLocalGameOutputDir() / "disk1.img"), "new");
    messages();
}

struct NameCase {
    std::string title;
    std::string year;
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.expected; }
class MisterName : public ::testing::TestWithParam<NameCase> {};

// Needs just a title and a year. The cleaned name becomes the name of the zip, and the year is
// added in brackets.
TEST_P(MisterName, Cleaned) {
    DosGame record;
    record.dosname = "x";
    record.name = GetParam().title;
    record.year = GetParam().year;
    EXPECT_EQ(misterCleanName(record), GetParam().expected);
}

// "&" becomes "and", a colon becomes " -", and signs such as comma, #, +, $, apostrophe and
// question mark are dropped, while the full stop stays. The escapes are UTF-8: the micro sign
// turns into "mu" and e with an acute accent into "e", but a with an acute accent is dropped,
// hence "Mgico", although a with a grave accent becomes "a".
INSTANTIATE_TEST_SUITE_P(
    Rules, MisterName,
    ::testing::Values(NameCase{"Cafe & Bar, No. #1", "1991", "Cafe and Bar No. 1 (1991)"},
                      NameCase{"C++ Kid's $100", "1992", "C Kids 100 (1992)"},
                      NameCase{"\xC2\xB5Man \xC2\xBFQu\xC3\xA9? 1\xC2\xBD", "1993", "muMan Que 1 (1993)"},
                      NameCase{"M\xC3\xA1gico Ry\xC5\x8D \xC3\xA0 la", "1994", "Mgico Ryo a la (1994)"},
                      NameCase{"Plain Title: Episode 2", "1995", "Plain Title - Episode 2 (1995)"}));

// The value is matched with its letter case: "mt32" selects -m, whereas "MT32" is not recognised.
// A setting without a counterpart is kept behind REM, so it stays readable in the batch but has no
// effect.
TEST(MisterSound, ConfigCommands) {
    EXPECT_EQ(convertSoundConfig("config -set midi mididevice=mt32"), "mt32-pi -m -v");
    EXPECT_EQ(convertSoundConfig("config -set midi mididevice=fluidsynth"), "mt32-pi -g -v");
    EXPECT_EQ(convertSoundConfig("config -set midi mididevice=default"), "mt32-pi -g -v");
    EXPECT_EQ(convertSoundConfig("config -set midi mididevice=MT32"), "REM config -set midi mididevice=MT32");
    EXPECT_EQ(convertSoundConfig("config -set sblaster sbtype=sb16"), "REM config -set sblaster sbtype=sb16");
}

// For this game run.bat is converted as well, while the launch batch keeps its call line. The
// imgmount line with three CDs names just the first of them in its imgset line. extra.iso is
// mounted twice: the first mount moves it away, and the second must still give the same line
// although the file has left the game folder.
TEST_F(MisterConversion, RunBatOfListedGames) {
    auto generator = makeGame("comcon", "call run.bat\n");
    const fs::path folder = generator->getLocalGameOutputDir();
    writeFile(folder / "cd" / "extra.iso", "cd");
    writeFile(folder / "run.bat",
              "@echo off\n"
              "imgmount -u d\n"
              "imgmount d \".\\cd\\comma2.iso\" \".\\cd\\comma1.iso\" \".\\cd\\cover3.cue\" -t cdrom\n"
              "imgmount d .\\cd\\extra.iso -t cdrom\n"
              "imgmount d .\\cd\\extra.iso -t cdrom\n"
              "config -set midi mididevice=mt32\n"
              "config -set cpu cycles=max\n"
              "GAME.EXE\n");
    batsAndMounts(*generator);
    EXPECT_EQ(readFile(folder / "1_Start.bat"), "call run.bat\r\n");
    // The empty line follows the imgset line of extra.iso, which is on disk, and not that of
    // comma2.iso, which is not. The comparison covers the complete file, so these line ends count.
    EXPECT_EQ(readFile(folder / "run.bat"), "echo off\r\n"
                                            "imgset ide10 \"/cd/comcon/comma2.iso\"\r\n"
                                            "imgset ide10 \"/cd/comcon/extra.iso\"\r\n\r\n"
                                            "imgset ide10 \"/cd/comcon/extra.iso\"\r\n\r\n"
                                            "mt32-pi -m -v\r\n"
                                            "REM config -set cpu cycles=max\r\n"
                                            "GAME.EXE\r\n");
    EXPECT_TRUE(fs::exists(output / "cd" / "comcon" / "extra.iso"));
    // No second file of this name may remain beside the rewritten batch, as it would end up in the
    // game's zip.
    EXPECT_FALSE(fs::exists(folder / "run.bat1"));
    messages();
}

// The call, the batch and the image path all differ in letter case from the files on disk. The
// rewritten batch keeps its name RUN.BAT, and the imgset line uses the image's real name,
// bloodcd1.cue. The .bin moves along with its .cue.
TEST_F(MisterConversion, RunBatAndItsImagesInAnyLetterCase) {
    auto generator = makeGame("Blood", "call RUN.BAT\n");
    const fs::path folder = generator->getLocalGameOutputDir();
    writeFile(folder / "cd" / "bloodcd1.cue", "FILE \"bloodcd1.bin\" BINARY\n");
    writeFile(folder / "cd" / "bloodcd1.bin", "blood data");
    writeFile(folder / "RUN.BAT", "imgmount -u d\nimgmount d \".\\CD\\BLOODCD1.cue\" -t cdrom\nBLOOD.EXE\n");
    batsAndMounts(*generator);
    EXPECT_EQ(readFile(folder / "RUN.BAT"), "imgset ide10 \"/cd/Blood/bloodcd1.cue\"\r\n\r\nBLOOD.EXE\r\n");
    EXPECT_EQ(zubtest::listTree(output / "cd"),
              (std::vector<std::string>{"Blood/", "Blood/bloodcd1.bin", "Blood/bloodcd1.cue"}));
    EXPECT_FALSE(logged(messages(), "    <ERROR> run.bat not found"));
}

// Calls removeUnusedCds directly, without the rest of the step. Folder and file names are matched
// in any letter case, the images are deleted and logged under their real names, and the text file
// beside them stays.
TEST_F(MisterConversion, UnusedCdsAreFoundWhateverTheirLetterCase) {
    auto generator = makeGame("vengexca", "c:\n");
    const fs::path folder = generator->getLocalGameOutputDir();
    writeFile(folder / "SpirExc" / "cd" / "spirit.CUE", "cue");
    writeFile(folder / "SpirExc" / "cd" / "Spirit.bin", "bin");
    writeFile(folder / "SpirExc" / "cd" / "spirit.txt", "txt");
    removeUnusedCds("vengexca", folder, logger);
    EXPECT_EQ(zubtest::listTree(folder / "SpirExc" / "cd"), std::vector<std::string>{"spirit.txt"});
    const auto log = messages();
    EXPECT_TRUE(logged(log, "      remove unused cd file Spirit.bin"));
    EXPECT_TRUE(logged(log, "      remove unused cd file spirit.CUE"));
}

// The launch line says "call run" without an extension, and the message still names run.bat. The
// missing file is logged and does not end the conversion, since an exception would fail this test.
TEST_F(MisterConversion, RunBatMissingIsLogged) {
    auto generator = makeGame("Blood", "call run\n");
    batsAndMounts(*generator);
    EXPECT_TRUE(logged(messages(), "    <ERROR> run.bat not found"));
}

// A folder with the same names lies directly in the output folder and stands for another game. It
// must survive, so the list of unused CDs has to be applied inside the folder that is passed in.
TEST_F(MisterConversion, UnusedCdsAreRemovedInsideTheGameFolder) {
    auto generator = makeGame("vengexca", "c:\n");
    const fs::path folder = generator->getLocalGameOutputDir();
    writeFile(folder / "spirexc" / "CD" / "SPIRIT.cue", "cue");
    writeFile(folder / "spirexc" / "CD" / "SPIRIT.bin", "bin");
    writeFile(folder / "spirexc" / "CD" / "SPIRIT.txt", "txt");
    writeFile(output / "spirexc" / "CD" / "SPIRIT.cue", "another game");
    removeUnusedCds("vengexca", folder, logger);
    EXPECT_EQ(zubtest::listTree(folder / "spirexc" / "CD"), std::vector<std::string>{"SPIRIT.txt"});
    EXPECT_TRUE(fs::exists(output / "spirexc" / "CD" / "SPIRIT.cue"));
    const auto log = messages();
    EXPECT_TRUE(logged(log, "      remove unused cd file SPIRIT.bin"));
    EXPECT_TRUE(logged(log, "      remove unused cd file SPIRIT.cue"));
    removeUnusedCds("heromm2d", folder, logger); // nothing there: nothing happens
    removeUnusedCds("unlisted", folder, logger);
}

// Follows one game through the whole step: the launch batch is converted, the CD image moves to
// the shared cd folder, unsuitable programs are removed, the rest is zipped and the game folder is
// deleted. The image must be moved before zipping, so the zip holds an empty "cd/" and its batch
// points to the shared folder.
TEST_F(MisterConversion, GameIsZippedUnderItsMisterName) {
    auto generator = makeGame("mygame", "c:\nimgmount d .\\cd\\game.cue -t cdrom\nGAME.EXE\n", "Cafe & Bar, No. #1");
    const fs::path folder = generator->getLocalGameOutputDir();
    writeFile(folder / "cd" / "game.cue", "cue");
    writeFile(folder / "COMMAND.COM", "x");
    writeFile(folder / "choice.exe", "x");
    writeFile(folder / "sub" / "DATA.DAT", "data");
    postConversionForMister(*generator);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(zubtest::listTree(output / "games"), std::vector<std::string>{"Cafe and Bar No. 1 (1991).zip"});
    const fs::path zip = output / "games" / "Cafe and Bar No. 1 (1991).zip";
    // unzip tests the archive and checks its checksums, which proves that a program other than the
    // project's own reader accepts it.
    EXPECT_EQ(run("unzip -tqq '" + zip.string() + "' >/dev/null"), 0);
    extractZip(zip, tmp / "unzipped");
    EXPECT_EQ(zubtest::listTree(tmp / "unzipped"),
              (std::vector<std::string>{"1_Start.bat", "2_About.txt", "3_Setup.bat", "4_Edit.bat", "GAME.EXE", "cd/",
                                        "sub/", "sub/DATA.DAT"}));
    EXPECT_EQ(readFile(tmp / "unzipped" / "1_Start.bat"), "imgset ide10 \"/cd/mygame/game.cue\"\r\nGAME.EXE\r\n");
    EXPECT_EQ(readFile(tmp / "unzipped" / "2_About.txt"), "About it.");
    // The table leads from the MiSTer name back to the game's DOS name. Later games are checked
    // against it.
    EXPECT_EQ(names.at("Cafe and Bar No. 1 (1991)"), "mygame");
    EXPECT_TRUE(fs::exists(output / "cd" / "mygame" / "game.cue"));
    const auto log = messages();
    EXPECT_EQ(log.front(), "  MiSTer post-conversion");
    EXPECT_TRUE(logged(log, "    remove non-compatible file COMMAND.COM"));
    EXPECT_TRUE(logged(log, "    remove non-compatible file choice.exe"));
    EXPECT_TRUE(logged(log, "    Rezipping game to Cafe and Bar No. 1 (1991).zip"));
    EXPECT_TRUE(logged(log, "      move game.cue to cd folder"));
}

// Three games share title and year. The first keeps the plain name and the count starts at 2, so
// the third gets (3). In the sorted list "(2).zip" comes before the plain name because a blank
// sorts before a full stop.
TEST_F(MisterConversion, SecondGameWithTheSameNameGetsANumber) {
    postConversionForMister(*makeGame("first", "GAME.EXE\n", "Twin"));
    postConversionForMister(*makeGame("second", "GAME.EXE\n", "Twin"));
    postConversionForMister(*makeGame("third", "GAME.EXE\n", "Twin"));
    EXPECT_EQ(zubtest::listTree(output / "games"),
              (std::vector<std::string>{"Twin (1991) (2).zip", "Twin (1991) (3).zip", "Twin (1991).zip"}));
    EXPECT_EQ(names.at("Twin (1991)"), "first");
    EXPECT_EQ(names.at("Twin (1991) (2)"), "second");
    EXPECT_EQ(names.at("Twin (1991) (3)"), "third");
    EXPECT_TRUE(logged(messages(), "    <WARNING> MiSTer name Twin (1991) is taken by another game, using Twin (1991) (2)"));
}

// With preExtractGames the game's files go unpacked into games-data, and the zip contains nothing
// but a batch that explains what to do when those files are missing.
TEST_F(MisterConversion, PreExtractedGamesGetAStubZip) {
    ConversionConf conf;
    conf.preExtractGames = true;
    auto generator = makeGame("mygame", "GAME.EXE\n", "Pre", "1990", conf);
    postConversionForMister(*generator);
    const fs::path zip = output / "games" / "Pre (1990).zip";
    EXPECT_EQ(zubtest::listTree(output / "games"), std::vector<std::string>{"Pre (1990).zip"});
    EXPECT_EQ(run("unzip -tqq '" + zip.string() + "' >/dev/null"), 0);
    // The listing of unzip shows the method of each entry, and "Stored" means uncompressed. The
    // pipeline returns grep's status, so 0 means that such a line for missing.bat was found.
    EXPECT_EQ(run("unzip -v '" + zip.string() + "' | grep -q ' Stored .* missing.bat$'"), 0);
    extractZip(zip, tmp / "unzipped");
    EXPECT_EQ(zubtest::listTree(tmp / "unzipped"), std::vector<std::string>{"missing.bat"});
    EXPECT_EQ(readFile(tmp / "unzipped" / "missing.bat"),
              "@echo off\n"
              "ECHO You have used a pre-extracted games pack but the game data files in your games directory are "
              "missing or corrupted .\n"
              "ECHO Please regenerate your game data using the ZubDOSConverter, drop the game folder into "
              "E:\\GAMES\\GAMENAME and re-launch the game.\n");
    EXPECT_EQ(zubtest::listTree(output / "games-data" / "Pre (1990)"),
              (std::vector<std::string>{"1_Start.bat", "2_About.txt", "3_Setup.bat", "4_Edit.bat", "GAME.EXE"}));
    EXPECT_FALSE(fs::exists(generator->getLocalGameOutputDir()));
    messages();
}

// Without dosbox.bat there is nothing to convert. The step must throw before it creates the games
// folder, so no zip appears for a game that could not start.
TEST_F(MisterConversion, MissingLaunchBatchFailsTheGame) {
    auto generator = makeGame("mygame", "");
    fs::remove(generator->getLocalGameOutputDir() / "dosbox.bat");
    EXPECT_THROW(postConversionForMister(*generator), std::exception);
    EXPECT_FALSE(fs::exists(output / "games"));
    messages();
}

} // namespace

namespace {

// Runs the complete step for a game with a cover. The context is built by hand because the record
// needs its picture path before the context is made, which makeGame does not offer.
TEST_F(MisterConversion, CoverBecomesTheAboutPicture) {
    // The picture is drawn with the font in the program folder, so it is copied there first, from
    // the same two places that the picture tests use.
    const fs::path shipped = fs::path(ZUB_APP_DIR) / "data" / "mister" / "DejaVuSans.ttf";
    const fs::path font = fs::exists(shipped) ? shipped : fs::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    fs::create_directories(tmp / "program" / "data" / "mister");
    fs::copy_file(font, tmp / "program" / "data" / "mister" / "DejaVuSans.ttf");
    // The cover is taken from the collection; a picture of that name in the output folder is not ours.
    fs::create_directories(tmp / "collection" / "Images");
    writeFile(tmp / "collection" / "Images" / "Covered (1991).png",
              zubcollection::encodePicture(
                  zubcollection::drawPixels(40, 60, [](int, int) { return zubcollection::Rgb{0, 0, 0}; }), ".png"));
    writeFile(output / "downloaded_images" / "Covered (1991).png", "the user's own picture");

    DosGame record;
    record.dosname = "covered";
    record.name = "Covered";
    record.year = "1991";
    // Points to the collection's file. A picture with the same name waits in downloaded_images,
    // and its unchanged content at the end shows that the step did not touch it.
    record.frontPic = tmp / "collection" / "Images" / "Covered (1991).png";
    GameContext generator("covered", "covered.pc", "Misc", output, ZUBDOS, false, false, record, Target::mister,
                            ConversionConf{}, tmp / "collection", index, tmp / "program", pads, logger);
    const fs::path folder = generator.getLocalGameOutputDir();
    // The file name must equal the clean name made from title and year, because the step looks for
    // the description under that name.
    writeFile(folder / "Covered (1991).txt", "A covered game.");
    writeFile(folder / "dosbox.bat", "GAME.EXE\n");
    postConversionForMister(generator);
    const fs::path zip = output / "games" / "Covered (1991).zip";
    ASSERT_EQ(run("unzip -tqq '" + zip.string() + "' >/dev/null"), 0);
    extractZip(zip, tmp / "unzipped");
    // The description now appears as 2_About.jpg, and no 2_About.txt is left: the picture replaces
    // the text file instead of joining it.
    EXPECT_EQ(zubtest::listTree(tmp / "unzipped"),
              (std::vector<std::string>{"1_Start.bat", "2_About.jpg", "3_Setup.bat", "4_Edit.bat"}));
    EXPECT_EQ(readFile(output / "downloaded_images" / "Covered (1991).png"), "the user's own picture");
    // The cover belongs to the collection, so it may be read but must still be there after the
    // conversion.
    EXPECT_TRUE(fs::exists(tmp / "collection" / "Images" / "Covered (1991).png"));
    messages();
}

} // namespace
