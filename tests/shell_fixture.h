// The application as the program builds it, on the headless host, for the shell's tests.
#pragma once

#include "host/headless/headless.h"
#include "lib/startup.h"
#include "lib/windows.h"
#include "varnelode/settings.h"

#include <gtest/gtest.h>

namespace testing_support {

inline constexpr char site[] = "https://varnelode.com";
inline constexpr char idp[] = "accounts.google.com";

inline shell::StartOptions test_options()
{
    shell::StartOptions options = shell::default_start_options();
    options.endpoints = shell::Endpoints{site, idp, settings::dev_origin};
    return options;
}

// Builds the application and runs the ready event (the setup step), as the event loop would.
inline host::AppHandle started(shell::StartOptions options = test_options())
{
    host::AppHandle app = shell::start(std::move(options));
    host::run_event_loop(*app, shell::reopen_handler);
    return app;
}

class ShellTest : public ::testing::Test {
protected:
    host::App& app() { return *m_app; }
    const host::headless::WindowRecord* window(std::string_view label) { return host::headless::window(app(), label); }
    const host::headless::WindowRecord& main_window()
    {
        const host::headless::WindowRecord* found = window("main");
        EXPECT_NE(found, nullptr);
        return *found;
    }

    host::AppHandle m_app = started();
};

} // namespace testing_support
