/*
 * Checks the helpers that write artificial collections: metadata XML, launch batches, zip archives
 * with set times, and pictures. Most expectations compare exact text or bytes, since the output is
 * meant to be the same on each run. One test goes the full way round and lets the program's own
 * metadata store read a written file, and the archive test opens its zip with libzip to look at
 * the stored times.
 */
#include "collectionwriter.h"

#include "collections/imagecache.h"
#include "collections/collection.h"
#include "metadata/metadatahandler.h"
#include "base/logger.h"

#include "testsupport.h"

#include <zip.h>

#include <ctime>
#include <sstream>

namespace fs = std::filesystem;
using namespace zubcollection;

namespace {

TEST(CollectionWriterXml, BytesOfBothSpellings) {
    MetadataXml plain;
    // The default form uses plain line feeds, escapes markup characters and writes an empty value
    // as an opening and a closing element.
    plain.game({{"Title", "Fish & Chips <Deluxe>"}, {"Notes", ""}});
    EXPECT_EQ(plain.finish(), "<?xml version=\"1.0\" standalone=\"yes\"?>\n<LaunchBox>\n  <Game>\n"
                              "    <Title>Fish &amp; Chips &lt;Deluxe&gt;</Title>\n    <Notes></Notes>\n"
                              "  </Game>\n</LaunchBox>\n");

    // The values are the declaration, the root element's name, the line end and a flag that goes
    // with the self-closing spelling of an empty element, as seen for Region.
    MetadataXml own({"<?xml version=\"1.0\"?>", "Collection", "\r\n", true});
    // open and close must pair up by hand here, whereas game() above writes a whole record. The
    // root element is closed by finish.
    own.open("AlternateName");
    own.element("Name", "Other");
    own.element("Region", "");
    own.close("AlternateName");
    EXPECT_EQ(own.finish(), "<?xml version=\"1.0\"?>\r\n<Collection>\r\n  <AlternateName>\r\n    <Name>Other</Name>\r\n"
                            "    <Region />\r\n  </AlternateName>\r\n</Collection>\r\n");
}

TEST(CollectionWriterXml, RecordsNameTheLaunchFileOfEachCollection) {
    // The short name becomes the folder and launchName the batch file inside it. A bare year turns
    // into the first of June of that year, and the developer and notes left unset here produce no
    // element.
    GameRecord dos("doom", "Doom");
    dos.launchName = "Doom (1993)";
    dos.year = "1993";
    dos.genre = "Shooter";
    dos.manualPath = "Manuals\\MS-DOS\\Doom.pdf";
    EXPECT_EQ(recordElements(dos, zub::ZUBDOS),
              (MetadataElements{{"Title", "Doom"},
                                {"ApplicationPath", "Zub\\ZubDOS\\!dos\\doom\\Doom (1993).bat"},
                                {"ReleaseDate", "1993-06-01T00:00:00-07:00"},
                                {"Genre", "Shooter"},
                                {"ManualPath", "Manuals\\MS-DOS\\Doom.pdf"}}));
    // C64 Dreams starts a .cmd file directly in the game's folder; the Zub collections go through
    // a configuration folder to a .bat file.
    EXPECT_EQ(applicationPath(zub::C64DREAMS, "Star Hopper", "Star Hopper"),
              "C64 Dreams\\Games\\Star Hopper\\Star Hopper.cmd");
    EXPECT_EQ(applicationPath(zub::ZUBAPPLEIIGS, "garden", "Garden (1988)"),
              "Zub\\ZubAppleIIGS\\!appleiigs\\garden\\Garden (1988).bat");
    EXPECT_EQ(applicationPath(zub::ZUBSCUMMVM, "castle", "Castle (1990)"),
              "Zub\\ZubScummVM\\!ScummVM\\castle\\Castle (1990).bat");
    // The file is named after the collection's metadata ID, MS-DOS or Games, and lies in xml/all
    // for both.
    EXPECT_EQ(metadataXmlFile("/c", zub::ZUBDOS), fs::path("/c/xml/all/MS-DOS.xml"));
    EXPECT_EQ(metadataXmlFile("/c", zub::C64DREAMS), fs::path("/c/xml/all/Games.xml"));
}

class CollectionWriterFiles : public zubtest::TempDirTest {};

// What the writer lays out, the metadata store reads back.
TEST_F(CollectionWriterFiles, TheMetadataStoreReadsTheRecords) {
    GameRecord game("keen", "Commander Keen");
    game.year = "1991";
    game.developer = "id";
    // The ampersand must be escaped on writing and come back as a single character on reading.
    game.notes = "Pogo & blaster";
    writeMetadataXml(tmp, {game}, zub::ZUBDOS);
    std::ostringstream out;
    zub::Logger logger(out);
    // Empty picture lists, as the test is about text fields alone.
    const zub::ImageCaches pictures{};
    zub::MetadataHandler handler(tmp / "program", tmp, zub::ZUBDOS, pictures, logger);
    const auto records = handler.parseXmlMetadata();
    // An ASSERT, because at() below would throw if the record were missing.
    ASSERT_EQ(records.count("keen"), 1u);
    const zub::DosGame& read = records.at("keen");
    EXPECT_EQ(read.name, "Commander Keen");
    EXPECT_EQ(read.year, "1991");
    EXPECT_EQ(read.developer, "id");
    EXPECT_EQ(read.desc, "Pogo & blaster");
    // The test sets no genre, so this is the record's default.
    EXPECT_EQ(read.genres, std::vector<std::string>{"Action"});
    EXPECT_EQ(read.metadataname, "Commander Keen");
}

TEST(CollectionWriterBatches, BothForms) {
    EXPECT_EQ(launchBatch("hello", "Hello (1991)", LaunchBatchForm::minimal),
              "@echo off\r\n"
              "cd /d \"%~dp0..\\..\\..\"\r\n"
              "if exist \".\\ZubDOS\\hello\\\" goto play\r\n"
              "\".\\util\\unzip.exe\" -o -q \".\\ZubDOS\\Hello (1991).zip\" -d \".\\ZubDOS\"\r\n"
              ":play\r\n"
              "\".\\emulators\\dosbox\\DOSBox.exe\" -conf \".\\ZubDOS\\!dos\\hello\\dosbox.conf\" -conf "
              "\".\\emulators\\dosbox\\options.conf\" -noconsole\r\n");
    // Without a form argument the longer script is made. It also stops with a message when the
    // archive is absent, and unpacks an update archive after the game so that its files replace
    // the older ones.
    EXPECT_EQ(launchBatch("hello", "Hello (1991)"),
              "@echo off\r\n"
              "rem Hello (1991)\r\n"
              "cd /d \"%~dp0..\\..\\..\"\r\n"
              "if exist \".\\ZubDOS\\hello\\\" goto play\r\n"
              "if not exist \".\\ZubDOS\\Hello (1991).zip\" goto missing\r\n"
              "echo Installing Hello (1991)...\r\n"
              "\".\\util\\unzip.exe\" -o -q \".\\ZubDOS\\Hello (1991).zip\" -d \".\\ZubDOS\"\r\n"
              "if exist \".\\Update\\!dos\\Hello (1991).zip\" \".\\util\\unzip.exe\" -o -q "
              "\".\\Update\\!dos\\Hello (1991).zip\" -d \".\\ZubDOS\"\r\n"
              ":play\r\n"
              "\".\\emulators\\dosbox\\DOSBox.exe\" -conf \".\\ZubDOS\\!dos\\hello\\dosbox.conf\" -conf "
              "\".\\emulators\\dosbox\\options.conf\" -noconsole\r\n"
              "goto end\r\n"
              ":missing\r\n"
              "echo Hello (1991).zip is not in the ZubDOS folder.\r\n"
              "pause\r\n"
              ":end\r\n");
}

// Every entry carries the time given, whenever the archive is written, and the staging folder goes.
TEST_F(CollectionWriterFiles, StampedZipEntriesCarryTheirTime) {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so this is noon on the first of June 1994 in
    // local time.
    when.tm_year = 1994 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 1;
    when.tm_hour = 12;
    // A negative value lets mktime work out whether summer time applies; 0 could shift the result
    // by an hour.
    when.tm_isdst = -1;
    // Zip's basic time field has steps of two seconds, so a time with zero seconds comes back
    // unchanged.
    const long long time = static_cast<long long>(std::mktime(&when));
    const fs::path archive = tmp / "games" / "Game (1994).zip";
    fs::create_directories(archive.parent_path());
    writeStampedZip(archive, {{"game/GAME.EXE", "MZ"}, {"game/DATA/LEVEL.DAT", std::string(5000, 'x')}}, time);
    EXPECT_EQ(zubtest::listTree(tmp / "games"), std::vector<std::string>{"Game (1994).zip"});

    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(za, nullptr);
    // Just the two files are stored. The folders in the expected tree further down have no entries
    // of their own in the archive.
    ASSERT_EQ(zip_get_num_entries(za, 0), 2);
    for (zip_int64_t i = 0; i < 2; ++i) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &stat), 0);
        EXPECT_EQ(static_cast<long long>(stat.mtime), time) << stat.name;
    }
    // Closes the archive without writing anything back and frees it.
    zip_discard(za);
    EXPECT_EQ(zubtest::outputTree(tmp / "games", tmp / "scratch"),
              (zubtest::TreeContents{{"Game (1994).zip!game/", ""},
                                     {"Game (1994).zip!game/DATA/", ""},
                                     {"Game (1994).zip!game/DATA/LEVEL.DAT", std::string(5000, 'x')},
                                     {"Game (1994).zip!game/GAME.EXE", "MZ"}}));
}

TEST(CollectionWriterPictures, PixelsComeBackFromAPng) {
    // The factors keep the channels within a byte: x reaches 2 and y reaches 1, so both give at
    // most 200.
    const Pixels pixels = drawPixels(3, 2, [](int x, int y) {
        return Rgb{static_cast<unsigned char>(x * 100), static_cast<unsigned char>(y * 200), 7};
    });
    // Pixels run row by row, three bytes each. The second triple is x=1, y=0 (100, 0, 7), and the
    // fourth starts the second row with x=0, y=1 (0, 200, 7).
    EXPECT_EQ(pixels.rgb,
              (std::vector<unsigned char>{0, 0, 7, 100, 0, 7, 200, 0, 7, 0, 200, 7, 100, 200, 7, 200, 200, 7}));
    const std::string png = encodePicture(pixels, ".png");
    // These eight bytes are the PNG signature.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(encodePicture(pixels, ".png"), png) << "the same pixels give the same bytes";
    // For JPEG just the start marker is compared, since its compression is lossy and its bytes
    // depend on the encoder.
    EXPECT_EQ(encodePicture(pixels, ".jpg").substr(0, 2), "\xff\xd8");
    // A 3 by 3 picture needs 27 bytes but the data has 18, so the mismatch must be refused before
    // encoding.
    EXPECT_THROW(encodePicture(Pixels{3, 3, pixels.rgb}, ".png"), std::invalid_argument);
}

} // namespace
