// Page calls: the one path from a bridge's message to a command, with every check of the host, the
// host's rejection texts and the host commands that need no platform (the opener's open_url). Each back
// end compiles this file into its own library, since it reaches the application record through core().
#include "host/access.h"
#include "host/app_core.h"
#include "host/host.h"
#include "host/web/utf8.h"

#include <algorithm>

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

namespace {

constexpr std::string_view host_prefix = "host/";
constexpr std::string_view opener_open_url = "host/opener/open_url";

Reply rejection(std::string text) { return Reply{nullptr, std::move(text)}; }
Reply answered() { return Reply{nullptr, std::nullopt}; }

std::string invalid_args_text(std::string_view command, std::string_view why)
{
    return "invalid args for command `" + std::string(command) + "`: " + std::string(why);
}

bool clean_text(std::string_view text) { return text.find('\0') == std::string_view::npos && is_valid_utf8(text); }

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

std::string origin_text(const PageCall& call, const Result<Url>& document)
{
    if (call.local_page)
        return "local";
    return document ? document->origin().serialize() : std::string("null");
}

// The opener's open_url command. What is judged and what is launched is the URL as the parser writes it
// out, never the page's own text: a tab, a line break or a doubled slash in that text does not reach the
// system. The URL must lie inside the opener's scope, name no application of its own, and be a mail link
// only of the plain fields.
Reply open_url_command(App& app, const Call& call)
{
    const AppCore& state = core(app);
    if (!state.builder.opener)
        return rejection(not_found_text(call.command));
    const auto url = call.args.find("url");
    if (url == call.args.end() || !url->is_string())
        return rejection(invalid_argument_text(call.command, "url", "expected a string"));
    const std::string& text = url->get_ref<const std::string&>();
    const auto with = call.args.find("with");
    const bool names_application = with != call.args.end() && !with->is_null();
    const AccessChecker* checker = state.context.checker.get();
    const Result<Url> parsed = parse_url(text);
    if (!parsed || names_application || (checker && !opener_url_allowed(*checker, parsed->href())) ||
        !mail_link_allowed(*parsed))
        return rejection("not allowed to open url " + text + ": it is outside the opener's scope");
    if (Result<void> opened = open_url(app, parsed->href()); !opened)
        return rejection(opened.error().message);
    return answered();
}

Reply dispatch(App& app, Call call)
{
    const AppCore& state = core(app);
    if (call.command.starts_with(host_prefix)) {
        if (call.command == opener_open_url)
            return open_url_command(app, call);
        if (std::optional<Reply> reply = platform_host_command(app, call))
            return std::move(*reply);
        // A command of the host's modules that this back end lacks.
        return rejection(call.command + " is not available on this host");
    }
    if (state.builder.command_handler) {
        if (std::optional<Reply> reply = state.builder.command_handler(app, call))
            return std::move(*reply);
    }
    return rejection(not_found_text(call.command));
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

Reply run_page_call(App& app, const PageCall& call)
{
    const std::string_view command = call.command;

    // 1. The document that sent the call is the one the window shows.
    const Result<Url> document = parse_url(call.document_url);
    const Result<Url> committed = parse_url(call.committed_url);
    if (!clean_text(call.window_label) || !clean_text(call.document_url) || !clean_text(call.committed_url) ||
        !document || !committed || !same_origin(document->origin(), committed->origin()))
        return rejection(not_allowed_text(command, call.window_label, origin_text(call, document)));

    // 2. Whole texts: a NUL or an invalid sequence is never cut off or replaced on the way to a command.
    if (!clean_text(command))
        return rejection(not_found_text(command));
    if (call.args.find('\0') != std::string_view::npos)
        return rejection(invalid_args_text(command, "the call's arguments hold a NUL byte"));
    if (!is_valid_utf8(call.args))
        return rejection(invalid_args_text(command, "the call's arguments are not valid UTF-8"));

    // 3. The argument text, within its limits.
    Result<nlohmann::json> args = parse_call_args(call.args);
    if (!args)
        return rejection(invalid_args_text(command, args.error().message));

    // 4. The access check, with the host's own window and document.
    const AppCore& state = core(app);
    if (state.context.checker) {
        const AccessRequest request{command, call.window_label, call.window_label, call.local_page, &*document};
        switch (check_access(*state.context.checker, request)) {
        case Access::allowed:
            break;
        case Access::unknown_command:
            return rejection(not_found_text(command));
        case Access::refused:
            return rejection(not_allowed_text(command, call.window_label, origin_text(call, document)));
        }
    }
    if (!args->is_object())
        return rejection(invalid_args_text(command, "expected an object"));

    // 5. The host's own commands, else the application's.
    return dispatch(app, Call{std::string(command), std::move(args).value(), std::string(call.window_label)});
}

} // namespace host
