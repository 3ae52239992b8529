#pragma once
// A face's own colour and material, as the view shows it.
#include <cstdint>

namespace zavek::host {

struct FaceAppearanceData {
    std::int32_t color = 0; // 0xBBGGRR
    double ambient = 0.5, diffuse = 0.6, specularity = 0.8, shininess = 0.8, transparency = 0, emission = 0.5;
};

// All values finite and in 0..1 (the colour any 24-bit value).
bool IsValidFaceAppearance(const FaceAppearanceData& appearance);

} // namespace zavek::host
