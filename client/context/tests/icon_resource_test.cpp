// The Windows programs' application icon, the source of the default window
// icon there: the client's own picture at every size that it holds.
#include <gtest/gtest.h>

#include "client/context/window_icon.h"
#include "trellis/platform.h"
#include "trellis/win32/window.h"

namespace norva::context {
namespace {

TEST(IconResource, HoldsEachEmbeddedImageAtItsSize) {
  for (const IconImage& embedded : window_icon_images()) {
    SCOPED_TRACE(embedded.size);
    const auto from_resource = trellis::win32::load_icon_image(trellis::win32::kAppIconResource,
                                                               {embedded.size, embedded.size});
    ASSERT_TRUE(from_resource) << from_resource.error();
    const auto decoded = trellis::decode_image(embedded.encoded, embedded.size, embedded.size);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(from_resource->width, decoded->width);
    EXPECT_TRUE(from_resource->rgba == decoded->rgba);
  }
}

}  // namespace
}  // namespace norva::context
