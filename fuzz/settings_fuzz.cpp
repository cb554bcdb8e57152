// The settings file of the program folder (conf/conf-zub.conf): every line is either a comment, a
// setting, or skipped; reading never fails on content. Whatever is read is written back as lines
// that read the same, and the input itself, taken as one value, survives a write and a read.

#include "fuzzsupport.h"

#include "base/conf.h"

namespace fs = std::filesystem;

namespace {

// A key that a settings line can hold as it is.
bool writableKey(const std::string& key) {
    return !key.empty() && !key.starts_with('#') && zub::cleanString(key) == key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("settings");
    const std::string_view text = zubfuzz::asText(data, size);
    const fs::path file = dir / "conf-zub.conf";
    static zubfuzz::OutsideGuard outside;
    zubfuzz::writeFile(file, text);
    outside.before();
    const zub::Settings fromFile = zub::loadConf(file);
    if (fromFile != zub::parseConf(text)) zubfuzz::fail("the file and its text read differently");
    std::string rewritten;
    zub::Settings writable;
    for (const auto& [key, value] : fromFile) {
        if (key.find_first_of("\r\n") != std::string::npos) zubfuzz::fail("a key holds a line break");
        if (key.find('=') != std::string::npos) zubfuzz::fail("a key holds \"=\"");
        if (!writableKey(key)) continue;
        writable[key] = value;
        rewritten += zub::confLine(key, value) + "\n";
    }
    if (zub::parseConf(rewritten) != writable) zubfuzz::fail("the settings read differently once written back");
    const zub::Settings asValue = zub::parseConf(zub::confLine("key", text));
    if (asValue.size() != 1 || asValue.begin()->first != "key" || asValue.begin()->second != text)
        zubfuzz::fail("the input as one value does not read back");
    outside.check();
    return 0;
}
