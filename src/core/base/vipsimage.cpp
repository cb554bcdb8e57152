/*
 * Starts libvips once and drains its process-wide error buffer into strings.
 */
#include "base/vipsimage.h"

#include "base/errors.h"

#include <mutex>
#include <stdexcept>

namespace zub {

void initVips() {
    static std::once_flag once;
    // A throw leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        if (VIPS_INIT("zubconverter") != 0) throw ConversionError("cannot start the image library");
    });
}

std::string vipsError() {
    // Copied before the clear, which empties the library's own buffer.
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace zub
