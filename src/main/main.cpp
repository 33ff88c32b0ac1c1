// The oxlan program.  Start-up from the boot block is not built yet, so for
// now the program only says so and fails.

#include <cstdio>

int main(int, char **)
{
    std::fprintf(stderr, "oxlan: the interpreter cannot boot yet (start-up is not built)\n");
    return 1;
}
