// The host's copy of a record written to the machine's store.
#pragma once

#include "platform/eventlog.h"

namespace platform {

// To the journal where journald listens, else one syslog line.
void copyToHost(const EventRecord& record, const std::string& identifier);

} // namespace platform
