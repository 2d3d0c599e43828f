// The monitoring driver's control codes by the names of its operations, as the board's driver
// spells them; the codes themselves are the driver's published interface.
#pragma once

#include <protocols/hwsentry.h>

namespace board {
namespace op = ::hwsentry;
} // namespace board
