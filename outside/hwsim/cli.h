// The hwsim program: the daemon (`serve`) and the commands people drive it with.
#pragma once

#include "hwsim.h"

namespace hwsim {

int runCli(int argc, char** argv);

} // namespace hwsim
