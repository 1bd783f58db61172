/*
 * Holds the process's settings in one function-local static, starting from the compiled-in values
 * until replace_settings overwrites them.
 */
#include "lib/settings.h"

#include "varnelode/settings.h"

namespace shell {

namespace {

Settings& current()
{
    static Settings values{settings::site_origin, settings::idp_host};
    return values;
}

} // namespace

const Settings& settings() { return current(); }

void replace_settings(Settings values) { current() = std::move(values); }

} // namespace shell
