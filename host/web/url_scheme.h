// The URL Standard's special schemes and their default ports (https://url.spec.whatwg.org/#special-scheme),
// for the web library's own files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace host::url_internal {

enum class Scheme : std::uint8_t { other, file, ftp, http, https, ws, wss };

inline constexpr std::array<std::string_view, 6> special_schemes = {"ftp", "file", "http", "https", "ws", "wss"};

// The special scheme that scheme (lower case) names, or other.
constexpr Scheme scheme_of(std::string_view scheme)
{
    if (scheme == "https") return Scheme::https;
    if (scheme == "http") return Scheme::http;
    if (scheme == "file") return Scheme::file;
    if (scheme == "wss") return Scheme::wss;
    if (scheme == "ws") return Scheme::ws;
    if (scheme == "ftp") return Scheme::ftp;
    return Scheme::other;
}

// https://url.spec.whatwg.org/#default-port
constexpr std::optional<std::uint16_t> default_port(Scheme scheme)
{
    switch (scheme) {
    case Scheme::ftp: return 21;
    case Scheme::http: case Scheme::ws: return 80;
    case Scheme::https: case Scheme::wss: return 443;
    default: return std::nullopt;
    }
}

} // namespace host::url_internal
