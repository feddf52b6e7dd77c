// A program built without the hardening flags: the hardening check must refuse it.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    char buffer[64];
    std::strcpy(buffer, argc > 1 ? argv[1] : "probe");
    std::printf("%s\n", buffer);
    return 0;
}
