// The commands that the site's pages call through the host bridge: desktop_update (the site's latest
// state), open_subwindow (the New stream or Settings window) and subwindow_done (the New stream
// window has finished). Each answers null; an argument that cannot be read rejects the call with the
// host's invalid-argument text, and the command does not run.
#pragma once

#include "lib/records.h"

#include "host/host.h"

#include <optional>
#include <string_view>

namespace shell {

// The host's command handler: answers the three commands, and nullopt (not handled) for any other.
std::optional<host::Reply> dispatch(host::App&, const host::Call&);

// Sets the Dock badge, turns notice ids not seen before into OS notifications (none for the first
// update of the run, nor while notifications are paused) and rebuilds the status-bar menu.
void desktop_update(host::App&, const Update&);

// Opens the Settings window (kind "settings") or the New stream window (any other kind).
void open_subwindow(host::App&, std::string_view kind);

// Moves the main window to path and brings it forward; then closes the calling window when label is
// its own (the main window's close handler turns that into hiding).
void subwindow_done(host::App&, std::string_view label, std::string_view path, std::string_view calling_window);

} // namespace shell
