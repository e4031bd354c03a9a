/*
 * Uploads RGBA images as OpenGL textures and passes each texture's name around as an ImTextureID,
 * with null for failure; both methods need a current GL context.
 */
#include "app/ui/gl_texture_factory.hpp"

#include <GL/gl.h>

#include <cstdint>

namespace qf {

ImTextureID GlTextureFactory::create(const RgbaImage& image) {
  // Widening first keeps the product out of int; a 2x3 image needs 24 bytes, which glTexImage2D
  // reads unchecked.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return nullptr;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, id);
  // The default filter expects mipmaps; with only level 0 uploaded, the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  const bool failed = glGetError() != GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (failed) {
    glDeleteTextures(1, &id);
    return nullptr;
  }
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

void GlTextureFactory::destroy(ImTextureID texture) noexcept {
  // The handle is the name itself, not an address; null becomes 0 and is ignored.
  const auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
  if (id != 0) glDeleteTextures(1, &id);
}

}  // namespace qf
