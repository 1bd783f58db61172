// The application's assets (brotli-compressed in the asset table) and PNG decoding.
#include "host/context.h"
#include "host/host.h"

#include <brotli/decode.h>
#include <png.h>

namespace host {

Result<Image> decode_png(std::span<const std::uint8_t> png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The error text comes from libpng's own message buffer in the png_image struct.
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return make_error(ErrorCode::parse, std::string("cannot decode PNG: ") + image.message);
    // The format is set only after begin_read, which fills it with the file's own format; output
    // is then 8-bit RGBA, so PNG_IMAGE_SIZE is width * height * 4 (a 2 by 3 image needs 24 bytes).
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows; there is no background colour and no colour
    // map.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        // The message is built before png_image_free releases libpng's state for this image.
        std::string message = std::string("cannot decode PNG: ") + image.message;
        png_image_free(&image);
        return make_error(ErrorCode::parse, message);
    }
    return out;
}

Result<std::string> asset(const AssetTable& table, std::string_view path)
{
    const auto found = table.assets.find(path);
    if (found == table.assets.end())
        return make_error(ErrorCode::not_found, "no asset \"" + std::string(path) + "\"");

    std::string out;
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    check(decoder != nullptr, "a brotli decoder");
    size_t available_in = found->second.size();
    const uint8_t* next_in = found->second.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass fills at most 4096 bytes and appends what was produced. A 10000-byte page takes
    // passes of 4096, 4096 and 1808 bytes, the last one returning SUCCESS. Any other result ends
    // the loop; because the whole input is given at once, a truncated stream's NEEDS_MORE_INPUT
    // also ends it.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[4096];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    // The decoder is destroyed before the result is checked, so the success and failure paths both
    // release it.
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        return make_error(ErrorCode::parse, "asset \"" + std::string(path) + "\" is not a valid brotli stream");
    return out;
}

} // namespace host
