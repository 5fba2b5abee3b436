// is_within: a path inside a folder, name by name as written.

#include "core/base/paths.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

// One question and its answer: whether `path` lies in `folder`.
struct WithinCase {
  const char* path;
  const char* folder;
  bool within;
};

class IsWithin : public ::testing::TestWithParam<WithinCase> {};

// WithinCase has no PrintTo, so the message names the two paths when a case fails.
TEST_P(IsWithin, ComparesWholeNames) {
  EXPECT_EQ(is_within(GetParam().path, GetParam().folder), GetParam().within)
      << GetParam().path << " in " << GetParam().folder;
}

// A folder lies within itself, and a trailing slash on it changes nothing. "/media/ana/CARD_2"
// begins with the text "/media/ana/CARD", so comparing characters instead of names would accept
// it.
INSTANTIATE_TEST_SUITE_P(Cases, IsWithin,
                         ::testing::Values(WithinCase{"/media/ana/CARD/DCIM/IMG_1.CR3", "/media/ana/CARD", true},
                                           WithinCase{"/media/ana/CARD", "/media/ana/CARD", true},
                                           WithinCase{"/media/ana/CARD/DCIM", "/media/ana/CARD/", true},
                                           WithinCase{"/media/ana/CARD_2/DCIM", "/media/ana/CARD", false},
                                           WithinCase{"/media/ana", "/media/ana/CARD", false},
                                           WithinCase{"/Volumes/EOS/DCIM", "/media/ana/EOS", false}));

}  // namespace
}  // namespace quenlix
