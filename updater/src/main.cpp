#include "command_line.h"

int main(int argc, char** argv) { return orvane_updater::main(argc, argv); }
