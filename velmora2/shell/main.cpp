// Entry point of velmora2.
#include "shell/main_start.h"

int main(int argc, char** argv) { EndProgramProcess(VelmoraMain(argc, argv)); }
