// The fatal ends of the program, kept apart from the rest of the host so that code which only parses
// (the generator, the parser tests) links without a back end.
#include "host/result.h"

#include <cstdio>

namespace host {

void check_failed(std::string_view what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: expected %.*s\n", file, line, static_cast<int>(what.size()),
                 what.data());
    std::fflush(stderr);
    std::abort();
}

void fatal(std::string_view message, int status)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace host
