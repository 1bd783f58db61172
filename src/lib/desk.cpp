/*
 * Reads the pause end and the clock under the pause's own lock.
 */
#include "lib/desk.h"

namespace shell {

bool Desk::paused() noexcept
{
    const std::lock_guard hold(paused_until_mutex);
    return paused_until.has_value() && now() < *paused_until;
}

} // namespace shell
