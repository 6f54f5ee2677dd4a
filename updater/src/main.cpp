#include <cstdio>
#include <new>

#include "command_line.h"

int main(int argc, char** argv) {
  try {
    return orvane_updater::main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("orvane-updater: out of memory\n", stderr);
    return 1;
  }
}
