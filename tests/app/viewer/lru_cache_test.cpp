// The recently-used map behind the viewer's decoded photos and the grid's
// thumbnails.

#include "app/viewer/lru_cache.h"

#include <gtest/gtest.h>

namespace quenlix::test {
namespace {

TEST(LruCacheTest, DropsTheLeastRecentlyUsedWhenFull) {
  LruCache<int> cache(3);
  cache.put("a", 1);
  cache.put("b", 2);
  cache.put("c", 3);
  ASSERT_NE(cache.get("a"), nullptr);  // "a" is now the most recent; "b" the oldest
  cache.put("d", 4);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_TRUE(cache.contains("a"));
  EXPECT_TRUE(cache.contains("c"));
  EXPECT_EQ(*cache.get("d"), 4);
}

TEST(LruCacheTest, StoringAKeyAgainReplacesItsValueAndMakesItTheMostRecent) {
  LruCache<int> cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  cache.put("a", 10);
  cache.put("c", 3);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_EQ(*cache.get("a"), 10);
  EXPECT_EQ(cache.get("missing"), nullptr);
}

}  // namespace
}  // namespace quenlix::test
