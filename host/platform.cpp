// Platform-free pieces of the host interface: rejection texts, argument parsing with limits, PNG and
// brotli decoding, the deep-link settings and threads with a chosen stack.
#include "host/app_core.h"
#include "host/host.h"

#include <brotli/decode.h>
#include <png.h>
#include <pthread.h>

#include <cstring>

namespace host {

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view error)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(error);
}

std::string not_found_text(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string not_allowed_text(std::string_view command, std::string_view window_label, std::string_view origin)
{
    return std::string(command) + " not allowed on window \"" + std::string(window_label) + "\" from origin " +
           std::string(origin);
}

Error no_window(std::string_view label)
{
    return make_error(ErrorCode::not_found, "no window labelled \"" + std::string(label) + "\"");
}

Error no_tray_icon(std::string_view id)
{
    return make_error(ErrorCode::not_found, "no status-bar icon with id \"" + std::string(id) + "\"");
}

namespace {

// Counts the nesting depth without recursion, so that the limit is checked before the (recursive)
// reader ever sees the text. Strings are skipped, so brackets inside them do not count.
bool within_depth(std::string_view text, std::size_t max_depth)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace

namespace {

// Builds the value from the reader's events as its own parse does (a repeated key keeps its last
// value), except for an integer too large for the number types: the event gives the number as written,
// which becomes a binary value of big_integer_subtype.
class ArgsBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    json value;

    bool null() { return add(nullptr); }
    bool boolean(bool b) { return add(b); }
    bool number_integer(number_integer_t n) { return add(n); }
    bool number_unsigned(number_unsigned_t n) { return add(n); }
    bool number_float(number_float_t n, const string_t& written)
    {
        if (written.find_first_of(".eE") == string_t::npos)
            return add(json::binary(std::vector<std::uint8_t>(written.begin(), written.end()), big_integer_subtype));
        return add(n);
    }
    bool string(string_t& s) { return add(std::move(s)); }
    bool binary(binary_t& b) { return add(json::binary(std::move(b))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(string_t& name)
    {
        m_member = &(*m_open.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    json* place(json made)
    {
        if (m_open.empty()) {
            value = std::move(made);
            return &value;
        }
        if (m_open.back()->is_array()) {
            m_open.back()->push_back(std::move(made));
            return &m_open.back()->back();
        }
        *m_member = std::move(made);
        return m_member;
    }
    bool add(json made)
    {
        place(std::move(made));
        return true;
    }
    bool open(json made)
    {
        m_open.push_back(place(std::move(made)));
        return true;
    }
    bool close()
    {
        m_open.pop_back();
        return true;
    }

    std::vector<json*> m_open; // the arrays and objects being filled, innermost last
    json* m_member = nullptr;  // where the value after an object's key goes
};

} // namespace

Result<nlohmann::json> parse_call_args(std::string_view text, JsonLimits limits)
{
    if (text.size() > limits.max_bytes)
        return make_error(ErrorCode::invalid_argument, "the call's arguments are " + std::to_string(text.size()) +
                                                           " bytes long, more than the limit of " +
                                                           std::to_string(limits.max_bytes));
    if (!within_depth(text, limits.max_depth))
        return make_error(ErrorCode::invalid_argument, "the call's arguments nest deeper than " +
                                                           std::to_string(limits.max_depth) + " levels");
    // The reader takes a NUL byte for the end of the input and would accept "{…}\0anything"; no JSON
    // text holds a raw NUL (inside a string it must be escaped), so the whole text is refused.
    ArgsBuilder builder;
    bool parsed = false;
    if (text.find('\0') == std::string_view::npos) {
        try {
            parsed = nlohmann::json::sax_parse(text, &builder);
        } catch (const nlohmann::json::exception&) {
            parsed = false;
        }
    }
    if (!parsed)
        return make_error(ErrorCode::invalid_argument, "the call's arguments are not valid JSON");
    return std::move(builder.value);
}

// --- images and assets ---------------------------------------------------------------------------

Result<Image> decode_png(std::span<const std::uint8_t> png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return make_error(ErrorCode::parse, std::string("cannot decode PNG: ") + image.message);
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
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
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[4096];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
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
    if (!settings.is_object() || !settings.contains("desktop"))
        return schemes;
    const nlohmann::json& desktop = settings["desktop"];
    if (!desktop.is_object() || !desktop.contains("schemes") || !desktop["schemes"].is_array())
        return schemes;
    for (const nlohmann::json& scheme : desktop["schemes"]) {
        if (scheme.is_string())
            schemes.push_back(scheme.get<std::string>());
    }
    return schemes;
}

// --- threads -------------------------------------------------------------------------------------

namespace {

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
