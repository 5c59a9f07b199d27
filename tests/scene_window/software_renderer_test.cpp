/*
 * Checks scene::IsSoftwareRenderer against renderer strings. The table shows that a "Mesa",
 * "Intel(R)" or "LLVM" in the name decides nothing alone.
 */
#include <gtest/gtest.h>

#include "scene_window/software_renderer.h"

namespace {

TEST(SoftwareRendererTest, NamesOfCpuRasterisersAreKnownAndHardwareIsNot) {
    const struct {
        const char* name;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI Intel(R) Software Rasterizer", true},
        {"Software Rasterizer", true},
        {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", true},
        {"SwiftShader Device (Subzero)", true},
        {"GDI Generic", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3070/PCIe/SSE2", false},
        {"AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"", false},
    };
    // Streaming the name into each failure shows which string was misjudged.
    for (const auto& c : cases)
        EXPECT_EQ(scene::IsSoftwareRenderer(c.name), c.software) << c.name;
}

}  // namespace
