// Threads with a chosen stack size and name.
#include "host/host.h"

#include <pthread.h>

#include <cstring>

namespace host {

namespace {

// Carries name and body through pthread's single void* argument; it stays on run_on_thread's
// stack, valid because the thread is joined before that call returns.
struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* argument)
{
    auto* start = static_cast<ThreadStart*>(argument);
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

} // namespace

// Runs body on a thread with a stack of stack_size bytes and joins it, so it returns after body
// ends; a refused size creates no thread and returns failed.
Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int status = pthread_attr_setstacksize(&attributes, stack_size);
    ThreadStart start{std::string(name), std::move(body)};
    pthread_t thread{};
    if (status == 0)
        status = pthread_create(&thread, &attributes, thread_main, &start);
    pthread_attr_destroy(&attributes);
    if (status != 0)
        return make_error(ErrorCode::failed, std::strerror(status) + std::string(" (os error ") +
                                                 std::to_string(status) + ")");
    pthread_join(thread, nullptr);
    return {};
}

} // namespace host
