/*
 * Holds the process's endpoints in one function-local record, filled from the compiled-in settings
 * on first use. replace_endpoints overwrites that record whole.
 */
#include "lib/endpoints.h"

#include "varnelode/settings.h"

namespace shell {

namespace {

Endpoints& current()
{
    static Endpoints values{settings::site_origin, settings::idp_host, settings::dev_origin};
    return values;
}

} // namespace

const Endpoints& endpoints() { return current(); }

void replace_endpoints(Endpoints values) { current() = std::move(values); }

} // namespace shell
