// An outside program on the installed diskhealth.h and libdiskhealth.so, with hwdev's controller channel
// filling the same records.
#include <diskhealth.h>
#include <hwdev.h>

#include <cstdio>

int main() {
    HANDLE drive = OpenSMART(0);
    SMARTATTRIBUTE attributes[SMART_ATTRIBUTE_COUNT];
    CQMX_SmiIoctl smi;
    int found = smi.GetSmiDrvHandle();
    std::printf("drive %d mirror %d read %d size %zu\n", drive == INVALID_HANDLE_VALUE ? 0 : 1, found,
                smi.ReadSmiSMARTAttribute(0, attributes), sizeof attributes);
    return 0;
}
