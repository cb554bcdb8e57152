#pragma once

// Pictures in memory: reading the covers collections hold (JPEG, PNG, GIF, BMP), scaling them with a
// Lanczos-3 filter, pasting, drawing text with a TrueType font, and writing PNG and JPEG.
//
// Decoding goes through libjpeg-turbo, libpng and giflib, the decoders most exposed to (and most
// fuzzed against) malformed files; BMP, which none of them reads, through the BMP decoder of
// stb_image alone, after the file's own header has been checked against its size. Text is drawn with
// FreeType. Every function may be called from several threads at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

// 8-bit pixels, row after row, `channels` bytes a pixel: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    // The resolution, in pixels a millimetre across and down, as the file read said (or 72 dpi when it
    // said none; 1 for a picture made in memory). Scaling keeps it; PNG and JPEG files written say it.
    double xres = 1.0;
    double yres = 1.0;

    Image() = default;
    Image(int width, int height, int channels); // all zero (black, transparent)
    std::uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width * channels; }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * channels; }
};

// The largest picture read, in pixels: larger ones are refused before their pixels are read.
constexpr long long maxPicturePixels = 1LL << 28;

// Reads a JPEG, PNG, GIF (its first frame) or BMP file, told apart by its first bytes. Grey pictures
// stay grey, pictures with transparency keep their alpha (a GIF always has one), 16-bit samples are
// cut to 8 bits, CMYK becomes RGB. Throws ConversionError "cannot read the picture FILE: REASON" for
// an empty, truncated, unknown or broken file.
Image readImage(const std::filesystem::path& file);

// Reads the picture as readImage does and scales it with scaleImage to the size `sizeFor` answers for
// its width and height, without holding more of the unscaled picture in memory than a JPEG or a PNG
// needs to be decoded row by row. `sizeFor` may throw to refuse the picture.
using SizeFor = std::function<std::pair<int, int>(int width, int height)>;
Image readImageScaled(const std::filesystem::path& file, const SizeFor& sizeFor);

// The picture scaled to width x height with a separable Lanczos-3 filter (widened by the reduction
// when shrinking), each channel on its own, edges extended.
Image scaleImage(const Image& image, int width, int height);

// The picture as RGB: grey is repeated in the three channels, alpha dropped (the colour kept as it is).
Image toRgb(Image image);

// Copies `picture` onto `canvas` with its top left corner at (x, y), clipped to the canvas; both
// have the same channels.
void paste(Image& canvas, const Image& picture, int x, int y);

// Blends `colour` (one value a channel of the canvas) onto the canvas through the grey mask
// (255: the colour, 0: the canvas unchanged), the mask's top left corner at (x, y), clipped.
void drawMask(Image& canvas, const Image& mask, const std::vector<std::uint8_t>& colour, int x, int y);

// The picture encoded as the earlier image library encoded the same pixels: PNG (zlib level 6, no
// filter) with the picture's resolution and nothing else; JPEG of the given quality (1 to 100; the
// colours are sampled at half size below quality 90, at full size from 90 on; no JFIF header), with
// `exif` a small EXIF block giving the resolution and the size in pixels (as that library wrote in the
// files it saved), without it no metadata at all.
std::string encodePng(const Image& image);
std::string encodeJpeg(const Image& image, int quality, bool exif = false);

// Writes the picture in the format the file's extension names (".png"; ".jpg" or ".jpeg": JPEG of
// quality 75 with its EXIF block) through a temporary file, so that a failed write leaves no partial
// file. Throws ConversionError naming the file.
void writeImage(const Image& image, const std::filesystem::path& file);

// Text drawn with a TrueType font at a size in pixels, as a grey mask cropped to the ink of the text
// (the box of the pixels that glyphs cover; an empty mask for blank text). The text is UTF-8 (invalid
// bytes are drawn as U+FFFD); glyphs are hinted lightly, placed on whole pixels and kerned. The font
// file is loaded once per process. Throws ConversionError naming the font when it cannot be loaded.
Image renderText(const std::filesystem::path& fontFile, int pixelSize, std::string_view text);

// The text with every byte that is not part of valid UTF-8 (and every NUL) replaced by U+FFFD.
std::string validUtf8(std::string_view text);

} // namespace zub
