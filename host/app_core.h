// What every back end keeps for a running application, and the pieces of the interface that do not
// depend on the platform. Host-internal: the shell never includes this header.
#pragma once

#include "host/host.h"

namespace host {

struct AppCore {
    Builder builder;
    Context context;
};

AppCore& core(App&); // back end

// The fatal end of a setup step that failed.
[[noreturn]] void fail_setup(const Error&);

// Stops the process when the builder did not register the service that an operation needs.
void require_service(App&, bool registered, std::string_view service);

} // namespace host
