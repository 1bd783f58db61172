// Times a second launch of the application: with an instance running, a launch (bare, or with a deep
// link) hands over to it and exits. Each round runs, one after the other, the baseline (a program that
// links the same libraries and exits), the bare launch and the deep-link launch, and takes each one's
// time from just before exec to its exit (CLOCK_MONOTONIC) and its peak resident size (wait4's
// ru_maxrss). The report gives the medians and the ratio of each launch's median to the baseline's, as
// JSON on standard output.
//
//   second_launch --app PATH --baseline PATH --id APPLICATION_ID [--rounds N] [--warm-up N]
//
// Run it through bench/second-launch.sh, which gives it an X display and a session bus of its own; the
// running instance is started here and waited for on the bus.
#include <gio/gio.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Options {
    std::string app;
    std::string baseline;
    std::string id;
    int rounds = 30;
    int warm_up = 3;
};

struct Sample {
    double ms = 0;
    long max_rss_kib = 0;
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "second_launch: %s\n", why.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--app")
            options.app = value;
        else if (name == "--baseline")
            options.baseline = value;
        else if (name == "--id")
            options.id = value;
        else if (name == "--rounds")
            options.rounds = std::atoi(value.c_str());
        else if (name == "--warm-up")
            options.warm_up = std::atoi(value.c_str());
        else
            fail("unknown argument " + name);
    }
    if (options.app.empty() || options.baseline.empty() || options.id.empty() || options.rounds < 1)
        fail("usage: second_launch --app PATH --baseline PATH --id APPLICATION_ID [--rounds N] [--warm-up N]");
    return options;
}

pid_t spawn(const std::vector<std::string>& command, bool quiet)
{
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        fail("cannot start " + command[0] + ": " + std::strerror(failed));
    return pid;
}

double now_ms()
{
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

Sample run_once(const std::vector<std::string>& command)
{
    const double start = now_ms();
    const pid_t pid = spawn(command, true);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            fail("wait4: " + std::string(std::strerror(errno)));
    }
    const double end = now_ms();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(command[0] + " did not exit with status 0");
    return Sample{end - start, usage.ru_maxrss};
}

bool name_has_owner(GDBusConnection* bus, const std::string& id)
{
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", id.c_str()),
                                                   G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (answer) {
        g_variant_get(answer, "(b)", &owned);
        g_variant_unref(answer);
    }
    return owned != FALSE;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> ms;
    long max_rss_kib = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        fail("no session bus");
    if (name_has_owner(bus, options.id))
        fail(options.id + " already runs on this bus");

    const pid_t primary = spawn({options.app}, true);
    const double deadline = now_ms() + 60000;
    while (!name_has_owner(bus, options.id)) {
        int status = 0;
        if (waitpid(primary, &status, WNOHANG) == primary)
            fail("the running instance ended before it took its name");
        if (now_ms() > deadline)
            fail("the running instance did not take its name within a minute");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Its first page loads in the background; let the machine settle before the clock runs.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    std::vector<Series> series{
        {"baseline", {options.baseline}, {}, 0},
        {"activation", {options.app}, {}, 0},
        {"deep_link", {options.app, "varnelode-mac://auth?code=second-launch-bench"}, {}, 0},
    };
    for (int round = 0; round < options.warm_up + options.rounds; ++round) {
        for (Series& one : series) {
            const Sample sample = run_once(one.command);
            if (round < options.warm_up)
                continue;
            one.ms.push_back(sample.ms);
            one.max_rss_kib = std::max(one.max_rss_kib, sample.max_rss_kib);
        }
        std::fprintf(stderr, "round %d: baseline %.1f ms, activation %.1f ms, deep link %.1f ms\n", round,
                     series[0].ms.empty() ? 0.0 : series[0].ms.back(), series[1].ms.empty() ? 0.0 : series[1].ms.back(),
                     series[2].ms.empty() ? 0.0 : series[2].ms.back());
    }

    int status = 0;
    const bool still_running = waitpid(primary, &status, WNOHANG) == 0;
    kill(primary, SIGTERM);
    waitpid(primary, &status, 0);
    g_object_unref(bus);
    if (!still_running)
        fail("the running instance ended during the rounds");

    const double baseline = median(series[0].ms);
    std::printf("{\n  \"rounds\": %d", options.rounds);
    for (const Series& one : series) {
        std::printf(",\n  \"%s\": {\"median_ms\": %.2f, \"min_ms\": %.2f, \"max_rss_kib\": %ld", one.name, median(one.ms),
                    *std::min_element(one.ms.begin(), one.ms.end()), one.max_rss_kib);
        if (&one != &series[0])
            std::printf(", \"ratio\": %.3f", median(one.ms) / baseline);
        std::printf("}");
    }
    std::printf("\n}\n");
    return 0;
}
