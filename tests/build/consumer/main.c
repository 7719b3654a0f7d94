#include <stdio.h>

#include <zmrlib.h>

int main(void) {
    printf("%u\n", (unsigned)zmrGetVersion());
    return 0;
}
