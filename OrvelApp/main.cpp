#include <cstdio>

// Until the main window exists the executable only reports its version.
int main() {
  std::printf("DizuvAD %s\n", DIZUVAD_VERSION);
  return 0;
}
