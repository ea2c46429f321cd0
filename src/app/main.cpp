// Process entry: reads the platform options, picks the backends, runs the show.
#include <cstdio>

int main() {
    std::puts("quorvex " QUORVEX_VERSION);
    return 0;
}
