// The process entry: reads no argument and no environment variable of its own.
#include "lib/startup.h"

int main() { shell::run(); }
