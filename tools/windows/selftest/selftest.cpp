// Calls each library of the Windows build once, so that a cross-built program shows they link and
// work under Wine: ZIP archives (libzip, zlib, libdeflate), XML, encoding detection, curl with
// Schannel, the picture libraries, JSON and the command-line parser, and C++20 threads.

#include <CLI/CLI.hpp>
#include <curl/curl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <pugixml.hpp>
#include <turbojpeg.h>
#include <uchardet/uchardet.h>
#include <zip.h>
#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of its own below the temporary folder, its name not plain ASCII, removed at the end.
class TempDir {
public:
    // The folder name is the same on each run, so whatever an earlier run left behind is deleted
    // first and the test starts with an empty folder. For the same reason two objects must not be
    // alive at once: the second would wipe the first one's files.
    TempDir()
    {
        path_ = fs::temp_directory_path() / fs::path(u8"zub-selftest-\u00e9\u00df-" + std::u8string(u8"\u30c6"));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        // With an error code, remove_all reports failure through it instead of throwing, which
        // would end the program if it escaped a destructor. A folder that can't be removed is
        // simply left for the next constructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Turns a path into UTF-8 bytes in a plain std::string for C interfaces that take char pointers.
// path::string() would go through the narrow code page on Windows and could fail or lose
// characters such as the Japanese one in TempDir's name.
std::string utf8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return {s.begin(), s.end()};
}

} // namespace

TEST(Zip, writesAndReadsAnArchiveInAFolderWithAUnicodeName)
{
    TempDir dir;
    const fs::path archive = dir.path() / u8"game-\u00fc.zip";
    std::string text = "[autoexec]\r\n";
    // Forty nearly identical lines give deflate plenty to shrink, which suits the compression
    // method check below.
    for (int i = 0; i < 40; ++i) text += "mount c \"games\\game" + std::to_string(i) + "\"\r\n";

    int error = 0;
    zip_t* out = zip_open(utf8(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(out, nullptr) << "zip_open error " << error;
    // The last argument, 0, leaves the buffer with the caller. libzip reads it only when the
    // archive is closed, so text must stay alive and unchanged until zip_close.
    zip_source_t* source = zip_source_buffer(out, text.data(), text.size(), 0);
    ASSERT_NE(source, nullptr);
    // Success returns the index of the new entry, 0 for this first one, hence the comparison with
    // >= 0. From then on the archive owns the source, so it isn't freed here.
    ASSERT_GE(zip_file_add(out, "GAME/dosbox.conf", source, ZIP_FL_ENC_UTF_8), 0);
    // The archive is written to disk here, not by the calls before it, so the file can only be
    // looked for afterwards.
    ASSERT_EQ(zip_close(out), 0);
    ASSERT_TRUE(fs::exists(archive));

    zip_t* in = zip_open(utf8(archive).c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(in, nullptr) << "zip_open error " << error;
    zip_stat_t st;
    ASSERT_EQ(zip_stat(in, "GAME/dosbox.conf", 0, &st), 0);
    EXPECT_EQ(st.size, text.size());
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_file_t* file = zip_fopen(in, "GAME/dosbox.conf", 0);
    ASSERT_NE(file, nullptr);
    std::string back(st.size, '\0');
    EXPECT_EQ(zip_fread(file, back.data(), back.size()), static_cast<zip_int64_t>(back.size()));
    zip_fclose(file);
    zip_close(in);
    EXPECT_EQ(back, text);
}

TEST(Zip, libdeflateAndZlibAgree)
{
    std::string text;
    for (int i = 0; i < 200; ++i) text += "C:\\GAMES\\PRINCE\\PRINCE.EXE " + std::to_string(i) + "\n";

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
    ASSERT_NE(compressor, nullptr);
    // The bound is the worst case for this input length, so the compressor can't run out of room;
    // it would report that by returning 0.
    std::vector<unsigned char> packed(libdeflate_zlib_compress_bound(compressor, text.size()));
    const size_t packedSize = libdeflate_zlib_compress(compressor, text.data(), text.size(), packed.data(), packed.size());
    libdeflate_free_compressor(compressor);
    ASSERT_GT(packedSize, 0U);
    EXPECT_LT(packedSize, text.size());

    std::string unpacked(text.size(), '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    uLongf unpackedSize = unpacked.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpackedSize, packed.data(), packedSize), Z_OK);
    EXPECT_EQ(unpacked, text);
    EXPECT_EQ(libdeflate_crc32(0, text.data(), text.size()),
              crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

TEST(Xml, parsesAGamelist)
{
    pugi::xml_document doc;
    const char* xml = "<?xml version=\"1.0\"?><gameList><game><path>./Prince.pc</path>"
                      "<name>Prince of Persia</name><genre>Action / Plateforme</genre></game></gameList>";
    ASSERT_TRUE(doc.load_string(xml));
    // A missing element yields an empty node rather than a crash, so a wrong structure shows up as
    // a failed comparison below.
    const pugi::xml_node game = doc.child("gameList").child("game");
    EXPECT_STREQ(game.child_value("name"), "Prince of Persia");
    EXPECT_EQ(doc.select_nodes("//game").size(), 1U);
}

TEST(Encoding, detectsUtf8AndAscii)
{
    // Each text gets a fresh detector. The end of the data must be signalled before the result is
    // asked for, and the name is copied into a string because the detector owns the original.
    const auto detect = [](std::string_view text) {
        uchardet_t detector = uchardet_new();
        EXPECT_EQ(uchardet_handle_data(detector, text.data(), text.size()), 0);
        uchardet_data_end(detector);
        std::string charset = uchardet_get_charset(detector);
        uchardet_delete(detector);
        return charset;
    };
    // The literal is split after \xa7 because a hex escape takes in every hex digit that follows,
    // and the letters of "ade" are all hex digits.
    EXPECT_EQ(detect("\xc3\x89t\xc3\xa9 \xc3\xa0 la plage, d\xc3\xa9j\xc3\xa0 vu, ch\xc3\xa2teau, "
                     "na\xc3\xafve fa\xc3\xa7" "ade, \xc5\x93uvre, \xc3\xa9l\xc3\xa8ve"),
              "UTF-8");
    EXPECT_EQ(detect("plain text only"), "ASCII");
}

TEST(Curl, usesSchannelForHttps)
{
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(std::string(curl_version()).find("libcurl/"), std::string::npos);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos) << info->ssl_version;
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    EXPECT_TRUE(info->features & CURL_VERSION_LIBZ);
    bool https = false;
    // The protocol list ends with a null pointer.
    for (const char* const* p = info->protocols; *p; ++p) https = https || std::string_view(*p) == "https";
    EXPECT_TRUE(https);
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"), CURLE_OK);
    curl_easy_cleanup(handle);
    curl_global_cleanup();
}

TEST(Pictures, pngJpegStbAndFreetype)
{
    // A 4x2 RGB picture written as PNG by libpng, read back by stb_image.
    const unsigned char pixels[4 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9,
                                             1,   2, 3, 4, 5,   6, 7, 8, 9,   10, 11, 12};
    png_image image{};
    // libpng's simplified interface needs the version set and the other fields zeroed before use.
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 2;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size needed; the second call writes the data. A
    // row stride of 0 means tightly packed rows, here 4 * 3 = 12 bytes.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr));
    std::vector<unsigned char> png(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr));
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> decoded(
        stbi_load_from_memory(png.data(), static_cast<int>(size), &w, &h, &channels, 3), stbi_image_free);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::memcmp(decoded.get(), pixels, sizeof pixels), 0);

    // The same picture through libjpeg-turbo: lossy, so only its size is compared.
    tjhandle jpeg = tjInitCompress();
    ASSERT_NE(jpeg, nullptr);
    // Starting from null with size 0 lets tjCompress2 allocate the output itself, which is why
    // it's released with tjFree.
    unsigned char* jpegData = nullptr;
    unsigned long jpegSize = 0;
    ASSERT_EQ(tjCompress2(jpeg, pixels, 4, 0, 2, TJPF_RGB, &jpegData, &jpegSize, TJSAMP_444, 90, 0), 0);
    tjDestroy(jpeg);
    tjhandle reader = tjInitDecompress();
    int jw = 0, jh = 0, sub = 0, space = 0;
    EXPECT_EQ(tjDecompressHeader3(reader, jpegData, jpegSize, &jw, &jh, &sub, &space), 0);
    EXPECT_EQ(jw, 4);
    EXPECT_EQ(jh, 2);
    tjDestroy(reader);
    tjFree(jpegData);

    FT_Library freetype = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&freetype), 0);
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(freetype, &major, &minor, &patch);
    EXPECT_EQ(major, 2);
    FT_Done_FreeType(freetype);
}

TEST(Headers, jsonAndCommandLine)
{
    const auto json = nlohmann::json::parse(R"({"target": "batocera", "games": [1, 2, 3]})");
    EXPECT_EQ(json.at("target").get<std::string>(), "batocera");
    EXPECT_EQ(json.at("games").size(), 3U);

    CLI::App app{"selftest"};
    std::string target;
    app.add_option("--target", target);
    std::vector<std::string> args{"--target", "mister"};
    // CLI11 takes arguments from the back of the vector, so they must be handed over reversed:
    // {"mister", "--target"} is read as --target mister.
    std::reverse(args.begin(), args.end());
    app.parse(args);
    EXPECT_EQ(target, "mister");
}

TEST(Threads, jthreadsAndMutexes)
{
    std::mutex mutex;
    int total = 0;
    std::atomic<int> started = 0;
    {
        // The inner block ends the vector's life, and each jthread joins when destroyed. All four
        // have therefore finished before the totals are read, and no lock is needed there.
        std::vector<std::jthread> threads;
        for (int i = 1; i <= 4; ++i) {
            // i is captured by value because the loop changes it while threads run; the sum is
            // then 1 + 2 + 3 + 4 = 10.
            threads.emplace_back([&, i] {
                ++started;
                const std::lock_guard lock(mutex);
                total += i;
            });
        }
    }
    EXPECT_EQ(started.load(), 4);
    EXPECT_EQ(total, 10);
    const std::span<const int> none;
    EXPECT_TRUE(none.empty());
}
