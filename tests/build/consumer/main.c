#include <stdio.h>

#include <zmrlib.h>

int main(void) {
    /* The installed header and library must agree. */
    if (zmrGetVersion() != zmrVERSION) return 1;
    printf("%u\n", (unsigned)zmrGetVersion());
    return 0;
}
