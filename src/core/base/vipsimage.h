#pragma once

// Small helpers over libvips for the code that draws and scales pictures.

#include <vips/vips.h>

#include <string>
#include <utility>

namespace zub {

// Starts the image library once per process; throws ConversionError when it cannot start.
void initVips();

// The library's last error text, cleared afterwards.
std::string vipsError();

// Owns one reference to a libvips image.
struct ImageRef {
    ImageRef() = default;
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ImageRef(ImageRef&& other) noexcept : image(std::exchange(other.image, nullptr)) {}
    ImageRef& operator=(ImageRef&& other) noexcept {
        std::swap(image, other.image);
        return *this;
    }
    ~ImageRef() {
        if (image) g_object_unref(image);
    }
    VipsImage* image = nullptr;
};

} // namespace zub
