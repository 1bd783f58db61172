// The status-bar icon and its menu: the latest finds, the pause of notifications, the main window and
// Quit. Every update builds a whole new menu, which desktop_update puts on the icon it finds by id.
#pragma once

#include "lib/records.h"

#include "host/host.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr char status_icon_id[] = "varnelode";

enum class SignedIn { no, yes };

// Creates the status-bar icon from its PNG bytes, with the signed-in, no-finds menu. Fails when the
// menu cannot be built, the PNG does not decode or the host refuses the icon.
host::Result<void> create_status_icon(host::App&, std::span<const std::uint8_t> png);

// Builds the status-bar menu: "Sign in to Varnelode…" when signed out, else "No finds yet" or the
// finds. Building the finds form refills Desk::find_paths, one path per find item, as the items are
// appended; a failure halfway leaves the paths of the items made before it.
host::Result<host::Menu> tray_menu(host::App&, const std::vector<Find>& latest, SignedIn);

// The menu text of a find: "● " when unread, the shortened title, " — ", the shortened stream name.
std::string find_text(const Find&);

// Trims Unicode white space from both ends; a text longer than max code points (max >= 1) is cut to
// its first max - 1 code points, trimmed at its end again, and given "…".
std::string shorten(std::string_view text, std::size_t max);

// The number after "find:": an optional "+", then ASCII digits (leading zeros allowed), at most
// 2^64 - 1. nullopt for anything else.
std::optional<std::uint64_t> find_index(std::string_view digits);

// The icon's menu-event handler; called for every menu event of the application, and acts only on
// the ids of the status-bar menu.
void handle_tray_menu(host::App&, const host::MenuEvent&);

} // namespace shell
