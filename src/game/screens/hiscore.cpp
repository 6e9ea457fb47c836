// The high-score table: ten names and scores, kept in qorvan.hi as ten
// 12-byte records (10-byte name field, score low byte, score high byte).
#include "screens/hiscore.h"

#include <cstring>

#include "assets/file.h"
#include "dos.h"
#include "gfx/font.h"
#include "gfx/gfx.h"

namespace qv {
namespace {

constexpr const char* hifile = "qorvan.hi";
constexpr int entries = 10;
constexpr int namelen = 10;
constexpr int reclen = 12;
constexpr int filelen = entries * reclen;

using Names = char[entries][namelen];
using Scores = std::uint16_t[entries];

}  // namespace

constexpr char defnames[entries][namelen] = {
    "Harpooner", "Skywatch", "Zebstop", "Aeronaut", "Pinprick",
    "Ballast",   "Gondola",  "Updraft", "Drifter",  "Windsock",
};

namespace {

// The table from a file's first `got` bytes. Records the file does not hold
// in full come from the default table.
void parsetable(const std::uint8_t* bytes, std::size_t got, Names& names, Scores& scores) {
  for (int k = 0; k < entries; ++k) {
    const std::uint8_t* rec = bytes + k * reclen;
    if (static_cast<std::size_t>((k + 1) * reclen) <= got) {
      std::memcpy(names[k], rec, namelen);
      if (!std::memchr(names[k], 0, namelen)) names[k][namelen - 1] = 0;  // cut after 9
      scores[k] = static_cast<std::uint16_t>(rec[10] | rec[11] << 8);
    } else {
      std::memset(names[k], 0, namelen);
      std::strcpy(names[k], defnames[k]);
      scores[k] = static_cast<std::uint16_t>(1000 - 100 * k);
    }
  }
}

// Reads the table from hifile; the default table when it does not open.
void loadtable(Names& names, Scores& scores) {
  std::uint8_t bytes[filelen];
  std::size_t got = 0;
  File f(hifile);
  if (f) got = f.readsome(bytes, sizeof bytes);
  parsetable(bytes, got, names, scores);
}

// Copies a name up to and including its zero byte, within the field.
void copyname(char* to, const char* from) {
  for (int i = 0; i < namelen; ++i) {
    to[i] = from[i];
    if (!from[i]) break;
  }
}

void packtable(const Names& names, const Scores& scores, std::uint8_t* bytes) {
  for (int k = 0; k < entries; ++k) {
    std::uint8_t* rec = bytes + k * reclen;
    std::memset(rec, 0, namelen);  // nothing after the name's zero byte
    copyname(reinterpret_cast<char*>(rec), names[k]);
    rec[10] = static_cast<std::uint8_t>(scores[k] & 0xFF);
    rec[11] = static_cast<std::uint8_t>(scores[k] >> 8);
  }
}

void drawtable(const Names& names, const Scores& scores) {
  putsxy(11, 3, "High Scores");
  for (int k = 0; k < entries; ++k) {
    char text[8];
    dos::snprintf(text, sizeof text, "%5u", static_cast<unsigned>(scores[k]));
    putsxy(5, static_cast<std::int16_t>(k + 5), names[k]);
    putsxy(22, static_cast<std::int16_t>(k + 5), text);
  }
}

// Exchange sort into descending order; equal scores are never exchanged.
void sorttable(Names& names, Scores& scores) {
  char spare[namelen] = {};
  for (int i = 0; i < entries - 1; ++i) {
    for (int j = i + 1; j < entries; ++j) {
      if (scores[j] > scores[i]) {
        copyname(spare, names[j]);
        copyname(names[j], names[i]);
        copyname(names[i], spare);
        std::uint16_t s = scores[i];
        scores[i] = scores[j];
        scores[j] = s;
      }
    }
  }
}

// Writes the table to hifile. When another copy of the program saved the
// file since `seen` was read from it, that table is kept, with the name
// typed here (`typed`, null when none) and `score` added to it as this
// screen added them to its own.
void savetable(const Names& names, const Scores& scores, const Names& seen,
               const Scores& seenscores, const char* typed, std::uint16_t score) {
  dos::savefile(hifile, filelen, [&](std::uint8_t* bytes, std::size_t got) {
    Names now;
    Scores nowscores;
    parsetable(bytes, got, now, nowscores);
    if (std::memcmp(now, seen, sizeof now) == 0 &&
        std::memcmp(nowscores, seenscores, sizeof nowscores) == 0) {
      packtable(names, scores, bytes);
      return;
    }
    if (typed && score >= nowscores[entries - 1]) {
      std::memcpy(now[entries - 1], typed, namelen);
      nowscores[entries - 1] = score;
      sorttable(now, nowscores);
    }
    packtable(now, nowscores, bytes);
  });
}

// The name field as drawn: n + 10 cells in a buffer of 20.
constexpr char cursorfield[] = "%s_         ";
constexpr char fullfield[] = "%s          ";
static_assert(sizeof cursorfield == 13 && sizeof fullfield == 13);

// One console key read: an extended key's second code stays pending.
void waitkey() {
  dos::getch();
}

}  // namespace

void getname(char* field) {
  std::memset(field, 0, namelen);
  int n = 0;
  for (;;) {
    // The cursor shows while there is room; the blanks cover what a longer
    // name left.
    char text[20];
    dos::snprintf(text, sizeof text, n < namelen - 1 ? cursorfield : fullfield, field);
    putcsxy(11, 18, text);
    const auto c = static_cast<std::uint8_t>(dos::getch());
    if (c == 8 && n > 0) field[--n] = 0;
    if (c >= 32 && c <= 127 && n < namelen - 1) field[n++] = static_cast<char>(c);
    if (c == 0) dos::getch();
    if (c == 13) return;
  }
}

void hiscore(std::uint16_t score) {
  Names names;
  Scores scores;
  loadtable(names, scores);
  Names seen;
  Scores seenscores;
  std::memcpy(seen, names, sizeof seen);
  std::memcpy(seenscores, scores, sizeof seenscores);
  initvga();
  drawtable(names, scores);
  if (score < scores[entries - 1]) {
    putsxy(10, 17, "Press a key");
    waitkey();
    savetable(names, scores, seen, seenscores, nullptr, score);
  } else {
    putsxy(10, 16, "New score!!!");
    putsxy(5, 17, "Enter 9 character name");
    getname(names[entries - 1]);
    scores[entries - 1] = score;
    char typed[namelen];
    std::memcpy(typed, names[entries - 1], namelen);
    sorttable(names, scores);
    // Saved as soon as the name is in, so that a run ended on the last
    // prompt keeps it.
    savetable(names, scores, seen, seenscores, typed, score);
    initvga();
    drawtable(names, scores);
    putsxy(10, 17, "Press a key");
    waitkey();
  }
}

}  // namespace qv
