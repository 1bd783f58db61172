// The two addresses the shell judges pages by (the site's origin and the identity provider's host), taken
// from the compiled-in settings and read through one record so that a test can start the shell against
// other values (a site on 127.0.0.1) without a second build.
#pragma once

#include <string>

namespace shell {

struct Endpoints {
    std::string site_origin; // scheme and host, no path, no trailing slash
    std::string idp_host;    // the identity provider's account host, lower case
};

// The endpoints of this process: the compiled-in ones unless start() was given others.
const Endpoints& endpoints();
void replace_endpoints(Endpoints);

} // namespace shell
