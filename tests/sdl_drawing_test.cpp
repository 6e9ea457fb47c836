// How the desktop draws its window: the choice between the CPU and a GPU.
#include <gtest/gtest.h>

#include "host/options.h"
#include "host/sdl/sdl_view.h"

namespace {

using host::Drawing;

TEST(SdlDrawing, ChoiceFollowsOptionHintAndDevice) {
  const struct {
    const char* option;
    const char* hint;
    bool device;
    Drawing want;
  } cases[] = {
      {"auto", nullptr, false, Drawing::cpu},       // no GPU: GL would be llvmpipe
      {"auto", nullptr, true, Drawing::gpu_probe},  // a GPU, unless GL turns out soft
      {"auto", "", false, Drawing::cpu},            // an empty hint is no hint
      {"auto", "software", true, Drawing::cpu},     // SDL's hint is the user's word
      {"auto", "opengl", false, Drawing::gpu},     {"auto", "opengles2", true, Drawing::gpu},
      {"software", nullptr, true, Drawing::cpu},  // the option beats the hint
      {"software", "opengl", true, Drawing::cpu},  {"gpu", nullptr, false, Drawing::gpu},
      {"gpu", "software", false, Drawing::gpu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::choose_drawing(c.option, c.hint, c.device), c.want)
        << c.option << " " << (c.hint ? c.hint : "(unset)") << " " << c.device;
  }
}

TEST(SdlDrawing, SoftwareRasterisersAreKnownByName) {
  for (const char* soft :
       {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa DRI swrast", "Software Rasterizer"}) {
    EXPECT_TRUE(host::software_gl(soft)) << soft;
  }
  for (const char* gpu :
       {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)",
        "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce GTX 1060/PCIe/SSE2", "virgl"}) {
    EXPECT_FALSE(host::software_gl(gpu)) << gpu;
  }
}

TEST(SdlDrawing, RendererOption) {
  auto parse = [](std::vector<const char*> args, std::string& error) {
    args.insert(args.begin(), "quorvane");
    return host::parse_options(static_cast<int>(args.size()), const_cast<char**>(args.data()),
                               error);
  };
  std::string error;
  EXPECT_EQ(parse({}, error)->renderer, "auto");
  for (const char* r : {"auto", "software", "gpu"})
    EXPECT_EQ(parse({"--renderer", r}, error)->renderer, r);
  EXPECT_FALSE(parse({"--renderer", "vulkan"}, error));
  EXPECT_NE(error.find("auto, software or gpu"), std::string::npos) << error;
  EXPECT_FALSE(parse({"--renderer"}, error));
}

}  // namespace
