// The DOS runtime's file services: handles onto whole files that the host
// reads, and the whole-file rewrite of a program's saved state. The bytes
// come and go through the host's door; they cost no machine time.
#include <algorithm>
#include <cstring>
#include <string>

#include "dos.h"
#include "machine.h"

namespace emu {

int DosKernel::open(const char* name) {
  auto slot = std::find_if(files_.begin(), files_.end(), [](const OpenFile& f) { return !f.open; });
  if (slot == files_.end()) return -1;  // all handles in use
  std::string bytes;
  if (!host_.read_file(name, kFileCap, bytes)) return -1;
  *slot = {true, std::move(bytes), 0};
  return static_cast<int>(slot - files_.begin()) + kFirstHandle;
}

DosKernel::OpenFile* DosKernel::file(int handle) {
  const int i = handle - kFirstHandle;
  if (i < 0 || i >= static_cast<int>(files_.size()) || !files_[static_cast<std::size_t>(i)].open)
    return nullptr;
  return &files_[static_cast<std::size_t>(i)];
}

int DosKernel::read(int handle, void* to, unsigned n) {
  OpenFile* f = file(handle);
  if (!f) return -1;
  const std::size_t left = f->bytes.size() - f->at;
  const std::size_t got = std::min<std::size_t>(n, left);
  std::memcpy(to, f->bytes.data() + f->at, got);
  f->at += got;
  return static_cast<int>(got);
}

int DosKernel::close(int handle) {
  OpenFile* f = file(handle);
  if (!f) return -1;
  *f = {};
  return 0;
}

bool DosKernel::savefile(const char* name, std::size_t n,
                         const std::function<void(std::uint8_t* bytes, std::size_t got)>& fill) {
  return host_.replace_file(name, [&](std::string& bytes) {
    const std::size_t got = std::min(bytes.size(), n);
    bytes.resize(n, 0);  // what the file did not hold reads as zeros
    fill(reinterpret_cast<std::uint8_t*>(bytes.data()), got);
  });
}

}  // namespace emu

namespace dos {

int open(const char* name) {
  return emu::Machine::current().dos().open(name);
}
int read(int handle, void* to, unsigned n) {
  return emu::Machine::current().dos().read(handle, to, n);
}
int close(int handle) {
  return emu::Machine::current().dos().close(handle);
}

bool savefile(const char* name, std::size_t n,
              const std::function<void(std::uint8_t* bytes, std::size_t got)>& fill) {
  return emu::Machine::current().dos().savefile(name, n, fill);
}

}  // namespace dos
