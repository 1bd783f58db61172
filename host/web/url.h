// URLs as the WHATWG URL Standard defines them (https://url.spec.whatwg.org/), which is what the web
// engine implements: the navigation guard, the access checker and the deep-link handler decide on the
// scheme, host and port that this parser reports, so it must agree with the engine byte for byte.
#pragma once

#include "host/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// An origin (https://html.spec.whatwg.org/multipage/browsers.html#origin): a tuple of scheme, host and
// port, or opaque. Opaque origins are only equal to themselves; here each opaque origin is a distinct
// value, so two separately made opaque origins never compare equal.
struct Origin {
    bool opaque = true;
    std::string scheme;               // lower case, without ":"
    std::string host;                 // serialized host
    std::optional<std::uint16_t> port; // absent when it is the scheme's default
    std::uint64_t opaque_id = 0;

    // "https://example.com:8443", or "null" for an opaque origin.
    std::string serialize() const;
};

// Same origin (tuple equality, or the very same opaque origin).
bool same_origin(const Origin& a, const Origin& b);

// A parsed URL record. Accessors follow the URL Standard's API (the URL class of JavaScript).
class Url {
public:
    // The serialization (href).
    const std::string& href() const;
    // Scheme without ":" ("https"); protocol() adds the ":".
    std::string_view scheme() const;
    std::string protocol() const;
    std::string_view username() const;
    std::string_view password() const;
    // True when the URL has a host (possibly the empty host of "file:///").
    bool has_host() const;
    // The serialized host without port ("example.com", "[::1]", "127.0.0.1"); empty when there is none.
    std::string_view hostname() const;
    // hostname() plus ":port" when a non-default port is present.
    std::string host() const;
    // The port as the API gives it: empty when absent or the scheme's default.
    std::string port() const;
    std::optional<std::uint16_t> port_number() const;
    // The path as serialized ("/a/b", or the opaque path of "mailto:x").
    std::string_view pathname() const;
    bool has_opaque_path() const;
    // The query without "?"; absent when the URL has none (empty but present for "https://a/?").
    std::optional<std::string_view> query() const;
    // search(): "?" + query, or "" when the query is absent or empty (as the API gives it).
    std::string search() const;
    std::optional<std::string_view> fragment() const;
    std::string hash() const;
    Origin origin() const;

    // Implementation-defined storage; see url.cpp.
    struct Parts;
    Url();
    ~Url();
    Url(const Url&);
    Url(Url&&) noexcept;
    Url& operator=(const Url&);
    Url& operator=(Url&&) noexcept;
    bool operator==(const Url& other) const; // same href

private:
    friend Result<Url> parse_url(std::string_view, const Url*);
    std::string m_href;
    // Offsets into m_href (see url.cpp for their meaning).
    std::uint32_t m_scheme_end = 0, m_username_end = 0, m_host_start = 0, m_host_end = 0,
                  m_port_end = 0, m_path_start = 0, m_path_end = 0, m_query_end = 0;
    std::optional<std::uint16_t> m_port;
    bool m_has_host = false, m_has_query = false, m_has_fragment = false, m_opaque_path = false;
};

// The basic URL parser with no state override. Fails with ErrorCode::parse and a message naming the
// input when the input is not a valid URL (against base when given).
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded parsing (https://url.spec.whatwg.org/#urlencoded-parsing): pairs in
// order; "+" is a space, percent-escapes are decoded, invalid UTF-8 becomes U+FFFD. Never fails.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);
// The urlencoded serializer (https://url.spec.whatwg.org/#urlencoded-serializing), UTF-8.
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

} // namespace host
