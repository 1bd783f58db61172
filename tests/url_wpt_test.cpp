// Runs every case of the web-platform-tests URL parser data (tests/data/wpt-url/urltestdata.json)
// through parse_url and compares each component the case gives, as the URL constructor tests do.
#include "host/web/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

using nlohmann::json;

std::string json_text(const std::string& text) { return json(text).dump(); }

// Returns an empty string when the case passes, or what went wrong.
std::string run_case(const json& test)
{
    const std::string input = test.at("input").get<std::string>();
    std::optional<host::Url> base;
    if (!test.at("base").is_null()) {
        host::Result<host::Url> parsed_base = host::parse_url(test.at("base").get<std::string>());
        // The URL constructor throws when the base does not parse, which a failure case expects.
        if (!parsed_base) return test.value("failure", false) ? "" : "base does not parse: " + parsed_base.error().message;
        base = *parsed_base;
    }
    host::Result<host::Url> url = host::parse_url(input, base ? &*base : nullptr);

    if (test.value("failure", false)) {
        if (url) return "expected failure, got " + json_text(url->href());
        // A relative reference that fails without a base fails against a base with an opaque path too.
        if (test.value("relativeTo", "") == "non-opaque-path-base") {
            host::Result<host::Url> opaque_base = host::parse_url("about:blank");
            host::Result<host::Url> against = host::parse_url(input, &*opaque_base);
            if (against) return "expected failure against about:blank, got " + json_text(against->href());
        }
        return "";
    }
    if (!url) return "unexpected failure: " + url.error().message;

    std::string problems;
    auto compare = [&](const char* field, const std::string& actual) {
        if (!test.contains(field)) return;
        std::string expected = test.at(field).get<std::string>();
        if (actual != expected) problems += std::string(" ") + field + ": expected " + json_text(expected) + ", got " + json_text(actual) + ";";
    };
    compare("href", url->href());
    compare("protocol", url->protocol());
    compare("username", std::string(url->username()));
    compare("password", std::string(url->password()));
    compare("host", url->host());
    compare("hostname", std::string(url->hostname()));
    compare("port", url->port());
    compare("pathname", std::string(url->pathname()));
    compare("search", url->search());
    compare("hash", url->hash());
    compare("origin", url->origin().serialize());
    if (test.contains("searchParams"))
        compare("searchParams", host::serialize_form_urlencoded(host::parse_form_urlencoded(url->query().value_or(""))));

    // The serializer's promise: what it writes parses back to itself.
    host::Result<host::Url> again = host::parse_url(url->href());
    if (!again) problems += " href does not parse again: " + again.error().message + ";";
    else if (again->href() != url->href()) problems += " href changes when parsed again: " + json_text(again->href()) + ";";
    return problems;
}

TEST(UrlWpt, EveryUrlTestDataCaseAgrees)
{
    std::ifstream file(VARNELODE_TESTDATA "/wpt-url/urltestdata.json");
    ASSERT_TRUE(file) << "cannot open " VARNELODE_TESTDATA "/wpt-url/urltestdata.json";
    json data = json::parse(file);

    int passed = 0, failed = 0;
    for (const json& test : data) {
        if (!test.is_object()) continue; // comments and headings
        std::string problem = run_case(test);
        if (problem.empty()) {
            ++passed;
            continue;
        }
        ++failed;
        std::cout << "FAIL " << json_text(test.at("input").get<std::string>()) << " against "
                  << (test.at("base").is_null() ? "no base" : json_text(test.at("base").get<std::string>())) << ":"
                  << problem << '\n';
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    EXPECT_EQ(failed, 0);
    EXPECT_GT(passed, 800);
}

} // namespace
