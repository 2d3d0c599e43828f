// The host disks on a fixture tree and the fake SG_IO seam, reached by the system's own libraries
// through the platform's device interface, on a temporary machine with a virtual clock.
#pragma once

#include "device_provider.h"
#include "fake_disk.h"
#include "sysfs_tree.h"

#include <platform/testing/temp_machine.h>

#include <gtest/gtest.h>

namespace hostdisks::testing {

class HostDisksTest : public ::testing::Test {
protected:
    HostDisksTest() { clock_ = &machine_.useVirtualClock(); }
    ~HostDisksTest() override { platform::setDeviceProvider(nullptr); }

    // Builds the disks from the tree as it stands and routes the devices of this process to them.
    HostDisks& start(DisksConfig config = {}) {
        config.roots = tree.roots();
        disks_ = std::make_shared<HostDisks>(std::move(config), fake_);
        platform::setDeviceProvider(std::make_shared<HostDeviceProvider>(disks_));
        return *disks_;
    }

    FakeAtaDisk& fakeDisk(const std::string& name) { return fake_->disk(name); }
    FakeTransport& fake() { return *fake_; }
    platform::VirtualClock& clock() { return *clock_; }

    SysfsTree tree;

private:
    platform::testing::TempMachine machine_;
    platform::VirtualClock* clock_;
    std::shared_ptr<FakeTransport> fake_ = std::make_shared<FakeTransport>();
    std::shared_ptr<HostDisks> disks_;
};

} // namespace hostdisks::testing
