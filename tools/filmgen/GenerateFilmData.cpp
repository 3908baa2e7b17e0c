// emulsa_filmdata_generator <directory>: writes grain_curves.bin,
// print_looks.bin and FilmWeavePattern.cpp into the directory.
#include <cstdio>
#include <exception>

#include "FilmDataFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  try {
    filmgen::writeFilmData(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
