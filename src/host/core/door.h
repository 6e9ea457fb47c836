// The host's door for the PC: the DOS layer's files through the store, and
// the PC's diagnostics through report. Every host is a DoorHost.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host.h"

namespace host {

// The files the program reads and saves: the store's, in the current
// folder, except those kept in memory.
class Door {
 public:
  // From now on `name` is read from memory and saved to memory only,
  // starting as `start` (nullopt: no such file). A replay's table.
  void keep_in_memory(const std::string& name, std::optional<std::string> start);

  // emu::Host::read_file and replace_file; failures said through report.
  bool read(std::string_view name, std::size_t cap, std::string& bytes);
  bool replace(std::string_view name, const std::function<void(std::string& bytes)>& fill);

  // Called after each save that reached the store, with the bytes saved.
  std::function<void(const std::string& name, const std::string& bytes)> saved;

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> memory_;
};

class DoorHost : public emu::Host {
 public:
  Door& door() { return door_; }

  bool read_file(std::string_view name, std::size_t cap, std::string& bytes) override {
    return door_.read(name, cap, bytes);
  }
  bool replace_file(std::string_view name,
                    const std::function<void(std::string& bytes)>& fill) override {
    return door_.replace(name, fill);
  }
  void diagnostic(std::string_view line) override;

 private:
  Door door_;
};

}  // namespace host
