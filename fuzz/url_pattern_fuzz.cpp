// URL patterns: the first line is a constructor string, the rest (when there is a line feed) a URL to
// match against it.
//
// Properties:
// - any text compiles or is refused, without a crash, and any URL is matched in bounded time;
// - matches() and exec() agree, and exec() reports the URL's own components as its inputs;
// - a URL's serialization made only of fixed text (no pattern syntax) compiles as a pattern and
//   matches that URL (for a host that the pattern and the URL canonicalize alike).
#include "fuzz_support.h"

#include "host/web/url_pattern.h"

namespace {

using fuzz_support::require;

// UTF-8 (as every JavaScript string is), with nothing of the constructor-string or pattern syntax
// after the scheme's ":" and no character that the URL parser strips or removes and a pattern keeps.
bool fixed_text(std::string_view pattern)
{
    const std::size_t colon = pattern.find(':');
    if (colon == std::string_view::npos || colon == 0 || !fuzz_support::valid_utf8(pattern))
        return false;
    // A ":" followed by a name's character begins a named group ("data:text" is relative).
    if (colon + 1 < pattern.size()) {
        const auto next = static_cast<unsigned char>(pattern[colon + 1]);
        if (next >= 0x80 || next == '_' || next == '$' || (next >= '0' && next <= '9') || ((next | 0x20) >= 'a' && (next | 0x20) <= 'z'))
            return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c <= 0x20 || c == 0x7F)
            return false;
        if (i != colon && std::string_view(":*(){}?+\\#@[]").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return true;
}

// Whether a pattern reads the URL's serialization as the URL parser did: always for a special scheme;
// for another, when its host is already what a special URL's host parser makes of it.
bool comparable(const host::Url& url)
{
    const std::string_view scheme = url.scheme();
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file")
        return true;
    // A pattern of another scheme takes its path as it stands, so the "/." that the serializer puts
    // before a path beginning with "//" stays in it.
    if (url.href() != std::string(scheme) + ":" + (url.has_host() ? "//" + std::string(url.hostname()) : "") +
                          std::string(url.pathname()))
        return false;
    if (url.hostname().empty())
        return true;
    host::Result<host::Url> special = host::parse_url("https://" + std::string(url.hostname()) + "/");
    return special && special->hostname() == url.hostname();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view pattern_text = input;
    std::optional<std::string_view> url_text;
    if (const std::size_t newline = input.find('\n'); newline != std::string_view::npos) {
        pattern_text = input.substr(0, newline);
        url_text = input.substr(newline + 1);
    }

    host::Result<host::UrlPattern> pattern = host::UrlPattern::create(pattern_text);

    // A URL's own serialization, when it holds no pattern syntax, is a pattern that matches the URL
    // (the serialization, not the text as given: the URL parser forgives forms, such as "https:/host",
    // that a constructor string reads otherwise). A pattern canonicalizes every hostname as a special
    // URL's host would be (lower case, IDNA), while a URL of another scheme keeps its host as written,
    // so such a host is only compared when it is already in that form.
    if (host::Result<host::Url> own = host::parse_url(pattern_text); own && fixed_text(own->href()) && comparable(*own)) {
        host::Result<host::UrlPattern> fixed = host::UrlPattern::create(own->href());
        require(fixed.ok(), "a URL's serialization without pattern syntax compiles",
                own->href() + "\n" + (fixed ? std::string() : fixed.error().message));
        require(fixed->matches(*own), "a fixed pattern matches its own URL", own->href());
    }
    if (!pattern || !url_text)
        return 0;

    host::Result<host::Url> url = host::parse_url(*url_text);
    if (!url)
        return 0;
    const std::optional<host::UrlPatternMatch> match = pattern->exec(*url);
    require(match.has_value() == pattern->matches(*url), "matches() and exec() agree");
    if (match) {
        const auto components = host::url_components(*url);
        for (std::size_t i = 0; i < host::url_component_count; ++i)
            require((*match)[i].input == components[i], "exec() reports the URL's components as its inputs");
    }
    return 0;
}
