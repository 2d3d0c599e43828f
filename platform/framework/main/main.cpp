// The entry of a framework program: the application object defined by the program does the rest.
#include "framework/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
