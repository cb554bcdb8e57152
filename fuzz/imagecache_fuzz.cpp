// Picture cache files of the program folder ("key=relative path" lines), loaded and looked up.

#include "fuzzsupport.h"

#include "collections/imagecache.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("cache");
    static zubfuzz::OutsideGuard outside;
    const fs::path file = dir / ".ZubDOSv6-frontPicCache";
    zubfuzz::writeFile(file, zubfuzz::asText(data, size));
    outside.before();
    zub::ImageCaches caches;
    caches.frontPicCache = zub::loadPicCache(file, dir / "Images" / "Box - Front", zubfuzz::logger());
    zubfuzz::drain();
    for (const auto& [key, path] : caches.frontPicCache)
        if (key.find('\n') != std::string::npos) zubfuzz::fail("a key holds a line break");
    for (const char* name : {"Hello World", "hellowor", "Caf\xC3\xA9: Quest?", "Py\xC5\x82"})
        (void)zub::findPics(name, caches);
    outside.check();
    return 0;
}
