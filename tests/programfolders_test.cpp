/*
 * Checks which folders the program picks for settings, indexes, cache and logs, given where its
 * shipped files lie, whether the portable marker is there and what the environment says. Each
 * table row is laid out below `tmp` and passed to `findProgramFolders` with a lookup function in
 * place of the process environment, so rows cannot influence one another. The results are compared
 * as paths, and the cache and log folders must still not exist afterwards.
 */
#include "base/programfolders.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using namespace zub;

namespace {

struct FoldersCase {
    // Also the source of the test's name, so labels must stay distinct after their punctuation is
    // replaced.
    std::string label;
    bool marker;                               // the portable marker in the program folder
    bool installed;                            // shipped files apart from the executable
    std::map<std::string, std::string> env;    // "" stands for the temp folder
    std::string settings, indexes, cache, logs; // expected, relative to the temp folder
};
// Lets a failing case print its label instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const FoldersCase& c) { return os << c.label; }

// `TestWithParam` would bring in a second `::testing::Test` base beside the one of the temp folder
// fixture, so only the parameter interface is added.
class ProgramFoldersTest : public zubtest::TempDirTest, public ::testing::WithParamInterface<FoldersCase> {};

TEST_P(ProgramFoldersTest, FollowsTheMarkerAndTheXdgRules) {
    const FoldersCase& c = GetParam();
    const fs::path app = tmp / "app";
    const fs::path shipped = c.installed ? tmp / "share" / "zubconverter" : app;
    fs::create_directories(app);
    fs::create_directories(shipped / "data");
    // Written beside the shipped files, which for an installed row is not the executable's folder;
    // there it must have no effect.
    if (c.marker) zubtest::writeFile(shipped / portableMarkerName, "");
    const auto environment = [&](const char* name) -> std::optional<std::string> {
        const auto found = c.env.find(name);
        if (found == c.env.end()) return std::nullopt;
        // A value starting with "/" is moved below the temp folder, so "/home" becomes `tmp/home`.
        // Others, such as "cfg" or an empty one, pass through unchanged so that the rows can show
        // them being ignored.
        return found->second.starts_with("/") ? (tmp / found->second.substr(1)).string() : found->second;
    };
    const ProgramFolders folders = findProgramFolders(shipped, app, environment);
    EXPECT_EQ(folders.shipped, shipped);
    // Derived from the expected settings: "app/conf" means portable, "home/.config/zubconverter"
    // does not.
    EXPECT_EQ(folders.portable, c.settings.starts_with("app/"));
    EXPECT_EQ(folders.settings, tmp / c.settings);
    EXPECT_EQ(folders.indexes, tmp / c.indexes);
    EXPECT_EQ(folders.cache, tmp / c.cache);
    EXPECT_EQ(folders.logs, tmp / c.logs);
    // Nothing is created before it is written.
    EXPECT_FALSE(fs::exists(folders.cache));
    // `indexes` is not checked this way because in the portable row it is `app/data`, which the
    // test made itself.
    EXPECT_FALSE(fs::exists(folders.logs));
}

const std::map<std::string, std::string> homeOnly = {{"HOME", "/home"}};

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramFoldersTest,
    ::testing::Values(
        FoldersCase{"portable", true, false, homeOnly, "app/conf", "app/data", "app/cache", "app/logs"},
        FoldersCase{"no marker", false, false, homeOnly, "home/.config/zubconverter",
                    "home/.cache/zubconverter/indexes", "home/.cache/zubconverter",
                    "home/.local/state/zubconverter/logs"},
        // An installed copy never writes into its data folder, marker or not.
        FoldersCase{"installed with a marker", true, true, homeOnly, "home/.config/zubconverter",
                    "home/.cache/zubconverter/indexes", "home/.cache/zubconverter",
                    "home/.local/state/zubconverter/logs"},
        FoldersCase{"XDG folders",
                    false,
                    true,
                    {{"HOME", "/home"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "/cch"},
                     {"XDG_STATE_HOME", "/st"}},
                    "cfg/zubconverter",
                    "cch/zubconverter/indexes",
                    "cch/zubconverter",
                    "st/zubconverter/logs"},
        // Relative or empty values are ignored, as the base directory rules ask.
        FoldersCase{"relative or empty XDG folders",
                    false,
                    false,
                    {{"HOME", "/home"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_CACHE_HOME", ""}, {"XDG_STATE_HOME", "./st"}},
                    "home/.config/zubconverter",
                    "home/.cache/zubconverter/indexes",
                    "home/.cache/zubconverter",
                    "home/.local/state/zubconverter/logs"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "no marker" becomes
        // "no_marker". The cast matters because `isalnum` is undefined for negative values.
        std::string name;
        for (char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// The test does not create `/opt/zub`, so the paths have to follow from the argument alone.
TEST(ProgramFolders, PortableFoldersAreTheProgramFoldersOwn) {
    const ProgramFolders folders = portableProgramFolders("/opt/zub");
    EXPECT_TRUE(folders.portable);
    EXPECT_EQ(folders.settings, fs::path("/opt/zub/conf"));
    EXPECT_EQ(folders.indexes, fs::path("/opt/zub/data"));
    EXPECT_EQ(folders.cache, fs::path("/opt/zub/cache"));
    EXPECT_EQ(folders.logs, fs::path("/opt/zub/logs"));
}

} // namespace
