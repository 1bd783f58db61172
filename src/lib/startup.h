// Start-up and life cycle: the order in which the application is assembled on the host, the start-up
// thread, the setup step, and the two life-cycle hooks (closing the main window hides it; re-activation
// brings it back).
#pragma once

#include "lib/desk.h"
#include "host/host.h"
#include "lib/endpoints.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace shell {

inline constexpr std::size_t startup_stack_size = 8 * 1024 * 1024;

// What start() is built from. The defaults are the program's own; tests replace single members.
struct StartOptions {
    Endpoints endpoints;                              // default: the compiled-in ones
    std::size_t stack_size = startup_stack_size;      // the start-up thread's stack
    std::function<host::Result<host::Context>(host::AssetTable)> create_context; // default: the real one
    std::span<const std::uint8_t> status_icon_png;    // default: the compiled-in icon
    std::shared_ptr<Desk> desk;                       // default: a new Desk
};

StartOptions default_start_options();

// Assembles and builds the application: the services, the managed Desk, the hooks and the menu factory on
// the builder, the application context on a start-up thread of its own, then the build. Every failure is
// fatal, with the message and status of its kind.
host::AppHandle start(StartOptions);

// The process's life: start() with the program's own options, then the event loop.
void run();

// The hooks, for the tests.
host::Result<void> setup(host::App&, std::span<const std::uint8_t> status_icon_png);
void close_handler(host::App&, host::WindowEvent&);
void reopen_handler(host::App&, host::RunEvent&);

} // namespace shell
