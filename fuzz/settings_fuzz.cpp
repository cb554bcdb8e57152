// The settings file of the program folder (conf/conf-zub.conf): every line is either a comment, a
// setting, or skipped; reading never fails on content.

#include "fuzzsupport.h"

#include "base/conf.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("settings");
    const std::string_view text = zubfuzz::asText(data, size);
    const fs::path file = dir / "conf-zub.conf";
    static zubfuzz::OutsideGuard outside;
    zubfuzz::writeFile(file, text);
    outside.before();
    const zub::Settings fromFile = zub::loadConf(file);
    if (fromFile != zub::parseConf(text)) zubfuzz::fail("the file and its text read differently");
    for (const auto& [key, value] : fromFile) {
        if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos)
            zubfuzz::fail("a setting holds a line break");
        if (key.find('=') != std::string::npos || value.find('=') != std::string::npos)
            zubfuzz::fail("a setting holds \"=\"");
    }
    outside.check();
    return 0;
}
