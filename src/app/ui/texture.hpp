#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qf {

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// 8-bit RGBA pixels with straight alpha, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Makes and frees GPU textures; the window uses OpenGL, the headless test harness a fake.
class TextureFactory {
 public:
  virtual ~TextureFactory() = default;
  // Null when the texture cannot be made.
  virtual ImTextureID create(const RgbaImage& image) = 0;
  virtual void destroy(ImTextureID id) noexcept = 0;
};

// Move-only owner of one texture.
class Texture {
 public:
  Texture() = default;
  Texture(TextureFactory* factory, ImTextureID id, int width, int height) noexcept
      : factory_(factory), id_(id), width_(width), height_(height) {}
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  Texture(Texture&& o) noexcept
      : factory_(std::exchange(o.factory_, nullptr)), id_(o.id_), width_(o.width_), height_(o.height_) {}
  Texture& operator=(Texture&& o) noexcept {
    if (this != &o) {
      reset();
      factory_ = std::exchange(o.factory_, nullptr);
      id_ = o.id_;
      width_ = o.width_;
      height_ = o.height_;
    }
    return *this;
  }
  ~Texture() { reset(); }

  [[nodiscard]] ImTextureID id() const noexcept { return id_; }
  [[nodiscard]] int width() const noexcept { return width_; }
  [[nodiscard]] int height() const noexcept { return height_; }
  [[nodiscard]] std::size_t bytes() const noexcept {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
  }

 private:
  void reset() noexcept {
    if (factory_ != nullptr) factory_->destroy(id_);
    factory_ = nullptr;
  }
  TextureFactory* factory_ = nullptr;
  ImTextureID id_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace qf
