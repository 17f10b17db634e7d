/*
 * Greets its first argument, or prints hello three times without one.
 */
#include <stdio.h>
/* greet
   the world */
int main(int argc, char **argv) {
    if (argc > 1) {
        printf("hello, %s\n", argv[1]); return 0;
    } else {
        for (int i = 0; i < 3; i++) puts("hello");
    }
    switch (argc) {
        /* Only an empty argv, without even a program name, gets here. */
        case 0: return 1;
        default: break;
    }
    return 0;
}
