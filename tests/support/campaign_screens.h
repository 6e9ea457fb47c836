// The screens of text a campaign shows between waves and when it is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/gfx.h"

namespace qvtest {

struct Line {
  int column, row;
  std::string text;
};
using Page = std::vector<Line>;

// The screen a page of text makes on a fresh screen (run on the PC).
inline std::vector<std::uint8_t> render(const Page& page) {
  qv::initvga();
  for (const Line& l : page)
    qv::putsxy(static_cast<std::int16_t>(l.column), static_cast<std::int16_t>(l.row),
               l.text.c_str());
  return {qv::screen, qv::screen + 64000};
}

// The screen between waves won: the wave, score and kills lines at columns
// wc, sc and kc.
inline Page between(const char* wave, const char* score, const char* killed, int wc, int sc,
                    int kc) {
  return {{12, 8, "Good job"},
          {wc, 9, wave},
          {sc, 10, score},
          {kc, 11, killed},
          {11, 13, "Press fire"}};
}

// The end screen of a lost campaign, its three lines placed as between's.
inline Page ending(const char* wave, const char* score, const char* killed, int wc, int sc,
                   int kc) {
  return {{10, 8, "You're toast!"},
          {wc, 9, wave},
          {sc, 10, score},
          {kc, 11, killed},
          {8, 12, "Press fire, loser"}};
}

}  // namespace qvtest
