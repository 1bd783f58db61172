// Desk: the shell's only state of its own, registered as managed state at start-up and looked up at
// each use. It remembers which notices are known, whether notifications are paused, and which site
// path belongs to each find item of the status-bar menu.
//
// Each part has a lock of its own. Where two are held, `seen` is taken before `paused_until`;
// `find_paths` is never held together with another. A failure while a lock is held must end the
// process, so that nobody goes on with a half-updated part: every section that holds one of these
// locks is a noexcept function, where an exception (std::system_error from a lock, a std::bad_alloc)
// calls std::terminate instead of unwinding past the lock.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shell {

// The pause of notifications counts time awake only. libstdc++'s steady_clock is CLOCK_MONOTONIC,
// which stands still while Linux is suspended. FIXME: libc++ on macOS builds steady_clock on a clock
// that counts sleep; a macOS build needs CLOCK_UPTIME_RAW here.
using UptimeClock = std::chrono::steady_clock;
using Instant = UptimeClock::time_point;

inline constexpr std::chrono::seconds pause_length{3600};

struct Desk {
    // The id of every notice that has reached desktop_update; absent until its first call, which
    // is what makes the first update of a run record its ids without notifying. It only grows.
    std::mutex seen_mutex;
    std::optional<std::set<std::string>> seen;

    // The end of the notification pause. An end that has passed stays stored and counts as no pause.
    std::mutex paused_until_mutex;
    std::optional<Instant> paused_until;

    // The path of each find item of the last status-bar menu built with finds; entry N belongs to the
    // item "find:N".
    std::mutex find_paths_mutex;
    std::vector<std::string> find_paths;

    // The uptime clock; a test replaces it with one it moves by hand.
    std::function<Instant()> now = [] { return UptimeClock::now(); };

    // True while a pause runs: an end is set and the present instant lies strictly before it.
    bool paused() noexcept;
};

} // namespace shell
