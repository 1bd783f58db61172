// Platform-free pieces of the host interface: rejection texts, argument parsing with limits, PNG and
// brotli decoding, the deep-link settings and threads with a chosen stack.
#include "host/app_core.h"
#include "host/host.h"

#include <brotli/decode.h>
#include <png.h>
#include <pthread.h>

#include <cstring>

namespace host {

// Both not-found errors quote the name as given: no_window("main") reads no window labelled
// "main".
Error no_window(std::string_view label)
{
    return make_error(ErrorCode::not_found, "no window labelled \"" + std::string(label) + "\"");
}

Error no_tray_icon(std::string_view id)
{
    return make_error(ErrorCode::not_found, "no status-bar icon with id \"" + std::string(id) + "\"");
}

// --- images and assets ---------------------------------------------------------------------------

Result<Image> decode_png(std::span<const std::uint8_t> png)
{
    // libpng's simplified reader needs the zeroed struct and its version set before begin_read
    // fills in width and height.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return make_error(ErrorCode::parse, std::string("cannot decode PNG: ") + image.message);
    // Set after begin_read, so any source format is converted to 8-bit RGBA; PNG_IMAGE_SIZE then
    // counts 4 bytes a pixel, 24 for a 3×2 image.
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A stride of 0 packs the rows at width × 4 bytes.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = std::string("cannot decode PNG: ") + image.message;
        png_image_free(&image);
        return make_error(ErrorCode::parse, message);
    }
    return out;
}

// An unknown path is not_found; a broken or truncated stream is parse.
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
    // The whole input is given at once, so the loop ends on SUCCESS, ERROR or NEEDS_MORE_INPUT,
    // and the last two mean a bad or truncated stream.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[4096];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appends only what this round wrote: 10000 bytes of output arrive as 4096, 4096 and 1808.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        return make_error(ErrorCode::parse, "asset \"" + std::string(path) + "\" is not a valid brotli stream");
    return out;
}

std::vector<std::string> deep_link_schemes(const Config& config)
{
    std::vector<std::string> schemes;
    const auto found = config.plugins.find("deep-link");
    if (found == config.plugins.end())
        return schemes;
    const nlohmann::json& settings = found->second;
    // contains is tested first because operator[] on a const json needs the key to exist; any
    // missing or wrongly shaped level gives an empty list.
    if (!settings.is_object() || !settings.contains("desktop"))
        return schemes;
    const nlohmann::json& desktop = settings["desktop"];
    if (!desktop.is_object() || !desktop.contains("schemes") || !desktop["schemes"].is_array())
        return schemes;
    // Non-string entries are skipped: ["app", 3] gives just "app".
    for (const nlohmann::json& scheme : desktop["schemes"]) {
        if (scheme.is_string())
            schemes.push_back(scheme.get<std::string>());
    }
    return schemes;
}

// --- threads -------------------------------------------------------------------------------------

namespace {

// Carries name and body through pthread's one void* argument; it lives on run_on_thread's stack,
// valid because that call joins the thread before returning.
struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* argument)
{
    auto* start = static_cast<ThreadStart*>(argument);
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

} // namespace

// Runs body on a thread with a stack of stack_size bytes and joins it, so the call returns only
// after body ends. A size the system refuses creates no thread and returns failed.
Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int status = pthread_attr_setstacksize(&attributes, stack_size);
    ThreadStart start{std::string(name), std::move(body)};
    pthread_t thread{};
    if (status == 0)
        status = pthread_create(&thread, &attributes, thread_main, &start);
    pthread_attr_destroy(&attributes);
    if (status != 0)
        return make_error(ErrorCode::failed, std::strerror(status) + std::string(" (os error ") +
                                                 std::to_string(status) + ")");
    pthread_join(thread, nullptr);
    return {};
}

} // namespace host
