// The flat interface for programs that cannot use the classes: plain C names forwarding to one
// library-wide driver object and one mirror-controller object.
#include "flat.h"
#include "request.h"

namespace {

// Both pointers are set and reset together, and each function below tests the one it uses before
// calling through it. Nothing here locks them, so InitIoctl and EndIoctl must not overlap any
// other call of the interface.
CQMX_Ioctl* g_pIoctl = nullptr;
CQMX_SmiIoctl* g_pSmiIoctl = nullptr;

// A call without objects (before InitIoctl, after EndIoctl) fails like a refused call.
template <class... Outputs> int NoObject(Outputs*... outputs) {
    ((outputs ? void(*outputs = hwdev::kRefused) : void()), ...);
    // The same value a refused getter returns, so a caller sees one kind of failure. Null outputs
    // have been skipped above, which lets callers leave out results here without a crash.
    return 0;
}

} // namespace

HWDEV_FLAT void InitIoctl(void) {
    // Deleting a null pointer does nothing, so the first call needs no special case. A repeated
    // call replaces both objects, and the new ones know nothing of handles the old ones held, so
    // these have to be opened again.
    delete g_pIoctl;
    delete g_pSmiIoctl;
    g_pIoctl = new CQMX_Ioctl;
    g_pSmiIoctl = new CQMX_SmiIoctl;
}

// The handles stay as they are: closing them is the caller's business, as with the classes.
HWDEV_FLAT void EndIoctl(void) {
    // CloseSmiDrvHandle has to come before this when the controller was opened: the flat interface
    // never gives that handle out, so afterwards the caller has no way to reach it. The driver
    // handle can still be closed by a caller that kept the value from GetDrvHandle.
    delete g_pIoctl;
    delete g_pSmiIoctl;
    // The null pointers send later calls down their failure branch and let EndIoctl run twice
    // without deleting an object twice.
    g_pIoctl = nullptr;
    g_pSmiIoctl = nullptr;
}

HWDEV_FLAT int GetDrvHandle(HANDLE* phDriver) {
    // Opening reports 0 for success and 1 for failure, the reverse of the other operations, so a
    // missing object must give 1 here. The output becomes INVALID_HANDLE_VALUE rather than -999,
    // as it is a handle.
    if (!g_pIoctl) {
        if (phDriver) *phDriver = INVALID_HANDLE_VALUE;
        return 1;
    }
    int result = g_pIoctl->GetDrvHandle();
    // The handle is copied whether or not opening succeeded, so the result decides if it may be
    // used. A null phDriver still opens the driver; only the copy is left out.
    if (phDriver) *phDriver = g_pIoctl->m_hDriver;
    return result;
}

// Without an object there is no handle to close, and 0 reports that nothing was done.
HWDEV_FLAT int CloseDrvHandle(void) { return g_pIoctl ? g_pIoctl->CloseDrvHandle() : 0; }

HWDEV_FLAT int GetDrvVersion(int* pnMajor, int* pnMinor) {
    // Every output is passed to NoObject, so before InitIoctl both numbers read -999 and the
    // result is 0. A getter with a new output needs it in both branches, or it would keep its old
    // content on failure.
    return g_pIoctl ? g_pIoctl->GetDrvVersion(pnMajor, pnMinor) : NoObject(pnMajor, pnMinor);
}
HWDEV_FLAT int GetDrvVersionEx(int* pnMajor, int* pnMinor, int* pnThird) {
    return g_pIoctl ? g_pIoctl->GetDrvVersionEx(pnMajor, pnMinor, pnThird) : NoObject(pnMajor, pnMinor, pnThird);
}

HWDEV_FLAT int GetMonitorSetup(int nItem, int* pnSetup) {
    return g_pIoctl ? g_pIoctl->GetMonitorSetup(nItem, pnSetup) : NoObject(pnSetup);
}
HWDEV_FLAT int GetVoltParam(int nItem, int* pnUpper, int* pnLower) {
    return g_pIoctl ? g_pIoctl->GetVoltParam(nItem, pnUpper, pnLower) : NoObject(pnUpper, pnLower);
}
HWDEV_FLAT int GetCurrentVolt(int nItem, int* pnVolt) {
    return g_pIoctl ? g_pIoctl->GetCurrentVolt(nItem, pnVolt) : NoObject(pnVolt);
}
HWDEV_FLAT int GetFanParam(int nItem, int* pnLower) {
    return g_pIoctl ? g_pIoctl->GetFanParam(nItem, pnLower) : NoObject(pnLower);
}
HWDEV_FLAT int GetCurrentFan(int nItem, int* pnRpm) {
    return g_pIoctl ? g_pIoctl->GetCurrentFan(nItem, pnRpm) : NoObject(pnRpm);
}
HWDEV_FLAT int GetTempParam(int nItem, int* pnUpper) {
    return g_pIoctl ? g_pIoctl->GetTempParam(nItem, pnUpper) : NoObject(pnUpper);
}
HWDEV_FLAT int GetCurrentTemp(int nItem, int* pnTemp) {
    return g_pIoctl ? g_pIoctl->GetCurrentTemp(nItem, pnTemp) : NoObject(pnTemp);
}

// Setters have no output to mark, so a plain 0 stands for the missing object. It looks the same as
// a refused count such as 4.
HWDEV_FLAT int SetWdtCounter(int nCount) { return g_pIoctl ? g_pIoctl->SetWdtCounter(nCount) : 0; }
HWDEV_FLAT int GetWdtCounter(int* pnCount) { return g_pIoctl ? g_pIoctl->GetWdtCounter(pnCount) : NoObject(pnCount); }
HWDEV_FLAT int SetWdtDOutMask(int nOutput, int nFlag) { return g_pIoctl ? g_pIoctl->SetWdtDOutMask(nOutput, nFlag) : 0; }
HWDEV_FLAT int GetWdtDOutMask(int nOutput, int* pnFlag) {
    return g_pIoctl ? g_pIoctl->GetWdtDOutMask(nOutput, pnFlag) : NoObject(pnFlag);
}
HWDEV_FLAT int StartWdt(void) { return g_pIoctl ? g_pIoctl->StartWdt() : 0; }
HWDEV_FLAT int StopWdt(void) { return g_pIoctl ? g_pIoctl->StopWdt() : 0; }
HWDEV_FLAT int RestartWdt(void) { return g_pIoctl ? g_pIoctl->RestartWdt() : 0; }
HWDEV_FLAT int GetWdtStatus(int* pnStatus) { return g_pIoctl ? g_pIoctl->GetWdtStatus(pnStatus) : NoObject(pnStatus); }
HWDEV_FLAT int GetWdtTimeout(int* pnTimeout) {
    return g_pIoctl ? g_pIoctl->GetWdtTimeout(pnTimeout) : NoObject(pnTimeout);
}
HWDEV_FLAT int ClearWdtTimeout(void) { return g_pIoctl ? g_pIoctl->ClearWdtTimeout() : 0; }
HWDEV_FLAT int SetWdtResetMask(int nFlag) { return g_pIoctl ? g_pIoctl->SetWdtResetMask(nFlag) : 0; }
HWDEV_FLAT int GetWdtResetMask(int* pnFlag) { return g_pIoctl ? g_pIoctl->GetWdtResetMask(pnFlag) : NoObject(pnFlag); }

HWDEV_FLAT int SetDOut(int nOutput, int nLevel) { return g_pIoctl ? g_pIoctl->SetDOut(nOutput, nLevel) : 0; }
HWDEV_FLAT int GetDOut(int nOutput, int* pnLevel) {
    return g_pIoctl ? g_pIoctl->GetDOut(nOutput, pnLevel) : NoObject(pnLevel);
}
HWDEV_FLAT int SetRasErrOut(int nChannel, int nLevel) {
    return g_pIoctl ? g_pIoctl->SetRasErrOut(nChannel, nLevel) : 0;
}
HWDEV_FLAT int GetRasErrOut(int nChannel, int* pnLevel) {
    return g_pIoctl ? g_pIoctl->GetRasErrOut(nChannel, pnLevel) : NoObject(pnLevel);
}
HWDEV_FLAT int GetDIn(int nInput, int* pnLevel) { return g_pIoctl ? g_pIoctl->GetDIn(nInput, pnLevel) : NoObject(pnLevel); }
HWDEV_FLAT int ClearDIn(int nInput) { return g_pIoctl ? g_pIoctl->ClearDIn(nInput) : 0; }
HWDEV_FLAT int SetDInMask(int nInput, int nFlag) { return g_pIoctl ? g_pIoctl->SetDInMask(nInput, nFlag) : 0; }
HWDEV_FLAT int GetDInMask(int nInput, int* pnFlag) {
    return g_pIoctl ? g_pIoctl->GetDInMask(nInput, pnFlag) : NoObject(pnFlag);
}
HWDEV_FLAT int SetResetMask(int nFlag) { return g_pIoctl ? g_pIoctl->SetResetMask(nFlag) : 0; }
HWDEV_FLAT int GetResetMask(int* pnFlag) { return g_pIoctl ? g_pIoctl->GetResetMask(pnFlag) : NoObject(pnFlag); }

HWDEV_FLAT int GetEvent(int nItem, int* pnEvent) {
    return g_pIoctl ? g_pIoctl->GetEvent(nItem, pnEvent) : NoObject(pnEvent);
}
// The object's method also clears the input or watchdog latch behind items 10 to 15, so flat
// callers need no separate ClearDIn or ClearWdtTimeout first.
HWDEV_FLAT int ClearEvent(int nItem) { return g_pIoctl ? g_pIoctl->ClearEvent(nItem) : 0; }

HWDEV_FLAT int StartInsideBuzzer(int nFrequency, int nDuration) {
    return g_pIoctl ? g_pIoctl->StartInsideBuzzer(nFrequency, nDuration) : 0;
}
HWDEV_FLAT int StopInsideBuzzer(void) { return g_pIoctl ? g_pIoctl->StopInsideBuzzer() : 0; }
HWDEV_FLAT int ChkInsideBuzzer(int* pnState) {
    return g_pIoctl ? g_pIoctl->ChkInsideBuzzer(pnState) : NoObject(pnState);
}

// Opening counts 0 as success here too, hence 1 without an object, while closing on the next line
// falls back to 0.
HWDEV_FLAT int GetSmiDrvHandle(void) { return g_pSmiIoctl ? g_pSmiIoctl->GetSmiDrvHandle() : 1; }
HWDEV_FLAT int CloseSmiDrvHandle(void) { return g_pSmiIoctl ? g_pSmiIoctl->CloseSmiDrvHandle() : 0; }
HWDEV_FLAT int GetSmiAryStatus(int* pnStatus) {
    return g_pSmiIoctl ? g_pSmiIoctl->GetSmiAryStatus(pnStatus) : NoObject(pnStatus);
}
HWDEV_FLAT int GetSmiDevStatus(int nDrive, int* pnType, int* pnState) {
    // This depends on the controller object alone; the driver handle need not be open for it.
    return g_pSmiIoctl ? g_pSmiIoctl->GetSmiDevStatus(nDrive, pnType, pnState) : NoObject(pnType, pnState);
}
