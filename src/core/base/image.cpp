/*
 * Decodes, scales, composes and encodes pictures in memory, and renders text as a grey mask.
 * Reading picks a decoder by the file's first bytes; the decoder sets the resolution on a sink,
 * announces the size and then hands over rows from the top, so the same decoders serve plain
 * loading and scaling on the fly. libjpeg and libpng report errors by longjmp, so the objects with
 * destructors live in the callers of the functions that use them. Writing encodes to memory first
 * and then goes through a temporary file. Fonts and rendered glyphs are cached for the whole
 * process under one lock.
 */
#include "base/image.h"

#include "base/errors.h"
#include "base/fileops.h"
#include "base/utf8path.h"

#include <gif_lib.h>
#include <png.h>

// libjpeg's header needs the standard types declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <ft2build.h>
#include FT_FREETYPE_H

// stb_image is compiled here with its BMP decoder alone, its functions private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// stb_image refuses a picture with a side longer than this, 65536 pixels, before it allocates the
// pixels.
#define STBI_MAX_DIMENSIONS (1 << 16)
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace fs = std::filesystem;

namespace zub {

// Each factor is widened before multiplying: 30000 x 30000 pixels of 3 channels are 2,700,000,000
// bytes, more than a 32-bit int holds.
Image::Image(int w, int h, int c)
    : width(w), height(h), channels(c), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(c)) {}

namespace {

// Why a picture cannot be read; the caller adds the file's name.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* truncatedText = "the file ends before the picture does";

// What a decoder hands its rows to: first the size, then every row from the top, `channels` bytes a
// pixel. The decoder sets the resolution before the size.
class RowSink {
public:
    double xres = 1.0;
    double yres = 1.0;
    virtual ~RowSink() = default;
    virtual void start(int width, int height, int channels) = 0;
    virtual void row(const std::uint8_t* pixels) = 0;
};

// The resolution (pixels a millimetre) of a file that gives none: 72 dpi, as the earlier image library
// took it for JPEG (72 / 25.4) and PNG (2834 pixels a metre).
constexpr double jpegDefaultResolution = 72.0 / 25.4;
constexpr double pngDefaultResolution = 2.834;

// The parameters are long long so that the product of two sides from 32-bit header fields cannot
// overflow before it is compared with the limit. Zero and negative sides are refused first, as two
// negative ones would give a positive product.
void checkSize(long long width, long long height) {
    if (width <= 0 || height <= 0) throw Unreadable("the picture has no pixels");
    if (width * height > maxPicturePixels)
        throw Unreadable("the picture is too large (" + std::to_string(width) + "x" + std::to_string(height) + ")");
}

// JPEG ----------------------------------------------------------------------------------------------

struct JpegError {
    // This must stay the first member: libjpeg keeps a pointer to the manager alone, and the
    // callbacks cast that pointer back to the whole JpegError.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool truncated = false;
};

// Stands in for libjpeg's own error exit, which would end the process. The message is formatted
// before the jump because the libjpeg object is destroyed at the landing point, and only the text
// in JpegError outlives it.
[[noreturn]] void jpegFail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings about damaged data are passed over, as viewers do; a file cut short fails.
void jpegMessage(j_common_ptr info, int level) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    // Negative levels are warnings. When the data in memory runs out, libjpeg only warns and makes
    // up an end marker, so the flag is the one trace of a file cut short; the row loop tests it.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) error->truncated = true;
}

// Progressive files of thousands of scans take ages for nothing; no real picture has so many.
void jpegProgress(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    // libjpeg calls this while it works through the input, also inside the long
    // jpeg_start_decompress of a progressive file, so the jump gets out in the middle of a call.
    // It lands in the same place as a decoding error.
    if (decompress->input_scan_number > 500) {
        std::snprintf(reinterpret_cast<JpegError*>(info->err)->message, JMSG_LENGTH_MAX, "too many scans");
        std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
    }
}

bool readJpegRows(jpeg_decompress_struct& info, RowSink& sink, JpegError& error, std::vector<std::uint8_t>& line,
                  std::string& failure);

// libjpeg returns here through longjmp: nothing in this function has a destructor to run.
bool decodeJpegRows(const std::string& data, RowSink& sink, JpegError& error, std::vector<std::uint8_t>& line,
                    std::string& failure) {
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegMessage;
    // setjmp gives 0 on the direct call and 1 when jpegFail or jpegProgress jumps back. It stands
    // before jpeg_create_decompress because that call can already fail; the structure is zeroed
    // above, so destroying it half made is fine.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        failure = error.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    try {
        // The rows are read in a function of their own, called from here, so this frame is still
        // active whenever a callback jumps. A jump skips destructors, which is why the line buffer
        // and the failure text come in by reference from decodeJpeg.
        return readJpegRows(info, sink, error, line, failure);
    } catch (...) {
        // What the rows are handed to may refuse the picture.
        jpeg_destroy_decompress(&info);
        throw;
    }
}

bool readJpegRows(jpeg_decompress_struct& info, RowSink& sink, JpegError& error, std::vector<std::uint8_t>& line,
                  std::string& failure) {
    // The progress record is allocated in libjpeg's permanent pool, so jpeg_destroy_decompress
    // frees it on each way out: the normal end, a jump or an exception from the sink.
    jpeg_progress_mgr& progress = *static_cast<jpeg_progress_mgr*>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(jpeg_progress_mgr)));
    // Caps at 1 GiB what libjpeg may plan to hold for its large buffers, such as the coefficients
    // of a whole progressive picture.
    info.mem->max_memory_to_use = 1024L * 1024 * 1024;
    progress.progress_monitor = jpegProgress;
    progress.pass_counter = 0;
    info.progress = &progress;
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg does not convert CMYK or YCCK to RGB itself, so those come out as four inks a pixel
    // and are converted in the row loop. Grey stays at one channel; anything else is asked for as
    // RGB.
    info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    // The JFIF density, when there is one that says something.
    sink.xres = sink.yres = jpegDefaultResolution;
    if (info.saw_JFIF_marker && info.X_density != 1 && info.Y_density != 1) {
        // Unit 1 is dots an inch and unit 2 dots a centimetre, both brought to pixels a
        // millimetre: 300 dots an inch give 300 / 25.4 = 11.81, and 118 a centimetre give 11.8. A
        // unit above 2 leaves the default in place.
        const double per = info.density_unit == 1 ? 25.4 : info.density_unit == 2 ? 10.0 : 1.0;
        if (info.density_unit <= 2) sink.xres = info.X_density / per, sink.yres = info.Y_density / per;
    }
    // Tested between reading the header and starting, because jpeg_start_decompress allocates the
    // working buffers. Jumping instead of throwing uses the cleanup that decoding errors already
    // have.
    if (info.image_width * static_cast<long long>(info.image_height) > maxPicturePixels) {
        std::snprintf(error.message, JMSG_LENGTH_MAX, "the picture is too large (%ux%u)", info.image_width,
                      info.image_height);
        std::longjmp(error.jump, 1);
    }
    jpeg_start_decompress(&info);
    const int channels = grey ? 1 : 3;
    sink.start(static_cast<int>(info.output_width), static_cast<int>(info.output_height), channels);
    // Sized by libjpeg's components, so a CMYK line has four bytes a pixel although the sink was
    // told three. The output size and component count are final only after jpeg_start_decompress.
    line.resize(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
    std::vector<std::uint8_t>& rgb = line; // CMYK rows are turned into RGB in place
    // Adobe's CMYK files store the inks inverted.
    const bool inverted = info.saw_Adobe_marker;
    // A progressive file can be found cut short during the start call above, in which case no row
    // is read at all. The sink may therefore have been started and then get fewer rows than
    // announced; the caller throws and its picture is dropped.
    while (info.output_scanline < info.output_height && !error.truncated) {
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk) {
            for (size_t x = 0; x < info.output_width; ++x) {
                const std::uint8_t* ink = line.data() + 4 * x;
                const int k = inverted ? ink[3] : 255 - ink[3];
                for (int c = 0; c < 3; ++c) {
                    const int v = inverted ? ink[c] : 255 - ink[c];
                    // Light left by the ink times light left by black, with 127 added to round: v
                    // = 128 and k = 128 give (16384 + 127) / 255 = 64. Writing at 3x + c never
                    // gets ahead of reading at 4x + c, so no ink is overwritten before it is read.
                    rgb[3 * x + static_cast<size_t>(c)] = static_cast<std::uint8_t>((v * k + 127) / 255);
                }
            }
        }
        sink.row(rgb.data());
    }
    if (error.truncated) {
        jpeg_destroy_decompress(&info);
        failure = truncatedText;
        return false;
    }
    // Aborting rather than finishing: all rows are out, and jpeg_finish_decompress would read on
    // to the end marker.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void decodeJpeg(const std::string& data, RowSink& sink) {
    JpegError error;
    std::vector<std::uint8_t> line;
    std::string failure;
    if (!decodeJpegRows(data, sink, error, line, failure)) throw Unreadable(failure);
}

// PNG -----------------------------------------------------------------------------------------------

struct PngInput {
    const std::string* data = nullptr;
    size_t offset = 0;
    std::string message;
};

// libpng requires that its error function does not return. The text is copied into PngInput first,
// since that object belongs to decodePng and is still there after the jump to report the reason.
[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
    auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
    input->message = message ? message : "broken PNG data";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // offset never exceeds the size, so the subtraction cannot wrap. png_error does not come back,
    // so the copy below runs only when all the bytes asked for are there.
    if (input->data->size() - input->offset < length) png_error(png, truncatedText);
    std::memcpy(out, input->data->data() + input->offset, length);
    input->offset += length;
}

struct PngReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on each way out of decodePng, also when creating the info structure failed: info is
    // then null, and libpng is told so by a null pointer instead of the address of one.
    ~PngReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng returns here through longjmp: the objects with destructors live in the caller.
bool decodePngRows(PngReadState& state, PngInput& input, RowSink& sink, std::vector<std::uint8_t>& buffer,
                   std::vector<png_bytep>& rows) {
    png_structp png = state.png;
    png_infop info = state.info;
    // Each libpng call below may jump back here. Nothing needs undoing at this point: the buffers
    // and the libpng structures are released by the caller, which also finds the message in its
    // PngInput.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &input, pngRead);
    // Limits each side to 1,048,576 pixels while the header is read; the product of the sides is
    // tested separately below, since two sides within the limit can still make far too many
    // pixels.
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<long long>(width) * height > maxPicturePixels) png_error(png, "the picture is too large");
    png_uint_32 xPerMetre = 0;
    png_uint_32 yPerMetre = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        // PNG counts pixels a metre, so 2835 becomes 2.835 a millimetre. A file whose unit is
        // unknown gives only a ratio of the sides and gets the default.
        sink.xres = xPerMetre / 1000.0;
        sink.yres = yPerMetre / 1000.0;
    } else {
        sink.xres = sink.yres = pngDefaultResolution;
    }
    // Expanding turns palette colours into RGB, grey of fewer than 8 bits into 8 bits, and a
    // transparency chunk into an alpha channel; stripping cuts 16-bit samples to 8. Together they
    // give one byte a channel, which the sinks rely on.
    png_set_expand(png);
    png_set_strip_16(png);
    const int passes = png_set_interlace_handling(png);
    // The transformations have to be requested before this call, which applies them to the info
    // structure; the channel count and row size read afterwards describe the converted rows, not
    // those in the file.
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<size_t>(width) * static_cast<size_t>(channels)) png_error(png, "unexpected row size");
    sink.start(static_cast<int>(width), static_cast<int>(height), channels);
    if (passes == 1) {
        buffer.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, buffer.data(), nullptr);
            sink.row(buffer.data());
        }
    } else {
        // Interlaced rows are complete only after the last pass: the whole picture is held.
        buffer.resize(rowBytes * height);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = buffer.data() + rowBytes * y;
        png_read_image(png, rows.data());
        for (png_uint_32 y = 0; y < height; ++y) sink.row(rows[y]);
    }
    return true;
}

void decodePng(const std::string& data, RowSink& sink) {
    // Declared before the state, so the libpng structure that points at it is destroyed first.
    PngInput input{&data, 0, {}};
    PngReadState state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, pngFail, pngWarning);
    if (!state.png) throw Unreadable("out of memory");
    state.info = png_create_info_struct(state.png);
    if (!state.info) throw Unreadable("out of memory");
    std::vector<std::uint8_t> buffer;
    std::vector<png_bytep> rows;
    if (!decodePngRows(state, input, sink, buffer, rows)) throw Unreadable(input.message);
}

// GIF -----------------------------------------------------------------------------------------------

struct GifInput {
    const std::string* data = nullptr;
    size_t offset = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    // Gives fewer bytes than asked for at the end of the data, down to 0; giflib takes a short
    // count as a failed read, which gifError then words as a file cut short.
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), input->data->size() - input->offset);
    std::memcpy(out, input->data->data() + input->offset, n);
    input->offset += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::string gifError(int code) {
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return truncatedText;
    const char* text = GifErrorString(code);
    return text ? text : "broken GIF data";
}

// The first frame, drawn onto the logical screen: pixels outside the frame, and those of the
// transparent colour, are transparent.
void decodeGif(const std::string& data, RowSink& sink) {
    GifInput input{&data, 0};
    int error = 0;
    const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, gifRead, &error));
    if (!gif) throw Unreadable(gifError(error));
    GraphicsControlBlock control{};
    // This value is not a possible colour index, so without a graphics control extension no pixel
    // is taken for transparent.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    // Records are read in file order until the first picture. A graphics control block stands
    // before the picture it applies to, so its settings are kept in `control` until that picture
    // turns up; reaching the end record first means there is none.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) throw Unreadable(gifError(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) throw Unreadable("the GIF file holds no picture");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) == GIF_ERROR) throw Unreadable(gifError(gif->Error));
            // The first byte of an extension block is its length and the data follows, hence the
            // offset of 1. The length is tested so that the four bytes of a control block are
            // known to be there.
            if (code == GRAPHICS_EXT_FUNC_CODE && extension && extension[0] >= 4)
                DGifExtensionToGCB(extension[0], extension + 1, &control);
            // The remaining sub-blocks have to be read even though they are not used, because
            // giflib finds the next record only after the last of them.
            while (extension)
                if (DGifGetExtensionNext(gif.get(), &extension) == GIF_ERROR) throw Unreadable(gifError(gif->Error));
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) throw Unreadable(gifError(gif->Error));
        const GifImageDesc& frame = gif->Image;
        checkSize(frame.Width, frame.Height);
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours || colours->ColorCount <= 0) throw Unreadable("the GIF file has no colour table");
        // A frame reaching past the logical screen makes the picture larger instead of being cut
        // off: a screen 10 wide with a frame 8 wide at column 4 gives 12. The frame was tested
        // alone first, and the enlarged size is tested again.
        const long long width = std::max<long long>(gif->SWidth, static_cast<long long>(frame.Left) + frame.Width);
        const long long height = std::max<long long>(gif->SHeight, static_cast<long long>(frame.Top) + frame.Height);
        checkSize(width, height);
        // The whole frame is decoded before the sink is started, since interlaced lines arrive out
        // of order; a broken line therefore fails before the sink has received anything.
        std::vector<GifPixelType> indices(static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height));
        const auto line = [&](int y) {
            if (DGifGetLine(gif.get(), indices.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.Width),
                            frame.Width) == GIF_ERROR)
                throw Unreadable(gifError(gif->Error));
        };
        if (frame.Interlace) {
            constexpr std::array<std::pair<int, int>, 4> passes = {{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
            for (const auto& [first, step] : passes)
                for (int y = first; y < frame.Height; y += step) line(y);
        } else {
            for (int y = 0; y < frame.Height; ++y) line(y);
        }
        sink.xres = sink.yres = 1.0;
        sink.start(static_cast<int>(width), static_cast<int>(height), 4);
        std::vector<std::uint8_t> row(static_cast<size_t>(width) * 4);
        for (int y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), std::uint8_t{0});
            if (y >= frame.Top && y < frame.Top + frame.Height) {
                const GifPixelType* in = indices.data() + static_cast<size_t>(y - frame.Top) * frame.Width;
                for (int x = 0; x < frame.Width; ++x) {
                    const int index = in[x];
                    // An index beyond the colour table is left transparent as well, which also
                    // keeps the lookup below inside the table.
                    if (index == control.TransparentColor || index >= colours->ColorCount) continue;
                    const GifColorType& c = colours->Colors[index];
                    std::uint8_t* out = row.data() + static_cast<size_t>(frame.Left + x) * 4;
                    out[0] = c.Red;
                    out[1] = c.Green;
                    out[2] = c.Blue;
                    out[3] = 255;
                }
            }
            sink.row(row.data());
        }
        return;
    }
}

// BMP -----------------------------------------------------------------------------------------------

std::uint32_t little(const std::string& data, size_t at, int bytes) {
    std::uint32_t value = 0;
    // Goes from the highest byte down, so the bytes 0x36 0x00 give 54. There is no length test
    // here: the caller must know that `at + bytes` lies within the data.
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
    return value;
}

// The decoder reads zeros past the end of its input: a file too short for the pixels its header
// announces is refused first.
void checkBmpLength(const std::string& data) {
    // 26 bytes reach the end of the shortest header, whose last field is the two bytes at 24.
    // decodeBmp also relies on this test when it reads the header size again.
    if (data.size() < 26) throw Unreadable(truncatedText);
    const std::uint32_t offset = little(data, 10, 4);
    const std::uint32_t headerSize = little(data, 14, 4);
    long long width = 0;
    long long height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        width = static_cast<std::int16_t>(little(data, 18, 2));
        height = static_cast<std::int16_t>(little(data, 20, 2));
        bits = little(data, 24, 2);
    } else {
        if (data.size() < 34) throw Unreadable(truncatedText);
        width = static_cast<std::int32_t>(little(data, 18, 4));
        height = static_cast<std::int32_t>(little(data, 22, 4));
        bits = little(data, 28, 2);
        compression = little(data, 30, 4);
    }
    // A negative height means that the rows are stored from the top down; only its amount matters
    // here. A negative width stays negative and is refused by checkSize.
    height = std::llabs(height);
    checkSize(width, height);
    // Run-length coded pixels have no fixed length.
    if (compression != 0 && compression != 3 && compression != 6) return;
    // Rows are padded to four bytes, but the last one may lack its padding. With 3 pixels of 24
    // bits, a row takes (72 + 31) / 32 * 4 = 12 bytes and its pixels 9, so two rows after offset
    // 54 need 54 + 12 + 9 = 75 bytes.
    const long long rowBytes = (width * bits + 31) / 32 * 4;
    const long long needed = offset + rowBytes * (height - 1) + (width * bits + 7) / 8;
    if (static_cast<long long>(data.size()) < needed) throw Unreadable(truncatedText);
}

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

void decodeBmp(const std::string& data, RowSink& sink) {
    // Has to come before the decoder: it also guarantees the header bytes that the code below
    // reads without asking again.
    checkBmpLength(data);
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(
        reinterpret_cast<const stbi_uc*>(data.data()), static_cast<int>(data.size()), &width, &height, &channels, 0));
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        throw Unreadable(std::string("broken or unsupported BMP data") + (reason ? std::string(" (") + reason + ")" : ""));
    }
    checkSize(width, height);
    // The header's pixels a metre (none in the oldest, 12-byte header).
    if (little(data, 14, 4) >= 40 && data.size() >= 46) {
        sink.xres = std::max(0, static_cast<std::int32_t>(little(data, 38, 4))) / 1000.0;
        sink.yres = std::max(0, static_cast<std::int32_t>(little(data, 42, 4))) / 1000.0;
    } else {
        sink.xres = sink.yres = 0.0;
    }
    sink.start(width, height, channels);
    for (int y = 0; y < height; ++y)
        sink.row(pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(width) * static_cast<size_t>(channels));
}

// Reading -------------------------------------------------------------------------------------------

std::string readWhole(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) throw Unreadable(fs::exists(file, error) ? "not a file" : "no such file");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Unreadable("the file cannot be opened");
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Unreadable("the file cannot be read");
    return data;
}

void decodeFile(const fs::path& file, RowSink& sink) {
    try {
        // The content decides the format, not the extension, so a PNG named .jpg is read as a PNG.
        const std::string data = readWhole(file);
        if (data.empty()) throw Unreadable("the file is empty");
        const auto startsWith = [&](std::string_view magic) { return std::string_view(data).starts_with(magic); };
        if (startsWith("\xFF\xD8\xFF")) {
            decodeJpeg(data, sink);
        } else if (startsWith("\x89PNG\r\n\x1A\n")) {
            decodePng(data, sink);
        } else if (startsWith("GIF87a") || startsWith("GIF89a")) {
            decodeGif(data, sink);
        } else if (startsWith("BM")) {
            decodeBmp(data, sink);
        } else {
            throw Unreadable("not a JPEG, PNG, GIF or BMP picture");
        }
    } catch (const Unreadable& e) {
        throw ConversionError("cannot read the picture " + utf8Of(file) + ": " + e.what());
    }
}

class ImageSink : public RowSink {
public:
    void start(int width, int height, int channels) override {
        image = Image(width, height, channels);
        image.xres = xres;
        image.yres = yres;
        next_ = 0;
    }
    void row(const std::uint8_t* pixels) override {
        // Rows beyond the announced height are ignored, which keeps the copy inside the picture.
        if (next_ >= image.height) return;
        std::memcpy(image.row(next_++), pixels, static_cast<size_t>(image.width) * static_cast<size_t>(image.channels));
    }
    Image image;

private:
    int next_ = 0;
};

// Scaling -------------------------------------------------------------------------------------------

double lanczos3(double x) {
    if (x == 0) return 1;
    if (x <= -3 || x >= 3) return 0;
    const double pix = std::numbers::pi * x;
    return 3 * std::sin(pix) * std::sin(pix / 3) / (pix * pix);
}

// The weights of the source pixels of each destination pixel along one axis.
struct Taps {
    std::vector<int> first;       // first source index of each destination pixel
    std::vector<int> count;       // number of its weights
    std::vector<int> offset;      // where they start in `weights`
    std::vector<float> weights;
};

// Both sizes must be at least 1. When shrinking, the filter is widened by the ratio so that every
// source pixel contributes; when enlarging, it keeps its width of 3 pixels to each side.
// ScalingSink uses the same table for columns and rows.
Taps lanczosTaps(int source, int destination) {
    Taps taps;
    const double ratio = static_cast<double>(source) / destination;
    const double widen = std::max(1.0, ratio);
    const double support = 3 * widen;
    for (int i = 0; i < destination; ++i) {
        // Pixel centres lie at half positions. Scaling 4 to 2 gives ratio 2 and support 6, so
        // destination pixel 0 has its centre at 0.5 * 2 - 0.5 = 0.5 and covers the indices -5 to
        // 6.
        const double centre = (i + 0.5) * ratio - 0.5;
        const int low = static_cast<int>(std::ceil(centre - support));
        const int high = static_cast<int>(std::floor(centre + support));
        // Edges are extended: the weights of indices outside the source go to the edge pixel.
        const int first = std::clamp(low, 0, source - 1);
        const int last = std::clamp(high, 0, source - 1);
        std::vector<double> w(static_cast<size_t>(last - first + 1), 0.0);
        double sum = 0;
        for (int j = low; j <= high; ++j) {
            const double weight = lanczos3((j - centre) / widen);
            // Added rather than assigned, because several indices can fall on one edge pixel: with
            // a source of 4, the indices -5 to 0 all count for pixel 0 and 3 to 6 for pixel 3.
            w[static_cast<size_t>(std::clamp(j, 0, source - 1) - first)] += weight;
            sum += weight;
        }
        taps.first.push_back(first);
        taps.count.push_back(static_cast<int>(w.size()));
        taps.offset.push_back(static_cast<int>(taps.weights.size()));
        // Dividing by the sum makes the weights add up to 1, so an area of one colour keeps that
        // colour after scaling.
        for (double weight : w) taps.weights.push_back(static_cast<float>(sum != 0 ? weight / sum : 0));
    }
    return taps;
}

std::uint8_t toByte(float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Scales rows as they come: each row is scaled across at once and kept, the columns are scaled when
// the last row is in, so only the picture scaled across is held.
class ScalingSink : public RowSink {
public:
    explicit ScalingSink(SizeFor sizeFor) : sizeFor_(std::move(sizeFor)) {}

    // The target size is asked for only now, when the decoder knows the source size. xres and yres
    // are copied here, so they must be set before this call; a size that is refused stops the
    // decoding before any row is read.
    void start(int width, int height, int channels) override {
        const auto [w, h] = sizeFor_(width, height);
        if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > maxPicturePixels)
            throw ConversionError("cannot scale a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                                  " to " + std::to_string(w) + "x" + std::to_string(h));
        width_ = width;
        height_ = height;
        channels_ = channels;
        out_ = Image(w, h, channels);
        out_.xres = xres;
        out_.yres = yres;
        across_ = lanczosTaps(width, w);
        // Starts at zero, so a row that is never delivered counts as black or, with alpha, as
        // transparent.
        rows_.assign(static_cast<size_t>(w) * static_cast<size_t>(height) * static_cast<size_t>(channels), 0.0f);
        next_ = 0;
    }

    void row(const std::uint8_t* pixels) override {
        if (next_ >= height_) return;
        const int c = channels_;
        float* out = rows_.data() + static_cast<size_t>(next_++) * static_cast<size_t>(out_.width) * c;
        for (int x = 0; x < out_.width; ++x) {
            const float* w = across_.weights.data() + across_.offset[static_cast<size_t>(x)];
            const std::uint8_t* in = pixels + static_cast<size_t>(across_.first[static_cast<size_t>(x)]) * c;
            const int n = across_.count[static_cast<size_t>(x)];
            for (int k = 0; k < c; ++k) {
                // The sum stays a float, unrounded and unclamped, so rounding happens once, after
                // the columns have been scaled too.
                float sum = 0;
                for (int t = 0; t < n; ++t) sum += w[t] * in[t * c + k];
                out[x * c + k] = sum;
            }
        }
    }

    // To be called once, after the last row: it moves the result out and frees the rows. Each
    // output row is built by adding whole weighted input rows, so memory is read in the order it
    // lies.
    Image finish() {
        const Taps down = lanczosTaps(height_, out_.height);
        const size_t stride = static_cast<size_t>(out_.width) * static_cast<size_t>(channels_);
        std::vector<float> sum(stride);
        for (int y = 0; y < out_.height; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            const float* w = down.weights.data() + down.offset[static_cast<size_t>(y)];
            const int first = down.first[static_cast<size_t>(y)];
            for (int t = 0; t < down.count[static_cast<size_t>(y)]; ++t) {
                const float* in = rows_.data() + static_cast<size_t>(first + t) * stride;
                for (size_t i = 0; i < stride; ++i) sum[i] += w[t] * in[i];
            }
            std::uint8_t* out = out_.row(y);
            for (size_t i = 0; i < stride; ++i) out[i] = toByte(sum[i]);
        }
        rows_ = {};
        return std::move(out_);
    }

private:
    SizeFor sizeFor_;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    int next_ = 0;
    Taps across_;
    std::vector<float> rows_;
    Image out_;
};

// Writing -------------------------------------------------------------------------------------------

// The picture with 1 or 3 channels, as JPEG takes them.
Image withoutAlpha(const Image& image) {
    if (image.channels == 1 || image.channels == 3) return image;
    // Grey with alpha becomes grey, RGB with alpha becomes RGB. The alpha is dropped and not
    // blended, so a transparent pixel shows whatever colour is stored under it.
    const int keep = image.channels == 2 ? 1 : 3;
    Image out(image.width, image.height, keep);
    out.xres = image.xres;
    out.yres = image.yres;
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < pixels; ++i)
        for (int k = 0; k < keep; ++k) out.pixels[i * keep + k] = image.pixels[i * image.channels + k];
    return out;
}

struct PngOutput {
    std::string bytes;
    std::string message;
};

[[noreturn]] void pngWriteFail(png_structp png, png_const_charp message) {
    static_cast<PngOutput*>(png_get_error_ptr(png))->message = message ? message : "PNG error";
    png_longjmp(png, 1);
}

void pngWrite(png_structp png, png_bytep data, size_t length) {
    static_cast<PngOutput*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), length);
}

void pngFlush(png_structp) {}

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteState() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

png_uint_32 pixelsPerMetre(double perMillimetre) {
    // PNG stores this as a whole number of at most 2^31 - 1: 72 dots an inch, 2.8346 a millimetre,
    // become 2835.
    return static_cast<png_uint_32>(std::clamp(std::rint(perMillimetre * 1000), 0.0, 2147483647.0));
}

bool encodePngRows(PngWriteState& state, PngOutput& output, const Image& image) {
    png_structp png = state.png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &output, pngWrite, pngFlush);
    // Indexed by the channel count. Slot 0 is only a filler; encodePng has refused counts outside
    // 1 to 4 before this is reached.
    static constexpr std::array<int, 5> colourTypes = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                                       PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, state.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 colourTypes[static_cast<size_t>(image.channels)], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The header, the resolution, the compression level and the filter must all be set before
    // png_write_info, which writes the first chunks.
    png_set_pHYs(png, state.info, pixelsPerMetre(image.xres), pixelsPerMetre(image.yres), PNG_RESOLUTION_METER);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, state.info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.row(y));
    png_write_end(png, nullptr);
    return true;
}

// FreeType ------------------------------------------------------------------------------------------

// A code point of the text and the length of its bytes; invalid bytes are U+FFFD, one byte each.
std::pair<char32_t, size_t> nextCodePoint(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    constexpr std::pair<char32_t, size_t> invalid = {0xFFFD, 1};
    if (first == 0) return invalid;
    if (first < 0x80) return {first, 1};
    size_t length = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        // The lead byte gives the length and the first bits, and each further byte adds six: C3 A9
        // gives 3, then 3 * 64 + 0x29 = 0xE9. `lowest` is the smallest code that needs this
        // length.
        length = 2, code = first & 0x1F, lowest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, code = first & 0x0F, lowest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, code = first & 0x07, lowest = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() < length) return invalid;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return invalid;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Refuses codes written longer than needed (E0 80 80 would be 0, below 0x800), codes past the
    // end of Unicode, and the surrogates, which are not characters.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
    return {code, length};
}

struct Glyph {
    FT_UInt index = 0;
    int left = 0;        // from the pen to the bitmap's first column
    int top = 0;         // from the baseline up to the bitmap's first row
    // In 64ths of a pixel, so 640 is 10 pixels.
    FT_Pos advance = 0;  // 26.6
    Image bitmap;        // grey coverage
};

struct Font {
    std::string data; // FreeType reads the face from these bytes as long as it is open
    FT_Face face = nullptr;
    bool kerning = false;
    // Keyed by pixel size and character, because one face serves all sizes. A std::map does not
    // move its elements on insertion, so the pointers renderText collects stay valid while more
    // glyphs are added.
    std::map<std::pair<int, char32_t>, Glyph> glyphs;
};

// One FreeType library and the faces loaded, for the whole process; used under `fontsGuard` alone.
struct Fonts {
    FT_Library library = nullptr;
    std::map<std::string, std::unique_ptr<Font>> loaded;
    ~Fonts() {
        // The faces go first: each belongs to the library and reads from its Font's bytes, so both
        // must still exist when it is closed.
        for (auto& [name, font] : loaded) FT_Done_Face(font->face);
        loaded.clear();
        if (library) FT_Done_FreeType(library);
    }
};

std::mutex fontsGuard;

Font& loadFont(Fonts& fonts, const fs::path& fontFile) {
    const auto found = fonts.loaded.find(utf8Of(fontFile));
    // Found by the path as written, and kept from then on: a font file changed on disk during the
    // run is not read again.
    if (found != fonts.loaded.end()) return *found->second;
    const auto fail = [&](const std::string& why) {
        return ConversionError("cannot load the font " + utf8Of(fontFile) + ": " + why);
    };
    if (!fonts.library && FT_Init_FreeType(&fonts.library) != 0) throw fail("the font library cannot start");
    auto font = std::make_unique<Font>();
    try {
        font->data = readWhole(fontFile);
    } catch (const Unreadable& e) {
        throw fail(e.what());
    }
    // FreeType does not copy these bytes. The Font lives on the heap, so moving its pointer into
    // the map below leaves both the string and the address the face reads from in place.
    if (FT_New_Memory_Face(fonts.library, reinterpret_cast<const FT_Byte*>(font->data.data()),
                           static_cast<FT_Long>(font->data.size()), 0, &font->face) != 0)
        throw fail("not a font FreeType reads");
    if (!FT_IS_SCALABLE(font->face)) {
        // Closed by hand, because Font has no destructor and the face is not yet in `loaded`,
        // where ~Fonts would close it.
        FT_Done_Face(font->face);
        throw fail("not a scalable font");
    }
    font->kerning = FT_HAS_KERNING(font->face);
    return *fonts.loaded.emplace(utf8Of(fontFile), std::move(font)).first->second;
}

// The face must already be set to `pixelSize`, as renderText does before the first call; here the
// size serves only as part of the key. A character the font lacks has index 0 and gets the font's
// own sign for a missing one.
const Glyph& glyphOf(Font& font, int pixelSize, char32_t code) {
    const auto key = std::make_pair(pixelSize, code);
    const auto found = font.glyphs.find(key);
    if (found != font.glyphs.end()) return found->second;
    Glyph glyph;
    glyph.index = FT_Get_Char_Index(font.face, code);
    // If loading or rendering fails, the glyph stays empty with an advance of 0 and is cached like
    // that, so the character is skipped from then on.
    if (FT_Load_Glyph(font.face, glyph.index, FT_LOAD_TARGET_LIGHT) == 0 &&
        FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot slot = font.face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = slot->advance.x;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0) {
            glyph.bitmap = Image(static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), 1);
            // Copied row by row, since `pitch`, the distance between rows in FreeType's buffer,
            // may differ from the width. The copy is needed because the face has one glyph slot,
            // which the next load overwrites.
            for (unsigned int y = 0; y < bitmap.rows; ++y)
                std::memcpy(glyph.bitmap.row(static_cast<int>(y)), bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch,
                            bitmap.width);
        }
    }
    return font.glyphs.emplace(key, std::move(glyph)).first->second;
}

} // namespace

Image readImage(const fs::path& file) {
    ImageSink sink;
    decodeFile(file, sink);
    return std::move(sink.image);
}

Image readImageScaled(const fs::path& file, const SizeFor& sizeFor) {
    ScalingSink sink(sizeFor);
    decodeFile(file, sink);
    return sink.finish();
}

Image scaleImage(const Image& image, int width, int height) {
    // Sends a picture in memory through the same path as a file: the size function ignores its
    // arguments, and the resolution is set before start, which copies it.
    ScalingSink sink([&](int, int) { return std::make_pair(width, height); });
    sink.xres = image.xres;
    sink.yres = image.yres;
    sink.start(image.width, image.height, image.channels);
    for (int y = 0; y < image.height; ++y) sink.row(image.row(y));
    return sink.finish();
}

Image toRgb(Image image) {
    if (image.channels == 3) return image;
    Image out(image.width, image.height, 3);
    out.xres = image.xres;
    out.yres = image.yres;
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    const int c = image.channels;
    for (size_t i = 0; i < pixels; ++i)
        for (int k = 0; k < 3; ++k) out.pixels[i * 3 + k] = image.pixels[i * c + (c >= 3 ? k : 0)];
    return out;
}

void paste(Image& canvas, const Image& picture, int x, int y) {
    if (canvas.channels != picture.channels) throw std::invalid_argument("paste: the channels differ");
    // The part outside the canvas is cut off: a picture 20 wide at x = -5 on a canvas 10 wide
    // fills columns 0 to 9 from its own columns 5 to 14. Pixels are replaced, not blended, and
    // alpha is copied like a colour.
    const int left = std::max(0, x);
    const int right = std::min(canvas.width, x + picture.width);
    if (right <= left) return;
    for (int row = std::max(0, y); row < std::min(canvas.height, y + picture.height); ++row)
        std::memcpy(canvas.row(row) + static_cast<size_t>(left) * canvas.channels,
                    picture.row(row - y) + static_cast<size_t>(left - x) * picture.channels,
                    static_cast<size_t>(right - left) * canvas.channels);
}

void drawMask(Image& canvas, const Image& mask, const std::vector<std::uint8_t>& colour, int x, int y) {
    if (mask.channels != 1 || colour.size() != static_cast<size_t>(canvas.channels))
        throw std::invalid_argument("drawMask: a grey mask and one value a channel are needed");
    const int c = canvas.channels;
    for (int row = std::max(0, y); row < std::min(canvas.height, y + mask.height); ++row) {
        const std::uint8_t* m = mask.row(row - y);
        std::uint8_t* out = canvas.row(row);
        for (int column = std::max(0, x); column < std::min(canvas.width, x + mask.width); ++column) {
            const int a = m[column - x];
            if (a == 0) continue;
            for (int k = 0; k < c; ++k) {
                std::uint8_t& v = out[static_cast<size_t>(column) * c + k];
                // A weighted mean, rounded by the 127: colour 200 over 100 with coverage 128 gives
                // (25600 + 12700 + 127) / 255 = 150. Coverage 255 gives exactly the colour. An
                // alpha channel is mixed in the same way.
                v = static_cast<std::uint8_t>((colour[static_cast<size_t>(k)] * a + v * (255 - a) + 127) / 255);
            }
        }
    }
}

std::string encodePng(const Image& image) {
    if (image.channels < 1 || image.channels > 4 || image.width <= 0 || image.height <= 0)
        throw ConversionError("cannot encode a picture of " + std::to_string(image.width) + "x" +
                              std::to_string(image.height) + " pixels as PNG");
    // Declared before the state, so it outlives the libpng structure that points at it.
    PngOutput output;
    PngWriteState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, pngWriteFail, pngWarning);
    if (state.png) state.info = png_create_info_struct(state.png);
    if (!state.png || !state.info) throw ConversionError("cannot encode a PNG picture: out of memory");
    if (!encodePngRows(state, output, image)) throw ConversionError("cannot encode a PNG picture: " + output.message);
    return std::move(output.bytes);
}

namespace {

struct JpegOutput {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates this buffer with malloc and leaves it to the caller; destroying the
    // compressor does not free it. Buffer and size are final only after jpeg_finish_compress.
    ~JpegOutput() { std::free(buffer); }
};

// The EXIF block the earlier image library wrote into the JPEG files it saved: the orientation, the
// resolution in dots an inch, the size in pixels and its fixed fields (little-endian TIFF).
std::string exifBlock(const Image& image) {
    std::string tiff;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) tiff += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // A field of one value, or of four bytes (type "undefined"), held in place.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        // The count is 4 for the "undefined" type and 1 otherwise. A short written as four
        // little-endian bytes has its value in the first two, where a reader looks for it.
        put(tag, 2), put(type, 2), put(type == 7 ? 4 : 1, 4), put(value, 4);
    };
    constexpr std::uint16_t shortType = 3, longType = 4, rationalType = 5, undefinedType = 7;
    const auto bytes4 = [](const char (&text)[5]) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
    };
    // Offsets count from the "II" below. The first directory starts at 8 and takes 2 + 6 * 12 + 4
    // = 78 bytes, so the two resolutions stand at 86 and the second directory at 102. Adding or
    // removing a field changes these numbers and the field counts written before each directory.
    constexpr std::uint32_t ifd0 = 8, rationals = ifd0 + 2 + 6 * 12 + 4, exifIfd = rationals + 16;
    tiff = "II*";
    tiff += '\0';
    put(ifd0, 4);
    put(6, 2);
    entry(0x0112, shortType, 1);                // orientation: as stored
    entry(0x011A, rationalType, rationals);     // x resolution
    entry(0x011B, rationalType, rationals + 8); // y resolution
    entry(0x0128, shortType, 2);                // in inches
    entry(0x0213, shortType, 1);                // chroma samples centred
    entry(0x8769, longType, exifIfd);
    put(0, 4);
    for (double perMillimetre : {image.xres, image.yres}) {
        // Written as a fraction over 1000: 72 / 25.4 pixels a millimetre become 72000 / 1000 dots
        // an inch.
        put(static_cast<std::uint32_t>(std::clamp(std::rint(perMillimetre * 25.4 * 1000), 0.0, 4294967295.0)), 4);
        put(1000, 4);
    }
    put(6, 2);
    entry(0x9000, undefinedType, bytes4("0210")); // EXIF version
    entry(0x9101, undefinedType, 0x00030201);     // components: Y Cb Cr
    entry(0xA000, undefinedType, bytes4("0100")); // FlashPix version
    entry(0xA001, shortType, 0xFFFF);             // colour space: uncalibrated
    entry(0xA002, longType, static_cast<std::uint32_t>(image.width));
    entry(0xA003, longType, static_cast<std::uint32_t>(image.height));
    put(0, 4);
    // The length is given because the six bytes end in two zeros, which a conversion from a C
    // string would drop.
    return std::string("Exif\0\0", 6) + tiff;
}

bool encodeJpegRows(const Image& image, int quality, const std::string& exif, JpegError& error, JpegOutput& output) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output.buffer, &output.size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.channels;
    info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Must follow jpeg_set_defaults, which turns the JFIF header on. Without it the EXIF block
    // comes first, and a file encoded without EXIF states no resolution.
    info.write_JFIF_header = FALSE;
    // From quality 90 on, colour is stored at full resolution; below that the defaults of libjpeg
    // halve it in both directions. This has to be settled before jpeg_start_compress.
    if (quality >= 90)
        for (int i = 0; i < info.num_components; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // An extra marker can be written only between jpeg_start_compress and the first row.
    if (!exif.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned int>(exif.size()));
    while (info.next_scanline < info.image_height) {
        // libjpeg's interface takes rows without const but only reads them, and next_scanline
        // advances with each row written.
        auto* row = const_cast<JSAMPROW>(image.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::string encodeJpeg(const Image& image, int quality, bool exif) {
    // libjpeg takes sides of at most 65500 pixels; testing here gives an error that names the
    // size.
    if (image.channels < 1 || image.channels > 4 || image.width <= 0 || image.height <= 0 || image.width > 65500 ||
        image.height > 65500)
        throw ConversionError("cannot encode a picture of " + std::to_string(image.width) + "x" +
                              std::to_string(image.height) + " pixels as JPEG");
    const Image plain = withoutAlpha(image);
    JpegError error;
    JpegOutput output;
    if (!encodeJpegRows(plain, std::clamp(quality, 1, 100), exif ? exifBlock(plain) : std::string(), error, output))
        throw ConversionError(std::string("cannot encode a JPEG picture: ") + error.message);
    return std::string(reinterpret_cast<const char*>(output.buffer), output.size);
}

void writeImage(const Image& image, const fs::path& file) {
    std::string extension = utf8Of(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The picture is encoded completely before the temporary file is opened, so an encoding error
    // or an unknown extension leaves the disk untouched.
    std::string bytes;
    if (extension == ".png") {
        bytes = encodePng(image);
    } else if (extension == ".jpg" || extension == ".jpeg") {
        bytes = encodeJpeg(image, 75, true);
    } else {
        throw ConversionError("cannot write the picture " + utf8Of(file) + ": no picture format for its extension");
    }
    WholeFileWriter writer(file);
    {
        std::ofstream out(writer.temporary(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test, so that a failure to write out the last buffered bytes is
        // noticed, and before the commit, since an open file cannot be renamed on every system.
        out.close();
        if (!out) throw ConversionError("cannot write the picture " + utf8Of(file));
    }
    writer.commit();
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [code, length] = nextCodePoint(text);
        // Each bad byte becomes one replacement character of three bytes, so the result can be
        // longer than the input: the lone byte C3 before "A" gives the mark and then "A". Zero
        // bytes are replaced too.
        if (code == 0xFFFD && length == 1)
            out += "\xEF\xBF\xBD";
        else
            out += text.substr(0, length);
        text.remove_prefix(length);
    }
    return out;
}

Image renderText(const fs::path& fontFile, int pixelSize, std::string_view text) {
    static Fonts fonts;
    // Held to the end of the function: the size set on the face, its glyph slot and the glyph
    // cache are shared by all callers.
    const std::lock_guard hold(fontsGuard);
    Font& font = loadFont(fonts, fontFile);
    if (FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        throw ConversionError("cannot load the font " + utf8Of(fontFile) + " at " + std::to_string(pixelSize) +
                              " pixels");
    // Where each glyph's bitmap goes, relative to the pen's start on the baseline.
    struct Placed {
        const Glyph* glyph;
        int x;
        int y;
    };
    std::vector<Placed> placed;
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    while (!text.empty()) {
        const auto [code, length] = nextCodePoint(text);
        text.remove_prefix(length);
        const Glyph& glyph = glyphOf(font, pixelSize, code);
        // Kerning needs two real glyphs; index 0 stands for a missing one and for the start of the
        // text. It moves the pen before the glyph is placed.
        if (font.kerning && previous && glyph.index) {
            FT_Vector delta{};
            if (FT_Get_Kerning(font.face, previous, glyph.index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
        }
        previous = glyph.index;
        // The pen stays in 64ths and only the position is rounded, so rounding errors do not add
        // up along the text: a pen at 100 (1.56 pixels) gives 132 >> 6 = 2.
        const int x = static_cast<int>((pen + 32) >> 6) + glyph.left;
        // Rows count downwards here while FreeType counts up from the baseline, so a glyph
        // reaching 12 pixels above it starts at row -12.
        const int y = -glyph.top;
        pen += glyph.advance;
        // A blank has no bitmap but has already moved the pen, so it leaves its gap without
        // widening the bounds.
        if (glyph.bitmap.width == 0) continue;
        placed.push_back({&glyph, x, y});
        if (!any) left = x, top = y, right = x + glyph.bitmap.width, bottom = y + glyph.bitmap.height;
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x + glyph.bitmap.width), bottom = std::max(bottom, y + glyph.bitmap.height);
        any = true;
    }
    if (!any) return Image();
    // The ink: the rows and columns where some glyph covers a pixel.
    Image all(right - left, bottom - top, 1);
    for (const Placed& p : placed)
        for (int y = 0; y < p.glyph->bitmap.height; ++y) {
            const std::uint8_t* in = p.glyph->bitmap.row(y);
            std::uint8_t* out = all.row(p.y - top + y) + (p.x - left);
            // Where neighbouring glyphs overlap, the stronger coverage wins; adding them could
            // exceed 255.
            for (int x = 0; x < p.glyph->bitmap.width; ++x) out[x] = std::max(out[x], in[x]);
        }
    // Bitmaps can have empty rows or columns at their edges, so the bounds are narrowed to pixels
    // that are not 0. The start values are turned inside out, and x1 still at -1 afterwards means
    // that nothing was covered.
    int x0 = all.width, x1 = -1, y0 = all.height, y1 = -1;
    for (int y = 0; y < all.height; ++y)
        for (int x = 0; x < all.width; ++x)
            if (all.row(y)[x]) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0) return Image();
    Image ink(x1 - x0 + 1, y1 - y0 + 1, 1);
    for (int y = 0; y < ink.height; ++y) std::memcpy(ink.row(y), all.row(y0 + y) + x0, static_cast<size_t>(ink.width));
    return ink;
}

} // namespace zub
