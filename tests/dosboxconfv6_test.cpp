/*
 * Checks how a DOSBox configuration is read, laid over another one and written back. The tests put
 * small files in a temporary folder, load them with loadDosboxConf over a base (an empty
 * DosboxConf when there is none) and mostly compare the text that writeDosboxConf gives back, so
 * the order of sections and keys is tested along with the values. Failures are expected as
 * exceptions.
 */
#include "dosbox/dosboxconfv6.h"

#include "base/errors.h"

#include "testsupport.h"

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

class DosboxConfTest : public zubtest::TempDirTest {
protected:
    // Writes base.conf anew on each call, so a second call gives a fresh copy to compare with. The
    // comment, the blank line and the autoexec part are there to be dropped by the loader.
    DosboxConf base() {
        writeFile(tmp / "base.conf", "# comment\n[sdl]\nfullscreen=false\noutput=surface\n\n[cpu]\ncycles=auto\n[autoexec]\nmount c .\n");
        return loadDosboxConf(tmp / "base.conf", DosboxConf{});
    }
    std::string written(const DosboxConf& conf) {
        writeDosboxConf(tmp / "out.conf", conf);
        return readFile(tmp / "out.conf");
    }
};

TEST_F(DosboxConfTest, LoadsSectionsAndKeysInOrderAndStopsAtAutoexec) {
    EXPECT_EQ(written(base()), "[sdl]\nfullscreen=false\noutput=surface\n[cpu]\ncycles=auto\n");
}

struct OverlayCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    std::string label;
    std::string file;
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const OverlayCase& c) { return os << c.label; }

class DosboxConfOverlay : public DosboxConfTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(DosboxConfOverlay, LaysTheFileOverTheBase) {
    const DosboxConf original = base();
    writeFile(tmp / "game.conf", GetParam().file);
    const DosboxConf merged = loadDosboxConf(tmp / "game.conf", original);
    EXPECT_EQ(written(merged), GetParam().expected);
    // base() loads base.conf again, so a change made to original by the load above would show as a
    // difference.
    EXPECT_EQ(original, base()) << "the base must not change";
    // Loading the same file again changes nothing.
    EXPECT_EQ(loadDosboxConf(tmp / "game.conf", merged), merged);
}

// An overlay changes a key in its place and appends what is new: mapperfile goes to the end of
// [sdl], and [gus] after [cpu], although the file names [gus] first.
INSTANTIATE_TEST_SUITE_P(
    Files, DosboxConfOverlay,
    ::testing::Values(
        OverlayCase{"EmptyValueKeepsTheBase", "[sdl]\r\noutput=\r\n", "[sdl]\nfullscreen=false\noutput=surface\n[cpu]\ncycles=auto\n"},
        OverlayCase{"BlanksAreTrimmed", "[sdl]\noutput = opengl \n", "[sdl]\nfullscreen=false\noutput=opengl\n[cpu]\ncycles=auto\n"},
        OverlayCase{"TabsAreKept", "[sdl]\noutput=\topengl\n", "[sdl]\nfullscreen=false\noutput=\topengl\n[cpu]\ncycles=auto\n"},
        OverlayCase{"NewKeyAndSectionAreAppended", "[gus]\ngus=true\n[sdl]\nmapperfile=mapper.map\n",
                    "[sdl]\nfullscreen=false\noutput=surface\nmapperfile=mapper.map\n[cpu]\ncycles=auto\n[gus]\ngus=true\n"},
        OverlayCase{"SecondEqualsDropsTheRest", "[cpu]\ncycles=a=b=c\n", "[sdl]\nfullscreen=false\noutput=surface\n[cpu]\ncycles=a\n"},
        OverlayCase{"SectionHeaderKeepsItsCase", "[SDL] \nfullscreen=true\n",
                    "[sdl]\nfullscreen=false\noutput=surface\n[cpu]\ncycles=auto\n[SDL]\nfullscreen=true\n"},
        OverlayCase{"AutoexecEndsReadingEvenBeforeOtherSections", "[cpu]\ncycles=max\n[autoexec]\nc:\n[dos]\nems=false\n",
                    "[sdl]\nfullscreen=false\noutput=surface\n[cpu]\ncycles=max\n"},
        OverlayCase{"CommentsAndBlankLinesAreSkipped", "#[dos]\n\n   \n[cpu]\n#cycles=1\n", "[sdl]\nfullscreen=false\noutput=surface\n[cpu]\ncycles=auto\n"}),
    [](const auto& info) { return info.param.label; });

TEST_F(DosboxConfTest, MalformedLinesFailNamingTheFile) {
    // In turn: a line without an equals sign, a key before the first section, and a comment whose
    // # is not in the first column and so is not skipped.
    for (const std::string content : {"[sdl]\nfullscreen\n", "fullscreen=true\n[sdl]\n", "[sdl]\n  # indented comment\n"}) {
        writeFile(tmp / "bad.conf", content);
        try {
            loadDosboxConf(tmp / "bad.conf", DosboxConf{});
            FAIL() << "loaded " << content;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("bad.conf"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(loadDosboxConf(tmp / "absent.conf", DosboxConf{}), std::runtime_error);
}

// A configuration larger than a real one could be is refused before it is read (one line of it would
// take its whole size in memory, and more); one just within the limit loads.
TEST_F(DosboxConfTest, AFileLargerThanTheLimitIsRefusedUnread) {
    // The closing # turns the padding into one long comment line, so the file can have the size
    // wanted while the result stays these two sections.
    const std::string head = "[cpu]\ncycles=max\n[sdl]\nfullscreen=true\n#";
    for (const std::uintmax_t size : {maxLaunchFileBytes, maxLaunchFileBytes + 1}) {
        SCOPED_TRACE(size);
        const fs::path file = tmp / "huge.conf";
        // The 1 leaves room for the final newline, so the file is exactly size bytes long.
        writeFile(file, head + std::string(size - head.size() - 1, 'x') + "\n");
        ASSERT_EQ(fs::file_size(file), size);
        if (size <= maxLaunchFileBytes) {
            EXPECT_EQ(written(loadDosboxConf(file, DosboxConf{})), "[cpu]\ncycles=max\n[sdl]\nfullscreen=true\n");
            continue;
        }
        try {
            loadDosboxConf(file, DosboxConf{});
            ADD_FAILURE() << "loaded";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "the DOSBox configuration " + file.string() + " is 4194305 bytes, more "
                                             "than the 4194304 bytes such a file may have: it is not read");
        }
    }
}

TEST(DosboxConfMap, SetKeepsThePlaceOfAnExistingKey) {
    DosboxConf conf;
    conf.set("[sdl]", "a", "1");
    conf.set("[sdl]", "b", "2");
    conf.set("[sdl]", "a", "3");
    // Setting a again replaces 1 by 3 but leaves it ahead of b; an append would give b, a.
    EXPECT_EQ(conf.sections().at(0).second, (DosboxConf::Section{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(conf.get("[sdl]", "a"), "3");
    EXPECT_EQ(conf.get("[sdl]", "c"), std::nullopt);
    EXPECT_FALSE(conf.hasSection("[gus]"));
}

} // namespace
