// A program built without the hardening flags: the hardening check must refuse it.
#include <cstdio>
#include <cstring>

// A section both writable and executable: the linker gives it a segment of its own with both.
__asm__(".section .probe_wx,\"awx\",@progbits\n.byte 0xc3\n.previous");

int main(int argc, char** argv) {
    char buffer[64];
    std::strcpy(buffer, argc > 1 ? argv[1] : "probe");
    std::printf("%s\n", buffer);
    return 0;
}
