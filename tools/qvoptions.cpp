// qvoptions: writes the host options, from their one table, into the manual
// page and the README of the source folder given (the current one if none).
#include <cstdio>
#include <optional>
#include <string>

#include "core/options_doc.h"
#include "core/store.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: qvoptions [source folder]\n");
    return 2;
  }
  const std::string root = argc > 1 ? argv[1] : ".";
  for (const host::OptionsDoc& doc : host::options_docs()) {
    const std::string path = root + "/" + doc.file;
    std::string text, made, error;
    if (host::store::read_file(path, text, error) != host::store::Read::ok ||
        !host::with_options(text, doc, made, error) ||
        (made != text &&
         !host::store::replace_file(
             path, [&made](const std::optional<std::string>&) { return made; }, error))) {
      std::fprintf(stderr, "qvoptions: %s\n", error.c_str());
      return 1;
    }
    if (made != text) std::printf("qvoptions: wrote %s\n", path.c_str());
  }
  return 0;
}
