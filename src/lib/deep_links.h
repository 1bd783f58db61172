// Deep links that finish the browser sign-in: the browser opens varnelode-mac://auth?code=… (or
// ?error=…), and the query reaches the page script's finishGoogle in the main window.
#pragma once

#include "host/host.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr char deep_link_scheme[] = "varnelode-mac";

// The deep-link listener: payload is a JSON array of URL strings. A payload that is not such an
// array, or that holds one element that is not a string or not a valid URL, is dropped whole.
void deep_link_listener(host::App&, std::string_view payload);

// Hands the query of a varnelode-mac URL with host "auth" to the main window's page, when that page is of
// one of sign_in_origins(), and brings the window forward; any other URL is ignored.
void handle_deep_link(host::App&, const host::Url&);

// The query as the page receives it: one member per distinct name, the last value winning, in byte
// order of the names.
std::map<std::string, std::string> query_object(std::string_view query);

// A compact JSON object of strings. Quotation mark and reverse solidus are escaped, and so are the
// control characters below U+0020 (\b \f \n \r \t, the others as \u00xx); everything else is written
// as it is.
std::string json_object_text(const std::map<std::string, std::string>&);

// The origins whose pages may receive a sign-in code: the site's, and the development origin where the
// access table lets its pages call the shell's commands in the main window.
std::vector<std::string> sign_in_origins(host::App&);

// The script that finishes the sign-in in the page.
std::string finish_script(const std::map<std::string, std::string>& query);

} // namespace shell
