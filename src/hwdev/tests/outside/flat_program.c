/* An outside C program: it includes nothing of the system and declares the flat functions of
   libhwdev.so itself. Without a board every call must fail in the documented way. */
#include <stdio.h>

typedef void* HANDLE;

void InitIoctl(void);
void EndIoctl(void);
int GetDrvHandle(HANDLE* phDriver);
int CloseDrvHandle(void);
int GetCurrentVolt(int nItem, int* pnVolt);
int GetVoltParam(int nItem, int* pnUpper, int* pnLower);
int GetSmiDrvHandle(void);
int GetSmiAryStatus(int* pnStatus);

int main(void) {
    HANDLE driver = 0;
    int before, mv = 0, opened, read, refused, upper = 0, lower = 0, smi, status = 0, array;
    before = GetCurrentVolt(2, &mv);
    printf("before init: %d %d\n", before, mv);
    InitIoctl();
    opened = GetDrvHandle(&driver);
    read = GetCurrentVolt(2, &mv);
    refused = GetVoltParam(6, &upper, &lower);
    smi = GetSmiDrvHandle();
    array = GetSmiAryStatus(&status);
    printf("open %d invalid %d volt %d %d refused %d %d %d smi %d array %d %d\n", opened,
           driver == (HANDLE)-1, read, mv, refused, upper, lower, smi, array, status);
    EndIoctl();
    return 0;
}
