// What tools/generate_context writes (into the build tree) from app/ and host/manifests/: the
// compiled-in pieces of the application context, each built by direct construction.
#pragma once

#include "host/access.h"
#include "host/context.h"
#include "host/result.h"

#include <cstdint>
#include <span>

namespace context::generated {

// The application configuration of app/app.json.
host::Config make_config();

// The application's manifest and the host's thirteen, in ascending key order.
host::ManifestTable make_manifest_table();

// The capability resolved per command, every window pattern and origin pattern parsed as its entry is
// made. A pattern that does not parse fails with the parser's error and the location where.
host::Result<host::AccessTable> make_access_table(const host::SourceLocation& where);

// The default window icon's pixels: 32 by 32 RGBA, decoded from app/icons/32x32.png at build time.
extern const std::span<const std::uint8_t> default_window_icon_rgba;

} // namespace context::generated
