#include "app/thumbnail_cache.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qf {
namespace {

class CountingFactory : public TextureFactory {
 public:
  ImTextureID create(const RgbaImage&) override {
    live.insert(++next);
    return reinterpret_cast<ImTextureID>(next);
  }
  void destroy(ImTextureID id) noexcept override { live.erase(reinterpret_cast<std::intptr_t>(id)); }
  std::intptr_t next = 0;
  std::set<std::intptr_t> live;
};

Texture texture(CountingFactory& f) { return Texture(&f, f.create({1, 1, {0, 0, 0, 0}}), 1, 1); }

TEST(ThumbnailCache, FailureEntriesStayAndTexturesAreFound) {
  CountingFactory f;
  ThumbnailCache cache;
  EXPECT_EQ(cache.find("/a.jpg"), std::nullopt);
  cache.store("/a.jpg", texture(f));
  cache.store("/broken.jpg", std::nullopt);
  auto a = cache.find("/a.jpg");
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->width(), 1);
  auto broken = cache.find("/broken.jpg");
  ASSERT_TRUE(broken);
  EXPECT_EQ(*broken, nullptr);
  // Paths compare as paths: a doubled separator is the same file.
  EXPECT_TRUE(cache.find("//a.jpg"));
  cache.clear();
  EXPECT_EQ(cache.find("/broken.jpg"), std::nullopt);
  EXPECT_TRUE(f.live.empty());
}

TEST(ThumbnailCache, ReleasesTheTextureShownLeastRecently) {
  CountingFactory f;
  ThumbnailCache cache(3);
  for (int i = 0; i < 3; ++i) cache.store("/" + std::to_string(i), texture(f));
  cache.store("/bad", std::nullopt);
  ASSERT_TRUE(cache.find("/0"));  // 0 is now the most recently shown, 1 the least
  cache.store("/3", texture(f));
  EXPECT_EQ(cache.find("/1"), std::nullopt);
  EXPECT_TRUE(cache.find("/0"));
  EXPECT_TRUE(cache.find("/2"));
  EXPECT_TRUE(cache.find("/3"));
  EXPECT_EQ(cache.texture_count(), 3u);
  EXPECT_EQ(f.live.size(), 3u);
  // Failure entries are not counted against the bound and are never released.
  for (int i = 4; i < 10; ++i) cache.store("/" + std::to_string(i), texture(f));
  ASSERT_TRUE(cache.find("/bad"));
  EXPECT_EQ(*cache.find("/bad"), nullptr);
  EXPECT_EQ(f.live.size(), 3u);
  // Replacing an entry releases its old texture.
  cache.store("/9", std::nullopt);
  EXPECT_EQ(f.live.size(), 2u);
  EXPECT_EQ(cache.texture_count(), 2u);
}

}  // namespace
}  // namespace qf
