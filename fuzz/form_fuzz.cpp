// application/x-www-form-urlencoded: the pairs of any input, serialized and parsed again, are the same
// pairs.
#include "host/web/url.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto pairs = host::parse_form_urlencoded({reinterpret_cast<const char*>(data), size});
    const auto again = host::parse_form_urlencoded(host::serialize_form_urlencoded(pairs));
    if (again != pairs) {
        std::fprintf(stderr, "pairs do not round-trip\n");
        std::abort();
    }
    return 0;
}
