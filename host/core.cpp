// The platform-independent part of the host interface, shared by every back end.
#include "host/access.h"
#include "host/app_core.h"
#include "host/host.h"

#include <brotli/decode.h>
#include <png.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace host {

void check_failed(std::string_view what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: expected %.*s\n", file, line, static_cast<int>(what.size()),
                 what.data());
    std::fflush(stderr);
    std::abort();
}

void fatal(std::string_view message, int status)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(status);
}

void fail_setup(const Error& error)
{
    fatal("Failed to setup app: error encountered during setup hook: " + error.message, 1);
}

void require_service(App&, bool registered, std::string_view service)
{
    if (!registered)
        fatal("state not managed: the " + std::string(service) + " service was never registered", 1);
}

// --- builder -----------------------------------------------------------------------------------

Builder make_builder() { return Builder{}; }

void add_notification_service(Builder& builder)
{
    builder.notification = true;
    builder.steps.push_back("notification");
}

void add_opener_service(Builder& builder, LinkClicks link_clicks)
{
    builder.opener = true;
    builder.opener_link_clicks = link_clicks;
    builder.steps.push_back("opener");
}

void add_deep_link_service(Builder& builder)
{
    builder.deep_link = true;
    builder.steps.push_back("deep-link");
}

void set_command_handler(Builder& builder, CommandHandler handler)
{
    builder.command_handler = std::move(handler);
    builder.steps.push_back("command handler");
}

void set_menu_factory(Builder& builder, MenuFactory factory)
{
    builder.menu_factory = std::move(factory);
    builder.steps.push_back("menu factory");
}

void add_menu_handler(Builder& builder, MenuHandler handler)
{
    builder.menu_handlers.push_back(std::move(handler));
    builder.steps.push_back("menu handler");
}

void set_setup(Builder& builder, SetupStep setup)
{
    builder.setup = std::move(setup);
    builder.steps.push_back("setup");
}

const Context& context(App& app) { return core(app).context; }

void* find_state(App& app, std::type_index type)
{
    for (const ManagedValue& entry : core(app).builder.state) {
        if (entry.type == type)
            return entry.value.get();
    }
    fatal(std::string("state not managed for ") + type.name() + ": register it with manage() first", 1);
}

// --- page calls --------------------------------------------------------------------------------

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

Reply rejection(std::string text) { return Reply{nullptr, std::move(text)}; }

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
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return make_error(ErrorCode::invalid_argument, "the call's arguments are not valid JSON");
    return value;
}

Reply dispatch_call(App& app, const Caller& caller, std::string_view command, nlohmann::json args,
                    const HostCommand& host_command)
{
    const AppCore& state = core(app);
    if (state.context.checker) {
        const AccessRequest request{command, caller.window_label, caller.window_label, caller.local_page,
                                    caller.page_url ? &*caller.page_url : nullptr};
        switch (check_access(*state.context.checker, request)) {
        case Access::allowed:
            break;
        case Access::unknown_command:
            return rejection(not_found_text(command));
        case Access::refused:
            return rejection(not_allowed_text(command, caller.window_label,
                                              caller.local_page ? std::string("local")
                                              : caller.page_url ? caller.page_url->origin().serialize()
                                                                : std::string("null")));
        }
    }
    if (!args.is_object())
        return rejection("invalid args for command `" + std::string(command) + "`: expected an object");

    Call call{std::string(command), std::move(args), caller.window_label};
    if (command.starts_with("host/")) {
        if (host_command) {
            if (std::optional<Reply> reply = host_command(app, call))
                return std::move(*reply);
        }
        return rejection(not_found_text(command));
    }
    if (state.builder.command_handler) {
        if (std::optional<Reply> reply = state.builder.command_handler(app, call))
            return std::move(*reply);
    }
    return rejection(not_found_text(command));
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
