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

} // namespace platform
