#include "base/image.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "base/errors.h"
#include "base/platform.h"
#include "base/programfolders.h"
#include "base/ziparchive.h"

#include "collectionwriter.h"
#include "testsupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

zubcollection::Pixels gradient(int width, int height) {
    return zubcollection::drawPixels(width, height, [&](int x, int y) {
        return zubcollection::Rgb{static_cast<unsigned char>(x * 255 / std::max(1, width - 1)),
                                  static_cast<unsigned char>(y * 255 / std::max(1, height - 1)), 90};
    });
}

// How far two pictures of the same size lie apart over a rectangle (or everything outside it): the
// mean difference of a channel value, and the largest difference that remains when each pixel may
// also be matched to a neighbour of its place in the reference (an edge moved by one pixel, which a
// scaling filter's alignment or a glyph's hinting does, then counts as a small difference).
struct Difference {
    double mean = 0;
    int nearMax = 0;
};

Difference difference(const Image& got, const Image& want, int left, int top, int right, int bottom,
                      bool outside = false) {
    long long sum = 0;
    long long count = 0;
    int nearMax = 0;
    const int c = got.channels;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            if ((x >= left && x < right && y >= top && y < bottom) == outside) continue;
            for (int k = 0; k < c; ++k) {
                const int value = got.row(y)[x * c + k];
                sum += std::abs(value - int(want.row(y)[x * c + k]));
                ++count;
                int nearest = 255;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (y + dy >= 0 && y + dy < want.height && x + dx >= 0 && x + dx < want.width)
                            nearest = std::min(nearest, std::abs(value - int(want.row(y + dy)[(x + dx) * c + k])));
                nearMax = std::max(nearMax, nearest);
            }
        }
    return {count ? double(sum) / double(count) : 0.0, nearMax};
}

// Reading ------------------------------------------------------------------------------------------

class ImageRead : public zubtest::TempDirTest {};

TEST_F(ImageRead, EveryFormatOfTheCollectionsReadsBackItsPixels) {
    struct Case {
        const char* extension;
        int width, height; // a GIF holds 256 colours at most: its picture has no more (16 x 16)
        int channels;
        int tolerance; // JPEG is lossy; the others give the pixels back as they were
    };
    for (const Case& c : {Case{".png", 37, 23, 3, 0}, Case{".gif", 16, 16, 4, 0}, Case{".bmp", 37, 23, 3, 0},
                          Case{".jpg", 37, 23, 3, 12}}) {
        SCOPED_TRACE(c.extension);
        const zubcollection::Pixels pixels = gradient(c.width, c.height);
        const fs::path file = tmp / (std::string("picture") + c.extension);
        writeFile(file, zubcollection::encodePicture(pixels, c.extension));
        const Image image = readImage(file);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ASSERT_EQ(image.channels, c.channels);
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(image.row(y)[x * c.channels + k]) -
                                                     int(pixels.rgb[static_cast<size_t>((y * c.width + x) * 3 + k)])));
        EXPECT_LE(worst, c.tolerance);
        if (c.channels == 4) {
            EXPECT_EQ(image.row(c.height - 1)[(c.width - 1) * 4 + 3], 255); // opaque where the frame is
        }
    }
    // A GIF of more colours than its table holds gets the nearest ones giflib's median cut chose.
    const zubcollection::Pixels many = gradient(37, 23);
    writeFile(tmp / "many.gif", zubcollection::encodePicture(many, ".gif"));
    const Image reduced = readImage(tmp / "many.gif");
    ASSERT_EQ(reduced.width, 37);
    ASSERT_EQ(reduced.height, 23);
    long long off = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            for (int k = 0; k < 3; ++k)
                off += std::abs(int(reduced.row(y)[x * 4 + k]) - int(many.rgb[static_cast<size_t>((y * 37 + x) * 3 + k)]));
    EXPECT_LE(double(off) / (37 * 23 * 3), 8.0);
}

TEST_F(ImageRead, GreyAndAlphaAreKept) {
    Image grey(4, 3, 1);
    grey.pixels.assign(12, 77);
    writeImage(grey, tmp / "grey.png");
    EXPECT_EQ(readImage(tmp / "grey.png").channels, 1);
    Image clear(4, 3, 4);
    writeImage(clear, tmp / "clear.png");
    const Image back = readImage(tmp / "clear.png");
    EXPECT_EQ(back.channels, 4);
    EXPECT_EQ(back.pixels, clear.pixels);
    // JPEG has no alpha: it is dropped on writing.
    writeImage(clear, tmp / "clear.jpg");
    EXPECT_EQ(readImage(tmp / "clear.jpg").channels, 3);
}

// Damaged covers fail, naming the file and why.
TEST_F(ImageRead, UnreadablePicturesFailNamingTheFileAndTheReason) {
    const std::string jpeg = zubcollection::encodePicture(gradient(64, 64), ".jpg");
    const std::string png = zubcollection::encodePicture(gradient(64, 64), ".png");
    const std::string gif = zubcollection::encodePicture(gradient(16, 16), ".gif");
    const std::string bmp = zubcollection::encodePicture(gradient(16, 16), ".bmp");
    std::string badPng = png;
    badPng[20] = '\x7F'; // the header's width, under its checksum
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty.jpg", "", "the file is empty"},
        {"text.png", "not a picture", "not a JPEG, PNG, GIF or BMP picture"},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), "the file ends before the picture does"},
        {"header.jpg", jpeg.substr(0, 40), ""},
        {"cut.png", png.substr(0, png.size() / 2), "the file ends before the picture does"},
        {"header.png", png.substr(0, 12), "the file ends before the picture does"},
        {"checksum.png", badPng, "CRC"},
        {"cut.gif", gif.substr(0, gif.size() / 2), ""},
        {"header.gif", gif.substr(0, 8), ""},
        {"cut.bmp", bmp.substr(0, bmp.size() - 20), "the file ends before the picture does"},
        {"header.bmp", bmp.substr(0, 20), "the file ends before the picture does"},
        {"missing.png", "", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp / c.name;
        if (std::string_view(c.name) != "missing.png") writeFile(file, c.bytes);
        try {
            (void)readImage(file);
            ADD_FAILURE() << "read";
        } catch (const ConversionError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("cannot read the picture " + file.string() + ": ")) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        // The scaling reader fails the same way.
        EXPECT_THROW((void)readImageScaled(file, [](int, int) { return std::make_pair(10, 10); }), ConversionError);
    }
}

// A picture far larger than any cover is scaled without holding its pixels: only the rows scaled
// across are kept (here 200 x 12000 instead of 8000 x 12000).
TEST_F(ImageRead, VeryLargePictureIsScaled) {
    const int width = 8000;
    const int height = 12000;
    Image big(width, 1, 3);
    for (int x = 0; x < width; ++x) big.row(0)[x * 3] = static_cast<std::uint8_t>(x * 255 / (width - 1));
    Image tall(width, height, 3);
    for (int y = 0; y < height; ++y) std::copy_n(big.row(0), width * 3, tall.row(y));
    writeFile(tmp / "big.jpg", encodeJpeg(tall, 75));
    tall = Image();
    const Image scaled = readImageScaled(tmp / "big.jpg", [](int w, int h) { return std::make_pair(w * 300 / h, 300); });
    ASSERT_EQ(scaled.width, 200);
    ASSERT_EQ(scaled.height, 300);
    EXPECT_NEAR(scaled.row(150)[0], 0, 3);
    EXPECT_NEAR(scaled.row(150)[199 * 3], 255, 3);
    EXPECT_NEAR(scaled.row(150)[100 * 3], 128, 4);
}

TEST_F(ImageRead, HugeSizeInTheHeaderIsRefusedBeforeReading) {
    // A BMP header announcing 100000 x 100000 pixels.
    writeFile(tmp / "huge.bmp", [] {
        std::string bmp = zubcollection::encodePicture(gradient(2, 2), ".bmp");
        bmp[18] = '\xA0', bmp[19] = '\x86', bmp[20] = '\x01'; // 100000 wide
        bmp[22] = '\xA0', bmp[23] = '\x86', bmp[24] = '\x01'; // 100000 high
        return bmp;
    }());
    try {
        (void)readImage(tmp / "huge.bmp");
        FAIL() << "read";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

// Writing ------------------------------------------------------------------------------------------

// The same pixels give the same bytes as the earlier image library wrote. Its OpenDingux previews of
// the sample (kept as references) come back byte for byte from their pixels and resolution.
TEST(ImageWrite, PngBytesAreThoseOfTheEarlierLibrary) {
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZUB_TEST_DATA_DIR) / "pictures" / "opendingux")) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(encodePng(readImage(entry.path())), readFile(entry.path()));
        ++compared;
    }
    EXPECT_EQ(compared, 5);
}

// The resolution a cover's file gives is kept through scaling: JPEG's JFIF density (72 dpi without
// one), PNG's pixels a metre (72 dpi without them), BMP's pixels a metre, GIF none (one a millimetre).
TEST_F(ImageRead, ResolutionOfTheFileIsKept) {
    const zubcollection::Pixels pixels = gradient(8, 8);
    writeFile(tmp / "plain.jpg", zubcollection::encodePicture(pixels, ".jpg"));
    const Image jpeg = readImageScaled(tmp / "plain.jpg", [](int, int) { return std::make_pair(4, 4); });
    EXPECT_NEAR(jpeg.xres, 72 / 25.4, 1e-9);
    EXPECT_EQ(encodePng(jpeg).substr(37, 13), std::string("pHYs\0\0\x0B\x13\0\0\x0B\x13\x01", 13)); // 2835 a metre
    std::string jfif = zubcollection::encodePicture(pixels, ".jpg");
    // A JFIF header of 96 dots an inch after the start marker.
    jfif.insert(2, std::string("\xFF\xE0\0\x10JFIF\0\x01\x01\x01\0\x60\0\x60\0\0", 18));
    writeFile(tmp / "jfif.jpg", jfif);
    EXPECT_NEAR(readImage(tmp / "jfif.jpg").xres, 96 / 25.4, 1e-9);
    Image png(2, 2, 3);
    png.xres = 3.78;
    png.yres = 2.0;
    writeImage(png, tmp / "res.png");
    const Image back = readImage(tmp / "res.png");
    EXPECT_DOUBLE_EQ(back.xres, 3.78);
    EXPECT_DOUBLE_EQ(back.yres, 2.0);
    writeFile(tmp / "plain.gif", zubcollection::encodePicture(pixels, ".gif"));
    EXPECT_DOUBLE_EQ(readImage(tmp / "plain.gif").xres, 1.0);
    writeFile(tmp / "plain.bmp", zubcollection::encodePicture(pixels, ".bmp"));
    EXPECT_DOUBLE_EQ(readImage(tmp / "plain.bmp").xres, 2.835);
}

// A JPEG file written (the MiSTer About picture) starts with the EXIF block the earlier library put
// there; the pictures of the sample collections are encoded without it.
TEST_F(ImageRead, JpegFilesCarryTheEarlierLibrarysExifBlock) {
    Image canvas(640, 480, 3);
    writeImage(canvas, tmp / "about.jpg");
    const unsigned char expected[] = {
        0xff, 0xd8, 0xff, 0xe1, 0x00, 0xbc, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x49, 0x49, 0x2a, 0x00, 0x08, 0x00,
        0x00, 0x00, 0x06, 0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1a, 0x01,
        0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x56, 0x00, 0x00, 0x00, 0x1b, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x5e, 0x00, 0x00, 0x00, 0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x13, 0x02,
        0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x63, 0x00, 0x00, 0xe8, 0x03, 0x00, 0x00, 0x38, 0x63,
        0x00, 0x00, 0xe8, 0x03, 0x00, 0x00, 0x06, 0x00, 0x00, 0x90, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x30, 0x32,
        0x31, 0x30, 0x01, 0x91, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0xa0, 0x07, 0x00,
        0x04, 0x00, 0x00, 0x00, 0x30, 0x31, 0x30, 0x30, 0x01, 0xa0, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff,
        0x00, 0x00, 0x02, 0xa0, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x03, 0xa0, 0x04, 0x00,
        0x01, 0x00, 0x00, 0x00, 0xe0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xdb};
    const std::string bytes = readFile(tmp / "about.jpg");
    EXPECT_EQ(bytes.substr(0, sizeof expected), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    EXPECT_EQ(encodeJpeg(canvas, 75).substr(0, 4), "\xFF\xD8\xFF\xDB");
}

// Scaling ------------------------------------------------------------------------------------------

TEST(ImageScale, FlatColourStaysFlatAndRampsStayRamps) {
    struct Case {
        int fromW, fromH, toW, toH;
    };
    for (const Case& c : {Case{100, 80, 37, 29}, Case{30, 40, 200, 266}, Case{640, 480, 266, 200}, Case{5, 5, 5, 5}}) {
        SCOPED_TRACE(std::to_string(c.fromW) + "x" + std::to_string(c.fromH));
        Image flat(c.fromW, c.fromH, 3);
        for (size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = static_cast<std::uint8_t>(40 + 60 * (i % 3));
        const Image scaled = scaleImage(flat, c.toW, c.toH);
        ASSERT_EQ(scaled.width, c.toW);
        ASSERT_EQ(scaled.height, c.toH);
        for (size_t i = 0; i < scaled.pixels.size(); ++i) ASSERT_EQ(scaled.pixels[i], 40 + 60 * (i % 3)) << i;
        // A linear ramp scaled is a linear ramp, away from the edges.
        Image ramp(c.fromW, 1, 1);
        for (int x = 0; x < c.fromW; ++x) ramp.row(0)[x] = static_cast<std::uint8_t>(x * 200 / c.fromW);
        const Image line = scaleImage(ramp, c.toW, 1);
        for (int x = c.toW / 4; x < c.toW * 3 / 4; ++x) {
            const double source = (x + 0.5) * c.fromW / c.toW - 0.5;
            EXPECT_NEAR(line.row(0)[x], source * 200 / c.fromW, 2) << x;
        }
    }
}

TEST(ImageDraw, PasteAndMaskAreClippedToTheCanvas) {
    Image canvas(10, 10, 3);
    Image red(4, 4, 3);
    for (size_t i = 0; i < red.pixels.size(); i += 3) red.pixels[i] = 255;
    paste(canvas, red, 8, -2);
    EXPECT_EQ(canvas.row(0)[8 * 3], 255);
    EXPECT_EQ(canvas.row(1)[9 * 3], 255);
    EXPECT_EQ(canvas.row(2)[9 * 3], 0);
    EXPECT_EQ(canvas.row(0)[7 * 3], 0);
    Image mask(3, 3, 1);
    mask.pixels = {255, 128, 0, 255, 255, 255, 0, 0, 0};
    drawMask(canvas, mask, {0, 255, 0}, -1, 5);
    EXPECT_EQ(canvas.row(5)[0 * 3 + 1], 128);
    EXPECT_EQ(canvas.row(5)[1 * 3 + 1], 0);
    EXPECT_EQ(canvas.row(6)[1 * 3 + 1], 255);
    EXPECT_EQ(canvas.row(7)[0 * 3 + 1], 0);
}

// Text ---------------------------------------------------------------------------------------------

fs::path shippedFont() {
    const fs::path shipped = fs::path(ZUB_APP_DIR) / "data" / "mister" / "DejaVuSans.ttf";
    return fs::exists(shipped) ? shipped : fs::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

class ImageText : public zubtest::TempDirTest {};

TEST_F(ImageText, TextIsCroppedToItsInk) {
    const Image dot = renderText(shippedFont(), 12, ".");
    EXPECT_GT(dot.width, 0);
    EXPECT_LE(dot.width, 3);
    EXPECT_LE(dot.height, 3);
    const Image word = renderText(shippedFont(), 12, "Wording");
    EXPECT_GT(word.width, 35);
    EXPECT_LT(word.width, 60);
    EXPECT_GT(word.height, 9);  // cap height and descender
    EXPECT_LT(word.height, 16);
    EXPECT_EQ(*std::max_element(word.pixels.begin(), word.pixels.end()), 255);
    // The first and last columns and rows hold ink.
    const auto columnInk = [&](int x) {
        int ink = 0;
        for (int y = 0; y < word.height; ++y) ink = std::max<int>(ink, word.row(y)[x]);
        return ink;
    };
    EXPECT_GT(columnInk(0), 0);
    EXPECT_GT(columnInk(word.width - 1), 0);
    EXPECT_GT(*std::max_element(word.row(0), word.row(0) + word.width), 0);
    EXPECT_EQ(renderText(shippedFont(), 12, "   ").width, 0);
    EXPECT_GT(renderText(shippedFont(), 24, "Wording").width, word.width * 3 / 2);
}

TEST_F(ImageText, InvalidBytesAreReplacementCharacters) {
    EXPECT_EQ(validUtf8("plain"), "plain");
    EXPECT_EQ(validUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(validUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(validUtf8(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(validUtf8("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(validUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // a surrogate
    EXPECT_EQ(validUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // overlong
    EXPECT_GT(renderText(shippedFont(), 12, "a\xFF").width, renderText(shippedFont(), 12, "a").width);
}

TEST_F(ImageText, MissingOrBrokenFontFailsNamingIt) {
    writeFile(tmp / "broken.ttf", "not a font");
    for (const fs::path& font : {tmp / "missing.ttf", tmp / "broken.ttf"}) {
        try {
            (void)renderText(font, 12, "Text");
            ADD_FAILURE() << font;
        } catch (const ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot load the font " + font.string()), std::string::npos) << e.what();
        }
    }
}

TEST_F(ImageText, ThreadsDrawTheSameText) {
    const Image expected = renderText(shippedFont(), 12, "Same text on every thread");
    std::vector<std::thread> threads;
    std::vector<int> same(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < 20; ++j)
                same[static_cast<size_t>(i)] +=
                    renderText(shippedFont(), 12, "Same text on every thread").pixels == expected.pixels;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(same, std::vector<int>(4, 20));
}

// The sample collection's pictures -----------------------------------------------------------------

// The pictures a conversion of the sample collection makes, against the references kept in
// tests/data/pictures (taken from an earlier image library, which scaled with another filter,
// hinted and placed text a little differently and wrote JPEG its own way): the OpenDingux
// previews, and the MiSTer About pictures as decoded.
class SamplePictures : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        program = tmp / "program";
        fs::create_directories(program / "data");
        fs::copy_file(fs::path(ZUB_APP_DIR) / "zubconverter-cli", program / "zubconverter-cli");
        writeFile(program / portableMarkerName, "");
        std::vector<fs::path> indexFiles;
        for (const auto& [id, dirs] : zubCollectionsDirs) indexFiles.push_back(gameIndexPath("", id).filename());
        for (const auto& entry : fs::directory_iterator(fs::path(ZUB_APP_DIR) / "data"))
            if (std::find(indexFiles.begin(), indexFiles.end(), entry.path().filename()) == indexFiles.end())
                fs::copy(entry.path(), program / "data" / entry.path().filename(), fs::copy_options::recursive);
        zubtest::copySample("ZubDOS", tmp / "collection");
    }

    void convert(const std::string& target, const fs::path& output) {
        fs::create_directories(output);
        ChildProcess child({(program / "zubconverter-cli").string(), "convert", "--collection",
                            (tmp / "collection").string(), "--output", output.string(), "--target", target, "--all"});
        child.readLines([](const std::string&) {});
        EXPECT_EQ(child.wait(), 1) << "the sample's two broken games fail";
    }

    // The references of one kind, by file name.
    static std::map<std::string, fs::path> references(const std::string& kind) {
        std::map<std::string, fs::path> found;
        for (const auto& entry : fs::directory_iterator(fs::path(ZUB_TEST_DATA_DIR) / "pictures" / kind))
            found[entry.path().filename().string()] = entry.path();
        return found;
    }

    fs::path program;
};

// Previews are the covers scaled to 200 pixels high; the sample's covers are enlarged (120x160 to
// 150x200), which the earlier library did with a bicubic filter sampling half a source pixel up and
// left of the centres, where ours is a Lanczos-3 filter on the centres. Measured: mean 0 to 4.0 a
// channel, largest difference within a pixel's reach 85 (at the covers' sharp 3-pixel frames).
constexpr double previewMean = 5.0;
constexpr int previewNearMax = 100;

TEST_F(SamplePictures, OpenDinguxPreviewsMatchTheReferences) {
    convert("opendingux/simplemenu", tmp / "out");
    const auto expected = references("opendingux");
    ASSERT_EQ(expected.size(), 5u);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(tmp / "out" / ".media")) made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    std::vector<std::string> names;
    for (const auto& [name, path] : expected) names.push_back(name);
    EXPECT_EQ(made, names);
    for (const auto& [name, reference] : expected) {
        SCOPED_TRACE(name);
        const Image want = readImage(reference);
        const Image got = readImage(tmp / "out" / ".media" / name);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        ASSERT_EQ(got.channels, want.channels);
        const Difference d = difference(got, want, 0, 0, want.width, want.height);
        std::printf("  %s: mean %.2f, near max %d\n", name.c_str(), d.mean, d.nearMax);
        EXPECT_LE(d.mean, previewMean);
        EXPECT_LE(d.nearMax, previewNearMax);
    }
}

// The About pictures: the cover (430..630 x 10..) and the rest, where the text is, are held to bounds
// of their own. Measured: cover mean 0.2 to 3.7 a channel, near max 69 (the enlarging filter as for
// the previews, and JPEG coding); elsewhere mean 0.0 to 1.1, near max 81 (FreeType's glyphs are
// hinted and placed a little differently from the earlier renderer's).
constexpr double coverMean = 5.0;
constexpr int coverNearMax = 100;
constexpr double textMean = 1.5;
constexpr int textNearMax = 120;

TEST_F(SamplePictures, MisterAboutPicturesMatchTheReferences) {
    convert("mister", tmp / "out");
    const auto expected = references("mister");
    ASSERT_EQ(expected.size(), 5u);
    for (const auto& [name, reference] : expected) {
        SCOPED_TRACE(name);
        const std::string zipName = fs::path(name).stem().string() + ".ZIP";
        const fs::path unpacked = tmp / "unzipped" / zipName;
        extractZip(tmp / "out" / "TDL_VHD" / "files" / zipName, unpacked);
        const Image want = readImage(reference);
        const Image got = readImage(unpacked / "2_About.jpg");
        ASSERT_EQ(got.width, 640);
        ASSERT_EQ(got.height, 480);
        ASSERT_EQ(got.channels, want.channels);
        // The cover's rows: where the reference has anything right of the text column.
        int coverBottom = 10;
        for (int y = 10; y < 480; ++y)
            if (*std::max_element(want.row(y) + 440 * 3, want.row(y) + 620 * 3) > 0) coverBottom = y + 1;
        const Difference cover = difference(got, want, 430, 10, 630, coverBottom);
        const Difference text = difference(got, want, 430, 10, 630, coverBottom, true);
        std::printf("  %s: cover mean %.2f, near max %d; text mean %.2f, near max %d\n", name.c_str(), cover.mean,
                    cover.nearMax, text.mean, text.nearMax);
        EXPECT_GT(coverBottom, 100);
        EXPECT_LE(cover.mean, coverMean);
        EXPECT_LE(cover.nearMax, coverNearMax);
        EXPECT_LE(text.mean, textMean);
        EXPECT_LE(text.nearMax, textNearMax);
        // The text is there: the picture is as bright, in total, as the reference left of the cover.
        const auto light = [](const Image& image) {
            long long sum = 0;
            for (int y = 0; y < 480; ++y)
                for (int i = 0; i < 430 * 3; ++i) sum += image.row(y)[i];
            return sum;
        };
        EXPECT_NEAR(double(light(got)), double(light(want)), 0.15 * double(light(want)));
    }
}

} // namespace
