// URL patterns as the URL Pattern Standard defines them (https://urlpattern.spec.whatwg.org/), in the
// constructor-string form ("https://example.com/*", "http{s}?://:sub.example.com/:path*"), without a
// base URL and without the ignore-case option. A pattern is compiled once, per component, into a
// matcher; matching runs in time linear in the input (a Pike VM, no backtracking), so a page that
// controls a long URL cannot make a check slow or exhaust the stack.
//
// Regexp groups ("(\\d+)") accept the ECMAScript syntax that these matchers implement: literals and
// escapes, ".", classes with ranges and \d \w \s (and their negations), non-capturing groups,
// alternation, the quantifiers * + ? {n} {n,} {n,m} (greedy or lazy) and the assertions ^ $ \b \B.
// Lookaround, back references, named groups, Unicode property escapes and nested class syntax fail
// to compile with ErrorCode::unsupported.
#pragma once

#include "host/result.h"
#include "host/web/url.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::size_t url_component_count = 8;

// One component's result of exec(): the input that was matched and the groups by name, in pattern
// order; an optional group that took no part holds nullopt.
struct ComponentMatch {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};
using UrlPatternMatch = std::array<ComponentMatch, url_component_count>;

class UrlPattern {
public:
    // Parses and compiles a constructor string. Fails with ErrorCode::parse (a syntax error, a
    // component that does not canonicalize, a relative pattern, which would need a base URL) or
    // ErrorCode::unsupported (a regexp feature outside the supported set), the message naming the
    // pattern.
    static Result<UrlPattern> create(std::string_view constructor_string);

    // Whether every component of the URL matches.
    bool matches(const Url&) const;
    // The per-component inputs and groups, or nullopt when the URL does not match.
    std::optional<UrlPatternMatch> exec(const Url&) const;

    // The normalized pattern string of a component, as the standard's attribute getters give it.
    const std::string& component(UrlComponent) const;
    bool has_regexp_groups() const;
    // The constructor string as given.
    const std::string& text() const { return m_text; }

    struct Compiled; // one component's part list and matcher; see url_pattern.cpp
    UrlPattern(const UrlPattern&);
    UrlPattern(UrlPattern&&) noexcept;
    UrlPattern& operator=(const UrlPattern&);
    UrlPattern& operator=(UrlPattern&&) noexcept;
    ~UrlPattern();

private:
    UrlPattern();
    std::string m_text;
    // Shared and immutable once compiled, so copies of a pattern are cheap.
    std::shared_ptr<const std::array<Compiled, url_component_count>> m_components;
};

// The URL's value for each component, as matching sees it (scheme, username, password, host, port,
// serialized path, query and fragment, each empty when absent).
std::array<std::string, url_component_count> url_components(const Url&);

} // namespace host
