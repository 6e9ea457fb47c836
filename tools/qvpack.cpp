// qvpack: makes the game's data files, qorvan.spr and qorvan.scn, from the
// PNG files of an art folder.
#include <cstdio>
#include <string>

#include "datafile.h"

// Exits with 2 on wrong usage, 1 when reading or writing fails and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: qvpack ART_DIR OUT_DIR\n"
                 "  reads ART_DIR/sprites/*.png and ART_DIR/screens/*.png,\n"
                 "  writes OUT_DIR/qorvan.spr and OUT_DIR/qorvan.scn\n");
    return 2;
  }
  const std::string art = argv[1], out = argv[2];
  qvtools::SpriteSet sprites;
  qvtools::ScreenSet screens;
  std::vector<std::string> warnings;
  std::string error;
  // The && order matters: nothing is encoded until readart has filled both sets. If the second
  // write fails, the first file has already been written.
  const bool ok = qvtools::readart(art, sprites, screens, warnings, error) &&
                  qvtools::writefile(out + "/qorvan.spr", qvtools::encodesprites(sprites), error) &&
                  qvtools::writefile(out + "/qorvan.scn", qvtools::encodescreens(screens), error);
  // Printed before the error check, so warnings show even on failure; they do not change the exit
  // code.
  for (const std::string& w : warnings) std::fprintf(stderr, "qvpack: warning: %s\n", w.c_str());
  if (!ok) {
    std::fprintf(stderr, "qvpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
