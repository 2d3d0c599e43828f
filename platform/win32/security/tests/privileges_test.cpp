/*
 * Tests the token functions through their Win32 entry points and checks the outcome with the
 * platform's own queries. Each test builds a TempMachine first, because the token belongs to the
 * machine in force and is rebuilt when that changes. The helpers open a token, fill in a one-entry
 * TOKEN_PRIVILEGES and run a single adjustment; the tests then cover lookup, argument errors,
 * previous state, privileges that are not held, and the 95 family, which has no tokens.
 */
#include "platform/security.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using platform::testing::TempMachine;

// The privileges that diskhealth's OpenSMART enables, each by itself.
const char* const kSmartPrivileges[] = {
    "SeAssignPrimaryTokenPrivilege", "SeAuditPrivilege", "SeBackupPrivilege", "SeChangeNotifyPrivilege",
    "SeCreatePagefilePrivilege", "SeCreatePermanentPrivilege", "SeCreateTokenPrivilege", "SeDebugPrivilege",
    "SeIncreaseBasePriorityPrivilege", "SeIncreaseQuotaPrivilege", "SeLoadDriverPrivilege",
    "SeLockMemoryPrivilege", "SeMachineAccountPrivilege", "SeProfileSingleProcessPrivilege",
    "SeRemoteShutdownPrivilege", "SeRestorePrivilege", "SeSecurityPrivilege", "SeShutdownPrivilege",
    "SeSystemEnvironmentPrivilege", "SeSystemProfilePrivilege", "SeSystemtimePrivilege",
    "SeTakeOwnershipPrivilege", "SeTcbPrivilege", "SeUnsolicitedInputPrivilege"};

// The caller closes the handle. The default rights cover both changing privileges and asking for
// their previous state.
HANDLE openToken(DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
    return token;
}

// Needs a machine with tokens, since the identifier comes from LookupPrivilegeValueA. On an
// unknown name the expectation fails and the LUID stays zero.
TOKEN_PRIVILEGES one(const char* name, DWORD attributes) {
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, name, &tp.Privileges[0].Luid)) << name;
    tp.Privileges[0].Attributes = attributes;
    return tp;
}

// One privilege enabled or disabled the way the system does it; returns GetLastError after the call.
DWORD adjust(const char* name, DWORD attributes) {
    HANDLE token = openToken();
    TOKEN_PRIVILEGES tp = one(name, attributes);
    // Has room for one entry, 16 bytes, which is all a call naming one privilege can report.
    TOKEN_PRIVILEGES previous{};
    DWORD length = 0;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &length));
    // Read before CloseHandle, which could replace the last error.
    DWORD error = GetLastError();
    EXPECT_TRUE(CloseHandle(token));
    return error;
}

TEST(LookupPrivilegeValue, KnowsEveryPrivilegeTheSmartLibraryEnablesWithDistinctIdentifiers) {
    TempMachine machine;
    std::vector<DWORD> seen;
    for (const char* name : kSmartPrivileges) {
        // Filled with values no privilege has, so the checks prove that both halves are written.
        LUID luid{0xDEAD, 7};
        ASSERT_TRUE(LookupPrivilegeValueA(nullptr, name, &luid)) << name;
        EXPECT_EQ(luid.HighPart, 0) << name;
        // Holds because the unsolicited input privilege has a table value apart from the machine
        // account one.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), luid.LowPart), 0) << name;
        seen.push_back(luid.LowPart);
    }
    LUID luid{};
    // An empty system name means the local computer, like a null one.
    ASSERT_TRUE(LookupPrivilegeValueA("", SE_SHUTDOWN_NAME, &luid));
    EXPECT_EQ(luid.LowPart, 19u); // the platform's own identifier of the shutdown privilege
}

TEST(LookupPrivilegeValue, ErrorsAsThePlatformGivesThem) {
    TempMachine machine;
    LUID luid{};
    // Each row has one thing wrong, so the expected error does not depend on the order of the
    // checks. The empty name counts as unknown, while a null name is an invalid parameter.
    struct Case {
        const char* system;
        const char* name;
        PLUID out;
        DWORD error;
    } cases[] = {
        {nullptr, "SeNoSuchPrivilege", &luid, ERROR_NO_SUCH_PRIVILEGE},
        {nullptr, "", &luid, ERROR_NO_SUCH_PRIVILEGE},
        {nullptr, nullptr, &luid, ERROR_INVALID_PARAMETER},
        {nullptr, SE_SHUTDOWN_NAME, nullptr, ERROR_NOACCESS},
        {"\\\\far-away-host", SE_SHUTDOWN_NAME, &luid, RPC_S_SERVER_UNAVAILABLE},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(LookupPrivilegeValueA(c.system, c.name, c.out)) << (c.name ? c.name : "(null)");
        EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
    }
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, "seshutdownprivilege", &luid)); // letter case ignored
    // The local computer may be named outright; "localhost" is accepted whatever the host is
    // called.
    EXPECT_TRUE(LookupPrivilegeValueA("localhost", SE_SHUTDOWN_NAME, &luid));
}

TEST(OpenProcessToken, ChecksItsArgumentsAndGivesAClosableHandle) {
    TempMachine machine;
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
    // A value that was never handed out as a handle; the process check refuses it before any token
    // is made.
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x12345), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_TRUE(CloseHandle(token));
    // The first close took the handle out of use, so closing it again fails.
    EXPECT_FALSE(CloseHandle(token));
}

TEST(AdjustTokenPrivileges, EnablesAndDisablesOnePrivilegeWithItsPreviousState) {
    TempMachine machine;
    // A fresh token has only the platform's default privileges enabled.
    EXPECT_EQ(platform::enabledPrivileges(),
              (std::vector<std::string>{SE_CHANGE_NOTIFY_NAME, SE_CREATE_GLOBAL_NAME, SE_IMPERSONATE_NAME}));
    HANDLE token = openToken();
    TOKEN_PRIVILEGES tp = one(SE_SHUTDOWN_NAME, SE_PRIVILEGE_ENABLED);
    TOKEN_PRIVILEGES previous{};
    DWORD length = 0;
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // A 4-byte count and one 12-byte entry.
    EXPECT_EQ(length, 16u);
    ASSERT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Luid.LowPart, tp.Privileges[0].Luid.LowPart);
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u); // was disabled
    EXPECT_TRUE(platform::privilegeEnabled(SE_SHUTDOWN_NAME));

    // Enabling it again changes nothing, so nothing is reported as previous state.
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &length));
    // The list of changes is empty, so the count is 0 and the length is the 4 bytes of the count
    // alone.
    EXPECT_EQ(previous.PrivilegeCount, 0u);
    EXPECT_EQ(length, 4u);

    // Restoring the previous state the way callers do.
    TOKEN_PRIVILEGES off = one(SE_SHUTDOWN_NAME, 0);
    // Without a previous-state buffer, the size and the length pointer may be zero and null.
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &off, 0, nullptr, nullptr));
    EXPECT_FALSE(platform::privilegeEnabled(SE_SHUTDOWN_NAME));
    EXPECT_TRUE(CloseHandle(token));
}

TEST(AdjustTokenPrivileges, RefusesWithThePlatformsErrorCodes) {
    TempMachine machine;
    TOKEN_PRIVILEGES tp = one(SE_SHUTDOWN_NAME, SE_PRIVILEGE_ENABLED);
    TOKEN_PRIVILEGES previous{};
    DWORD length = 0;
    HANDLE queryOnly = openToken(TOKEN_QUERY);
    HANDLE adjustOnly = openToken(TOKEN_ADJUST_PRIVILEGES);
    HANDLE full = openToken();
    HANDLE closed = openToken();
    // Closed before the table is used, so its value is that of a handle no longer in force.
    ASSERT_TRUE(CloseHandle(closed));
    struct Case {
        const char* what;
        HANDLE token;
        PTOKEN_PRIVILEGES state;
        DWORD size;
        PTOKEN_PRIVILEGES prev;
        PDWORD len;
        DWORD error;
    } cases[] = {
        {"closed handle", closed, &tp, 0, nullptr, nullptr, ERROR_INVALID_HANDLE},
        {"not a token", GetCurrentProcess(), &tp, 0, nullptr, nullptr, ERROR_INVALID_HANDLE},
        {"no adjust right", queryOnly, &tp, 0, nullptr, nullptr, ERROR_ACCESS_DENIED},
        {"previous state without query right", adjustOnly, &tp, sizeof previous, &previous, &length,
         ERROR_ACCESS_DENIED},
        {"no new state", full, nullptr, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"previous state too small", full, &tp, 8, &previous, &length, ERROR_INSUFFICIENT_BUFFER},
    };
    // The last check in each round proves that a refused call did not enable the privilege anyway.
    // The final row matters most: there the change was already planned when the 8-byte buffer
    // proved too short for 16.
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(AdjustTokenPrivileges(c.token, FALSE, c.state, c.size, c.prev, c.len)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_FALSE(platform::privilegeEnabled(SE_SHUTDOWN_NAME)) << c.what;
    }
    // Set by the last row alone; the row without the query right is turned away before any length
    // is stored.
    EXPECT_EQ(length, 16u); // the size the short buffer would have needed
    for (HANDLE h : {queryOnly, adjustOnly, full}) CloseHandle(h);
}

TEST(AdjustTokenPrivileges, PrivilegeNotHeldSucceedsWithNotAllAssigned) {
    TempMachine machine; // an administrator's token: the system account's privileges are not held
    // The call itself succeeds, as adjust expects; only the last error tells that the privilege is
    // not held.
    EXPECT_EQ(adjust(SE_TCB_NAME, SE_PRIVILEGE_ENABLED), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    EXPECT_FALSE(platform::privilegeEnabled(SE_TCB_NAME));

    // Two at once, one held and one not: the held one changes, the call still says not all.
    HANDLE token = openToken();
    // TOKEN_PRIVILEGES has room for one entry, so two need a raw buffer: 4 + 2 * 12 = 28 bytes.
    BYTE buffer[sizeof(DWORD) + 2 * sizeof(LUID_AND_ATTRIBUTES)] = {};
    auto* tp = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer);
    LUID_AND_ATTRIBUTES entries[2] = {};
    LookupPrivilegeValueA(nullptr, SE_DEBUG_NAME, &entries[0].Luid);
    LookupPrivilegeValueA(nullptr, SE_CREATE_TOKEN_NAME, &entries[1].Luid);
    entries[0].Attributes = entries[1].Attributes = SE_PRIVILEGE_ENABLED;
    tp->PrivilegeCount = 2;
    // Entries follow the count directly, at byte 4, which is where the function reads them.
    std::memcpy(buffer + sizeof(DWORD), entries, sizeof entries);
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    EXPECT_TRUE(platform::privilegeEnabled(SE_DEBUG_NAME));
    EXPECT_FALSE(platform::privilegeEnabled(SE_CREATE_TOKEN_NAME));

    // Disabling everything, then removing a privilege for good.
    ASSERT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(platform::enabledPrivileges().empty());
    // The privilege is already disabled, but removal is a change of its own. Once removed it is no
    // longer held, so enabling it on the next line reports not all assigned.
    EXPECT_EQ(adjust(SE_BACKUP_NAME, SE_PRIVILEGE_REMOVED), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(adjust(SE_BACKUP_NAME, SE_PRIVILEGE_ENABLED), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    CloseHandle(token);
}

TEST(AdjustTokenPrivileges, TheSmartLibrarysSequenceIsTrackedWhateverTheTokenHolds) {
    // Of the 24 names, 8 are missing from the administrator's list, among them SeTcbPrivilege and
    // SeAuditPrivilege, which leaves 16. The third setting grants two, and both are in the list.
    struct Case {
        const char* setting;
        std::size_t enabled;
    } cases[] = {{"", 16}, {"security.privileges = all\n", 24},
                 {"security.privileges = SeShutdownPrivilege, SeDebugPrivilege\n", 2}};
    for (const Case& c : cases) {
        // A new machine in each round brings a rebuilt token and an empty request list, so the
        // counts do not add up across cases.
        TempMachine machine(c.setting);
        for (const char* name : kSmartPrivileges) adjust(name, SE_PRIVILEGE_ENABLED);
        auto requests = platform::privilegeRequests();
        // Requests for privileges that are not held are kept as well, in calling order, with
        // assigned false.
        ASSERT_EQ(requests.size(), 24u) << c.setting;
        std::size_t assigned = 0;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].name, kSmartPrivileges[i]);
            EXPECT_EQ(requests[i].attributes, SE_PRIVILEGE_ENABLED);
            assigned += requests[i].assigned;
            // A privilege ends up enabled exactly when its request was assigned.
            // SeChangeNotifyPrivilege was enabled from the start, and its request still counts as
            // assigned.
            EXPECT_EQ(platform::privilegeEnabled(kSmartPrivileges[i]), requests[i].assigned);
        }
        EXPECT_EQ(assigned, c.enabled) << c.setting;
    }
}

TEST(AdjustTokenPrivileges, EachMachineStartsWithAFreshToken) {
    {
        TempMachine machine;
        adjust(SE_SHUTDOWN_NAME, SE_PRIVILEGE_ENABLED);
        EXPECT_TRUE(platform::privilegeEnabled(SE_SHUTDOWN_NAME));
        platform::resetPrivileges();
        EXPECT_FALSE(platform::privilegeEnabled(SE_SHUTDOWN_NAME));
        // Enabled again on purpose, so that the next machine's token has a leftover state to be
        // free of.
        adjust(SE_SHUTDOWN_NAME, SE_PRIVILEGE_ENABLED);
    }
    TempMachine next;
    // The first query after the move sees another machine directory and rebuilds the token.
    EXPECT_FALSE(platform::privilegeEnabled(SE_SHUTDOWN_NAME));
    EXPECT_TRUE(platform::privilegeRequests().empty());
}

TEST(Security, The95FamilyHasNoTokens) {
    TempMachine machine("os.platform = 1\nos.major = 4\nos.minor = 10\n");
    HANDLE token = nullptr;
    LUID luid{};
    TOKEN_PRIVILEGES tp{};
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    // The token is still null here, yet the error is not ERROR_INVALID_HANDLE: the family is
    // checked before any argument.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

} // namespace
