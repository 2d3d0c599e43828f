// The entry of a framework program: the application object defined by the program does the rest.
#include "framework/app.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>

// A program of the Windows subsystem (no console window) starts here; the runtime has split its
// command line already.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return AfxWinMain(__argc, __argv);
}
#else
int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
#endif
