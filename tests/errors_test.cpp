/*
 * Checks that failures raised by the program's own code can be told apart and reported. A case
 * holds a callable that must throw; the parameterised test runs it in a temporary folder, catches
 * the base type, and compares the recorded source file, the type name and the message with the
 * case. From the same exception it then builds the short report and the debugging one.
 */
#include "base/errors.h"

#include "mister/TDLindexer.h"
#include "base/textfile.h"
#include "base/ziparchive.h"

#include "testsupport.h"

#include <filesystem>
#include <functional>
#include <type_traits>

namespace fs = std::filesystem;
using namespace zub;

namespace {

// The test catches only ConversionError, so these derivations must hold; a type that left the base
// would stop the build here.
static_assert(std::is_base_of_v<ConversionError, ZipError>);
static_assert(std::is_base_of_v<ConversionError, TdlOutputExists>);
static_assert(std::is_base_of_v<ConversionError, ConversionStopped>);

struct RaiseCase {
    // Doubles as the suffix of the test's name, so it must be unique and made of letters and
    // digits.
    std::string label;
    std::function<void(const fs::path& tmp)> raise;
    std::string file;        // where the failure is raised
    std::string kind;        // its type name
    std::string inMessage;   // part of what the user reads
};
std::ostream& operator<<(std::ostream& os, const RaiseCase& c) { return os << c.label; }

class OwnFailures : public zubtest::TempDirTest, public ::testing::WithParamInterface<RaiseCase> {};

// Whatever part of the program fails, the failure is one of ours and knows where it was raised; the
// user's report names the path and the reason, and only the debugging report the source.
TEST_P(OwnFailures, KnowWhereTheyWereRaisedAndKeepItOutOfTheUsersReport) {
    const RaiseCase& c = GetParam();
    try {
        c.raise(tmp);
        FAIL() << "nothing was raised";
    } catch (const ConversionError& failure) {
        // Compares the last path component only, because the compiler may record a longer path.
        EXPECT_EQ(fs::path(failure.where().file_name()).filename().string(), c.file);
        EXPECT_EQ(failureKind(failure), c.kind);
        EXPECT_NE(std::string(failure.what()).find(c.inMessage), std::string::npos) << failure.what();

        const std::string forUser = failureReport(failure, "doing the step");
        EXPECT_EQ(forUser, std::string(failure.what()) + "\n  while doing the step\n");

        const std::string forDebugging = failureReport(failure, "doing the step", true);
        EXPECT_TRUE(forDebugging.starts_with(c.kind + ": " + failure.what() + "\n  while doing the step\n"))
            << forDebugging;
        // The line number comes from the exception itself, so edits that shift the raising source
        // do not break the check.
        EXPECT_NE(forDebugging.find("  raised in " + c.file + ":" + std::to_string(failure.where().line())),
                  std::string::npos)
            << forDebugging;
    }
}

// The first two cases expect the source that threw, not this caller; the third throws inside its
// own lambda, so this file's name is expected.
INSTANTIATE_TEST_SUITE_P(
    Raisers, OwnFailures,
    ::testing::Values(
        RaiseCase{"AnArchiveThatIsMissing",
                  [](const fs::path& tmp) { extractZip(tmp / "missing.zip", tmp / "out"); }, "ziparchive.cpp",
                  "zub::ZipError", "missing.zip"},
        RaiseCase{"AFileThatCannotBeRead", [](const fs::path& tmp) { readBinaryFile(tmp / "absent.txt"); },
                  "textfile.cpp", "zub::ConversionError", "absent.txt"},
        RaiseCase{"AStoppedStep", [](const fs::path&) { throw ConversionStopped("stopped while testing"); },
                  "errors_test.cpp", "zub::ConversionStopped", "stopped while testing"}),
    [](const auto& info) { return info.param.label; });

} // namespace
