#include <cstdio>

int main() {
    std::fputs("Orva Desktop 0.4.3\n", stdout);
    return 0;
}
