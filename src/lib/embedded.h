// Files compiled into the shell at build time (see cmake/embed.cmake).
#pragma once

#include <cstdint>
#include <span>

namespace embedded {
extern const std::span<const std::uint8_t> page_script;      // src/lib/page-script.js
extern const std::span<const std::uint8_t> status_icon_png;  // src/lib/status-icon.png
extern const std::span<const std::uint8_t> placeholder_page; // shell/index.html, brotli
} // namespace embedded
