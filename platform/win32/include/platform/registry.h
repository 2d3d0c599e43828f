// The registry database behind the Reg*A functions: what the platform offers beyond them.
#pragma once

#include "platform/api.h"
#include "win32/base.h"

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// The database file of the machine in force.
PLATFORM_API std::filesystem::path registryDatabasePath();
// Runs SQLite's integrity check on the machine's registry database in a connection of its own;
// "ok" when the file is sound, else the problems found (or why the file could not be opened).
PLATFORM_API std::string registryIntegrityCheck();
// Drops this process's connection to the database; open key handles keep theirs until closed.
// The next registry call opens the database again.
PLATFORM_API void releaseRegistry();
// Runs `work` as one transaction of the machine's registry: the changes its Reg*A calls make all
// take effect when it returns ERROR_SUCCESS, and none of them otherwise (also when it throws).
// Other threads of the process wait meanwhile; other processes wait for the database as for any write.
PLATFORM_API LONG registryTransaction(const std::function<LONG()>& work);

// Gathers every registry change this thread makes while the scope lives into one transaction of
// the machine's store, as a transacted key of the platform does for the code that writes through
// it: the transaction begins with the first change and takes effect whole when the outermost scope
// ends (none of it when the scope ends by an exception, or when the commit fails). A change that
// fails is undone alone, as without the scope. Until the first change nothing is held; from it on,
// other threads of the process wait for the scope's end, and other processes as for any write.
// The framework's property sheet handles each of its messages in one, so a sheet's OK writes its
// pages whole.
// For tests: `hook` runs as each change of the store by this process begins (a key made or deleted,
// a value set or deleted), so that a test can stop a process at a change of its choice.
PLATFORM_API void setRegistryChangeHook(void (*hook)());

class PLATFORM_API RegistryChangeScope {
public:
    RegistryChangeScope();
    ~RegistryChangeScope();
    RegistryChangeScope(const RegistryChangeScope&) = delete;
    RegistryChangeScope& operator=(const RegistryChangeScope&) = delete;
};

} // namespace platform
