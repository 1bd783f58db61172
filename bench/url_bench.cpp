// The URL parser on the inputs the shell sees most: the site's page addresses, and the short query of
// an identity-provider redirect. bench/compare-url.sh runs the same inputs through Node's parser.
#include "host/web/url.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <new>

namespace {

// Every allocation in the process, so that a benchmark can report how many one operation makes.
std::atomic<std::size_t> allocations{0};

constexpr char page_address[] = "https://varnelode.com/s/0123456789abcdef01234567?x=1#y";
constexpr char redirect_query[] = "code=4%2F0AbC-xyz&state=abc&scope=email+profile";
// A host beyond ASCII, which takes the international domain name path.
constexpr char international_address[] = "https://b\xC3\xBC" "cher.m\xC3\xBC" "nchen.example/s/1?x=1";

void report_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                     benchmark::Counter::kAvgIterations);
}

void parse_address(benchmark::State& state, const char* address)
{
    std::size_t before = allocations.load();
    for (auto _ : state) {
        host::Result<host::Url> url = host::parse_url(address);
        benchmark::DoNotOptimize(url);
    }
    report_allocations(state, before);
}

void parse_page_address(benchmark::State& state) { parse_address(state, page_address); }
BENCHMARK(parse_page_address);

void parse_international_address(benchmark::State& state) { parse_address(state, international_address); }
BENCHMARK(parse_international_address);

void parse_form_urlencoded_query(benchmark::State& state)
{
    std::size_t before = allocations.load();
    for (auto _ : state) {
        auto pairs = host::parse_form_urlencoded(redirect_query);
        benchmark::DoNotOptimize(pairs);
    }
    report_allocations(state, before);
}
BENCHMARK(parse_form_urlencoded_query);

// Hostile addresses a page can hand over, at growing sizes: the fitted complexity (the "BigO" row)
// shows whether the parser stays linear, which no timed test asserts.
void parse_many_labels(benchmark::State& state)
{
    std::string address = "https://";
    for (std::int64_t i = 0; i < state.range(0); ++i) address += "b\xC3\xBC.";
    address += "/";
    for (auto _ : state) {
        host::Result<host::Url> url = host::parse_url(address);
        benchmark::DoNotOptimize(url);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parse_many_labels)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

void parse_many_dot_dots(benchmark::State& state)
{
    std::string address = "https://site/";
    for (std::int64_t i = 0; i < state.range(0); ++i) address += "a/../";
    for (auto _ : state) {
        host::Result<host::Url> url = host::parse_url(address);
        benchmark::DoNotOptimize(url);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parse_many_dot_dots)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

} // namespace

// Out of line, these and operator delete: inlined, malloc() and free() would meet new and delete at
// the call sites, which GCC 12 reports as mismatched pairs (-Wmismatched-new-delete).
[[gnu::noinline]] void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

BENCHMARK_MAIN();
