#include <cstdio>

int main() {
  std::fputs("orvane: no commands yet\n", stderr);
  return 1;
}
