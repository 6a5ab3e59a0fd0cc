// The keyboard extension's entry point.
#include <cstdio>

int main() {
  std::puts("orvale-keyboard: the keyboard's typing surface is not built yet.");
  return 0;
}
