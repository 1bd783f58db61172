// The shell's own work per page call, on the headless host: desktop_update through the bridge's path
// (the argument text read with the host's limits, the access check, the dispatcher), the status-bar
// menu alone, one access check, and application context creation. Figures only; nothing asserts them.
//
// Allocations are counted at malloc(): the shell replaces the global operator new for the whole
// program (src/lib/out_of_memory.cpp, which aborts on failure), so a second replacement here would
// clash with it at link time, and every operator new ends in malloc() or aligned_alloc() anyway. This
// program defines those two (and calloc and realloc) itself, forwarding to glibc's own entry points;
// the dynamic linker then binds every caller in the process to them, the libraries' included.
#include "context/context.h"
#include "host/access.h"
#include "host/headless/headless.h"
#include "lib/desk.h"
#include "lib/records.h"
#include "lib/startup.h"
#include "lib/status_icon.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

namespace {

std::atomic<std::size_t> allocations{0};

void count() { allocations.fetch_add(1, std::memory_order_relaxed); }

} // namespace

extern "C" {
void* malloc(std::size_t size) noexcept
{
    count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count_of, std::size_t size) noexcept
{
    count();
    return __libc_calloc(count_of, size);
}
void* realloc(void* block, std::size_t size) noexcept
{
    if (!block)
        count();
    return __libc_realloc(block, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    count();
    return __libc_memalign(alignment, size);
}
}

namespace {

using nlohmann::json;

void report_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

host::AppHandle started_app()
{
    host::AppHandle app = shell::start(shell::default_start_options());
    host::run_event_loop(*app, shell::reopen_handler);
    return app;
}

// An update as the site sends it: 50 notices and `finds` finds, with texts of realistic length.
json sample_update(std::size_t finds)
{
    json notifications = json::array();
    for (std::size_t i = 0; i < 50; ++i)
        notifications.push_back({{"id", "n-" + std::to_string(i)},
                                 {"title", "New find in Night sky"},
                                 {"body", "Comet over the ridge, seen from the western slope at dawn"}});
    json latest = json::array();
    for (std::size_t i = 0; i < finds; ++i)
        latest.push_back({{"title", "Comet over the ridge, seen from the western slope at dawn in winter #" + std::to_string(i)},
                          {"stream", "Night sky over the valley floor"},
                          {"path", "/s/0123456789abcdef01234567"},
                          {"unread", i % 3 == 0}});
    return {{"update", {{"signed_in", true}, {"unread_total", 12}, {"notifications", notifications}, {"latest", latest}}}};
}

// desktop_update as a page's poll makes it: the message's argument text parsed, then the call. "first"
// is the first update of a run (Desk::seen absent: ids only recorded); "later" is the steady state of
// every later poll, which carries notices that are already known.
void desktop_update(benchmark::State& state, bool first)
{
    host::AppHandle app = started_app();
    const std::string text = sample_update(static_cast<std::size_t>(state.range(0))).dump();
    shell::Desk& desk = host::state<shell::Desk>(*app);
    const std::size_t before = allocations.load();
    std::size_t paused_allocations = 0;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            const std::size_t at = allocations.load();
            desk.seen.reset();
            host::headless::clear_log(*app);
            paused_allocations += allocations.load() - at;
            state.ResumeTiming();
        }
        host::Reply reply = host::headless::call_text(*app, "main", "desktop_update", text);
        benchmark::DoNotOptimize(reply);
        if (!first)
            host::headless::clear_log(*app);
    }
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations.load() - before - paused_allocations),
                                                     benchmark::Counter::kAvgIterations);
    state.counters["bytes"] = static_cast<double>(text.size());
}

void desktop_update_first(benchmark::State& state) { desktop_update(state, true); }
void desktop_update_later(benchmark::State& state) { desktop_update(state, false); }
BENCHMARK(desktop_update_first)->Arg(0)->Arg(10)->Arg(150);
BENCHMARK(desktop_update_later)->Arg(0)->Arg(10)->Arg(150);

void tray_menu(benchmark::State& state)
{
    host::AppHandle app = started_app();
    host::Result<shell::Update> update = shell::read_update(sample_update(static_cast<std::size_t>(state.range(0)))["update"]);
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        host::Result<host::Menu> menu = shell::tray_menu(*app, update->latest, shell::SignedIn::yes);
        benchmark::DoNotOptimize(menu);
    }
    report_allocations(state, before);
}
BENCHMARK(tray_menu)->Arg(0)->Arg(10)->Arg(150);

// One check as the host makes it for every page call; the outcome is the argument's name.
void check_access(benchmark::State& state, const char* command, const char* window, const char* page)
{
    host::AppHandle app = started_app();
    const host::AccessChecker* checker = host::context(*app).checker.get();
    if (!checker) {
        state.SkipWithError("the context has no access checker");
        return;
    }
    host::Result<host::Url> url = host::parse_url(page);
    const host::AccessRequest request{command, window, window, false, &*url};
    const std::size_t before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(host::check_access(*checker, request));
    report_allocations(state, before);
}
BENCHMARK_CAPTURE(check_access, allowed, "desktop_update", "main", "https://varnelode.com/feed?tab=1#top");
BENCHMARK_CAPTURE(check_access, allowed_open_url, "host/opener/open_url", "settings", "http://localhost:3100/settings");
BENCHMARK_CAPTURE(check_access, refused_origin, "desktop_update", "main", "https://accounts.google.com/signin");
BENCHMARK_CAPTURE(check_access, refused_window, "desktop_update", "other", "https://varnelode.com/feed");
BENCHMARK_CAPTURE(check_access, unknown_command, "desktop_updatx", "main", "https://varnelode.com/feed");

void create_context(benchmark::State& state)
{
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        host::Result<host::Context> context = context::create_context(host::AssetTable{});
        if (!context) {
            state.SkipWithError(context.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(context);
    }
    report_allocations(state, before);
}
BENCHMARK(create_context)->Unit(benchmark::kMillisecond);

// The whole start of the shell on the headless host: context creation on its thread, the build and
// the setup step (main window, status-bar icon).
void start_headless(benchmark::State& state)
{
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        host::AppHandle app = started_app();
        benchmark::DoNotOptimize(app);
    }
    report_allocations(state, before);
}
BENCHMARK(start_headless)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
