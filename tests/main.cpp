// The test program's entry point. The window's tests need a QApplication (headless unless a platform
// is set); it is made before the first of them starts, so that every other test runs without Qt:
// each test runs in a process of its own, and starting Qt (its platform plugin, fontconfig's font
// scan) would cost most of the time of a short test, several times more in the sanitizer build.

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// The test sources whose tests use the window's classes, separated by commas (set by
// tests/CMakeLists.txt).
constexpr std::string_view windowTestFiles = ZUB_WINDOW_TEST_FILES;

bool isWindowTestFile(std::string_view file) {
    const size_t slash = file.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    for (size_t start = 0; start <= windowTestFiles.size();) {
        const size_t end = std::min(windowTestFiles.find(',', start), windowTestFiles.size());
        if (windowTestFiles.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

class ApplicationMaker : public ::testing::EmptyTestEventListener {
public:
    ApplicationMaker(int& argc, char** argv) : argc_(argc), argv_(argv) {}
    void OnTestStart(const ::testing::TestInfo& test) override {
        if (application_ || !isWindowTestFile(test.file())) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void finish() { application_.reset(); }

private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> application_;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto* maker = new ApplicationMaker(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(maker); // owned by the listener list
    const int status = RUN_ALL_TESTS();
    maker->finish();
    return status;
}
