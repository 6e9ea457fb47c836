/*
 * Buffers what a run writes to a file, and checks beforehand that a run's outputs do not collide
 * with its inputs or with each other. An OutputFile is opened, written to and then committed; its
 * bytes gather in buffer_ and pass to the store's writer in large pieces. outputs_clear() compares
 * names and opens nothing, so it has to run before the outputs are put in place.
 */
#include "core/outputs.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace host {

bool OutputFile::open(const std::string& path, std::string& error) {
  // Bytes left from an earlier file must not run into this one.
  buffer_.clear();
  return writer_.open(path, store::Writer::Mode::replace, error);
}

void OutputFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  // 256 KiB, so that many small writes reach the writer as one.
  if (buffer_.size() >= (256u << 10)) flush();
}

void OutputFile::write_at(std::uint64_t offset, std::string_view bytes) {
  // The bytes to overwrite may still be in the buffer, so they must reach the writer first.
  flush();
  writer_.write_at(offset, bytes);  // a failed write fails the commit
}

bool OutputFile::commit(std::string& error) {
  flush();
  return writer_.commit(error);
}

void OutputFile::flush() {
  if (!buffer_.empty()) writer_.write(buffer_);
  buffer_.clear();
}

const char* const kGameFiles[3] = {"qorvan.spr", "qorvan.scn", "qorvan.hi"};

namespace {

namespace fs = std::filesystem;

// The same file: one that exists under both names (through links too), or
// one name for a file not yet there.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  // This fails when the files do not exist yet; the names are then compared in absolute,
  // normalized form, so ./run.wav and run.wav match.
  if (fs::equivalent(a, b, ec) && !ec) return true;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return !ec && pa == pb;
}

}  // namespace

bool outputs_clear(const Options& o, const std::vector<std::string>& also_read,
                   std::string& error) {
  std::vector<std::pair<std::string, std::string>> reads, writes;  // option, file
  if (!o.script.empty()) reads.emplace_back("--script", o.script);
  if (!o.replay.empty()) reads.emplace_back("--replay", o.replay);
  // These are relative names, so the check holds for the folder that is current when it runs.
  for (const char* f : kGameFiles) reads.emplace_back("the game", f);
  for (const std::string& f : also_read) reads.emplace_back("the desktop", f);
  if (!o.record.empty()) writes.emplace_back("--record", o.record);
  if (!o.wav.empty()) writes.emplace_back("--wav", o.wav);
  if (!o.opl_log.empty()) writes.emplace_back("--opl-log", o.opl_log);
  for (const auto& shot : o.shots) writes.emplace_back("--shot", shot.second);
  // Each output is held against the inputs and then against the outputs listed before it, which
  // covers each pair once. The first clash found is the one reported.
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const auto& [option, file] = writes[i];
    for (const auto& [reader, input] : reads) {
      if (!same_file(file, input)) continue;
      error = option + " " + file + ": that is the file " + reader + " reads (" + input +
              "); it is left as it is";
      return false;
    }
    // Shots may share a name (the later one stands); different options not.
    for (std::size_t j = 0; j < i; ++j) {
      if (writes[j].first == option || !same_file(file, writes[j].second)) continue;
      error = option + " " + file + ": " + writes[j].first + " writes that file too";
      return false;
    }
  }
  return true;
}

}  // namespace host
