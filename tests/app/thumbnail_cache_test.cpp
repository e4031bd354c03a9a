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

Texture texture(CountingFactory& f, int width = 1, int height = 1) {
  return Texture(&f, f.create({width, height, {}}), width, height);
}

TEST(ThumbnailCache, FailureEntriesStayAndTexturesAreFound) {
  CountingFactory f;
  ThumbnailCache cache;
  EXPECT_EQ(cache.find("/a.jpg"), std::nullopt);
  cache.store("/a.jpg", texture(f), {176, 99});
  cache.store("/broken.jpg", std::nullopt, {176, 99});
  auto a = cache.find("/a.jpg");
  ASSERT_TRUE(a && a->texture);
  EXPECT_EQ(a->texture->width(), 1);
  EXPECT_EQ(a->box, (ImageSize{176, 99}));
  auto broken = cache.find("/broken.jpg");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->texture, nullptr);
  // Paths compare as paths: a doubled separator is the same file.
  EXPECT_TRUE(cache.find("//a.jpg"));
  cache.clear();
  EXPECT_EQ(cache.find("/broken.jpg"), std::nullopt);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_TRUE(f.live.empty());
}

TEST(ThumbnailCache, HoldsTheBudgetOfBytesReleasingTheLeastRecentlyShown) {
  CountingFactory f;
  // Room for three 10 x 10 textures (400 bytes each) and no more.
  ThumbnailCache cache(1200);
  for (int i = 0; i < 3; ++i) cache.store("/" + std::to_string(i), texture(f, 10, 10));
  cache.store("/bad", std::nullopt);
  EXPECT_EQ(cache.bytes(), 1200u);
  ASSERT_TRUE(cache.find("/0"));  // 0 is now the most recently shown, 1 the least
  cache.store("/3", texture(f, 10, 10));
  EXPECT_EQ(cache.find("/1"), std::nullopt);
  for (const char* kept : {"/0", "/2", "/3"}) EXPECT_TRUE(cache.find(kept)) << kept;
  EXPECT_EQ(f.live.size(), 3u);
  // One large texture pushes out as many small ones as it needs, those shown longest ago.
  cache.store("/big", texture(f, 20, 10));
  EXPECT_EQ(cache.bytes(), 1200u);
  EXPECT_EQ(cache.find("/2"), std::nullopt);
  EXPECT_EQ(cache.find("/0"), std::nullopt);
  EXPECT_TRUE(cache.find("/3"));
  // Failure entries cost nothing against the budget and are never released.
  ASSERT_TRUE(cache.find("/bad"));
  EXPECT_EQ(cache.find("/bad")->texture, nullptr);
  // Replacing an entry releases its old texture and its bytes.
  cache.store("/big", std::nullopt);
  EXPECT_EQ(cache.bytes(), 400u);
  EXPECT_EQ(f.live.size(), 1u);
  EXPECT_EQ(cache.texture_count(), 1u);
}

TEST(ThumbnailCache, KeepsTheTextureJustStoredEvenOverTheBudget) {
  CountingFactory f;
  ThumbnailCache cache(100);
  cache.store("/a", texture(f, 5, 5));
  cache.store("/huge", texture(f, 20, 20));
  EXPECT_EQ(cache.find("/a"), std::nullopt);
  ASSERT_TRUE(cache.find("/huge") && cache.find("/huge")->texture);
  EXPECT_EQ(cache.bytes(), 1600u);
  EXPECT_EQ(f.live.size(), 1u);
}

}  // namespace
}  // namespace qf
