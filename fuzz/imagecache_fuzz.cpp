// Picture cache files of the program folder ("key=relative path" lines), loaded and looked up.

#include "fuzzsupport.h"

#include "collections/imagecache.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("cache");
    // A cache file of an older format is rebuilt from the picture folder: the file may change.
    static zubfuzz::OutsideGuard outside({dir / ".ZubDOSv6-frontPicCache"});
    const fs::path file = dir / ".ZubDOSv6-frontPicCache";
    zubfuzz::writeFile(file, zubfuzz::asText(data, size));
    outside.before();
    zub::ImageCaches caches;
    caches.frontPicCache = zub::loadPicCache(file, dir / "Images" / "Box - Front", zubfuzz::logger());
    zubfuzz::drain();
    // Whatever the file says, every picture it gives lies inside the picture folder.
    const fs::path folder = (dir / "Images" / "Box - Front").lexically_normal();
    for (const auto& [key, path] : caches.frontPicCache) {
        const fs::path relative = fs::path(path).lexically_normal().lexically_relative(folder);
        if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || *relative.begin() == ".")
            zubfuzz::fail("a picture outside the picture folder: " + path);
    }
    for (const char* name : {"Hello World", "hellowor", "Caf\xC3\xA9: Quest?", "Py\xC5\x82"})
        (void)zub::findPics(name, caches);
    outside.check();
    return 0;
}
