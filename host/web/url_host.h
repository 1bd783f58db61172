// Host parsing for the URL parser (https://url.spec.whatwg.org/#host-parsing).
#pragma once

#include <string>
#include <string_view>

namespace host::url_internal {

// Parses input as the host of a special URL (a domain or an IP address) or, when special is false, of
// another URL (an opaque host or an IPv6 address), and appends the host's serialization to out.
// Returns null on success, or a short reason for the failure (out then holds unspecified extra bytes).
// input is valid UTF-8 without ASCII tab or newline; it may be empty only when special is false.
const char* parse_host(std::string_view input, bool special, std::string& out);

} // namespace host::url_internal
