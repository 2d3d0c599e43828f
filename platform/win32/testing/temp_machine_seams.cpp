// The seams a TempMachine installs, alike on Linux and on Windows.
#include "platform/testing/temp_machine.h"

namespace platform::testing {

VirtualClock& TempMachine::useVirtualClock() {
    if (!clock_) {
        clock_ = std::make_shared<VirtualClock>();
        setClock(clock_);
    }
    return *clock_;
}

RecordingDevice& TempMachine::useRecordingDevice() {
    if (!device_) {
        device_ = std::make_shared<RecordingDevice>();
        setDeviceProvider(device_);
    }
    return *device_;
}

} // namespace platform::testing
