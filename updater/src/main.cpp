#include <cstdio>

int main() {
  std::fputs("orvane-updater: no commands yet\n", stderr);
  return 1;
}
