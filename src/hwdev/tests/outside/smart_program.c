/* An outside C program on the installed diskhealth.h: no disk answers SMART requests here. */
#include <windows.h>
#include <diskhealth.h>
#include <stdio.h>

int main(void) {
    SMARTATTRIBUTE attributes[SMART_ATTRIBUTE_COUNT];
    HANDLE drive = OpenSMART(0);
    int read = drive != INVALID_HANDLE_VALUE && ReadSMARTAttribute(drive, attributes);
    if (drive != INVALID_HANDLE_VALUE) CloseSMART(drive);
    printf("read %d size %u\n", read, (unsigned)sizeof attributes);
    return 0;
}
