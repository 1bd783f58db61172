// The shell's compiled-in settings, read through one record so that a test can start the shell
// against other values (a site on 127.0.0.1) without a second build.
#pragma once

#include <string>

namespace shell {

struct Settings {
    std::string site_origin; // scheme and host, no path, no trailing slash
    std::string idp_host;    // the identity provider's account host, lower case
};

// The settings of this process: the compiled-in ones unless start() was given others.
const Settings& settings();
void replace_settings(Settings);

} // namespace shell
