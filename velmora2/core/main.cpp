// Entry point of velmora2.
#include "core/main_start.h"

int main(int argc, char** argv) { return VelmoraMain(argc, argv); }
