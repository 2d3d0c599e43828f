// Enabling the privileges that the disk requests may need in the process token.
#pragma once

namespace diskhealth {

// Enables each privilege of the list by itself; failures are ignored, since the open that follows
// shows whether access was granted.
void EnablePrivileges();

} // namespace diskhealth
