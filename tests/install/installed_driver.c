/*
 * Built by scripts/test-install against the installed headers and driver
 * through pkg-config, as a C program of a user would be, and run on the
 * simulated pod (VELTRA_SIM_POD set): the pod is found, opened and closed.
 * A plug-in's header is included too: the installed headers compile as C.
 * Exit status 0 when all of that worked.
 */
#include <VeltraI2C.h>
#include <stdio.h>
#include <veltra.h>

int main(void) {
    uint32_t ids[255] = {0};
    const int32_t pods = EnumerateKQPods(ids);
    printf("pods: %d, first release 0x%04x\n", (int)pods, (unsigned)ids[0]);
    if (pods != 1 || ids[0] != 0x0100) return 1;
    if (OpenKQPod(0) != 1 || StillThere() != 1) return 1;
    return ClosePod() == 1 ? 0 : 1;
}
