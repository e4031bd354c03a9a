#pragma once

#include "app/ui/texture.hpp"

namespace qf {

// Textures in the window's OpenGL context (which must be current), linearly filtered.
class GlTextureFactory : public TextureFactory {
 public:
  ImTextureID create(const RgbaImage& image) override;
  void destroy(ImTextureID id) noexcept override;
};

}  // namespace qf
