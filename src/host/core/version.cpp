#include "core/version.h"

#include <adplug/adplug.h>

namespace host {

std::string version_text(const std::string& more) {
  return std::string("quorvane ") + QV_VERSION + "\nlibadplug " + CAdPlug::get_version() + "\n" +
         more;
}

}  // namespace host
