// The application as the program builds it, on the headless host, for the targets that drive the
// shell. Include it from one target only: it defines the target's LLVMFuzzerInitialize.
#pragma once

#include "fuzz_support.h"

#include "host/headless/headless.h"
#include "lib/desk.h"
#include "lib/startup.h"
#include "lib/status_icon.h"

#include <vector>

namespace fuzz_support {

// The application with the compiled-in settings and the real application context (access checker
// included), after its setup step. Starting it makes the application context, tens of milliseconds
// under the sanitizers, so it is kept across inputs and put back into the same state before each
// one; it is made again every so many inputs, so that what the headless host records (the scripts,
// the notifications) does not grow without end.
class SharedApp {
public:
    host::App& fresh()
    {
        if (!m_app || ++m_uses > 5000) {
            m_app.reset();
            m_app = shell::start(shell::default_start_options());
            host::run_event_loop(*m_app, shell::reopen_handler);
            // The status-bar menu as the setup step left it, to put back before each input.
            const host::Menu* menu = host::headless::status_icon_menu(*m_app, shell::status_icon_id);
            require(menu != nullptr, "the setup step made the status-bar icon");
            m_initial_menu = *menu;
            m_uses = 0;
        }
        shell::Desk& desk = host::state<shell::Desk>(*m_app);
        desk.seen.reset();
        desk.paused_until.reset();
        desk.find_paths.clear();
        (void)host::set_badge_count(*m_app, "main", std::nullopt);
        (void)host::set_status_icon_menu(*m_app, shell::status_icon_id, m_initial_menu);
        host::headless::clear_log(*m_app);
        return *m_app;
    }

private:
    host::AppHandle m_app;
    host::Menu m_initial_menu;
    int m_uses = 0;
};

} // namespace fuzz_support

// What the headless host records grows from one input to the next, so nearly every input ends with
// more blocks allocated than freed, and libFuzzer would run a full leak scan of the heap after each
// one (it made these targets twenty times slower). The per-input scan is turned off here; leaks of
// the shell are the sanitizer run of the test suite's business, which checks them at every exit.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static char no_leak_scan[] = "-detect_leaks=0";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, no_leak_scan);
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    return 0;
}
