// URL parser: any input parses or fails without a crash, and a parsed URL's serialization parses
// again to the very same URL (the serializer and the parser agree).
#include "host/web/url.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first line, when there is one, is a base URL for the rest.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::optional<host::Url> base;
    if (const std::size_t newline = input.find('\n'); newline != std::string_view::npos) {
        if (host::Result<host::Url> parsed = host::parse_url(input.substr(0, newline)))
            base = std::move(parsed).value();
        input.remove_prefix(newline + 1);
    }
    host::Result<host::Url> url = host::parse_url(input, base ? &*base : nullptr);
    if (!url)
        return 0;
    host::Result<host::Url> again = host::parse_url(url->href());
    if (!again || again->href() != url->href() || again->hostname() != url->hostname() ||
        again->port_number() != url->port_number() || again->pathname() != url->pathname()) {
        std::fprintf(stderr, "href does not round-trip: %s\n", url->href().c_str());
        std::abort();
    }
    return 0;
}
