// The baseline of the second-launch benchmark: linked against every library that the application links
// (see CMakeLists.txt), it does nothing and exits.
int main() { return 0; }
