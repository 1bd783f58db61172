// The addresses the shell judges pages by (the site's origin, the identity provider's host and the
// development origin), taken from the compiled-in settings and read through one record so that a test can
// start the shell against other values (a site on 127.0.0.1) without a second build.
#pragma once

#include <string>

namespace shell {

struct Endpoints {
    std::string site_origin; // scheme and host, no path, no trailing slash
    std::string idp_host;    // the identity provider's account host, lower case
    std::string dev_origin;  // the development server's origin, plain http on this machine
};

// The endpoints of this process: the compiled-in ones unless start() was given others.
const Endpoints& endpoints();
void replace_endpoints(Endpoints);

} // namespace shell
