// The simulator is the board library's model driven by scenarios and a command line; its code
// names the board's types as its own.
#pragma once

namespace board {}
namespace hwsim {
using namespace board;
}
