// The zero-fill of the working array, which runs on the walks' thread team.
#include "src/first_touch.h"

#include <omp.h>

#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"
#include "hwy/aligned_allocator.h"

namespace {

// Counts the bytes of [0, bytes) that are not zero.
uint64_t nonzero_bytes(const double* array, uint64_t bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(array);
  uint64_t count = 0;
  for (uint64_t i = 0; i < bytes; ++i) count += p[i] != 0;
  return count;
}

TEST(FirstTouchTest, EveryByteIsZeroForAnyTeamSize) {
  // Team sizes that divide the blocks, that do not, and more threads than a
  // small array has blocks; sizes of whole units and with a tail.
  const uint64_t unit = 1024 * 1024;
  const struct {
    int threads;
    uint64_t element_count;
  } cases[] = {{1, unit}, {2, 2 * unit}, {3, unit}, {7, unit + 5}, {5, 3000}};
  const int saved = omp_get_max_threads();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.element_count << " doubles");
    // One double of guard after the array, which must keep its bytes.
    auto array = hwy::AllocateAligned<double>(c.element_count + 1);
    ASSERT_TRUE(array);
    std::memset(array.get(), 0xa5, (c.element_count + 1) * sizeof(double));
    omp_set_num_threads(c.threads);
    zero_fill_where_read(array.get(), c.element_count);
    EXPECT_EQ(nonzero_bytes(array.get(), c.element_count * sizeof(double)), 0u);
    EXPECT_EQ(nonzero_bytes(array.get() + c.element_count, sizeof(double)), sizeof(double));
  }
  omp_set_num_threads(saved);
}

}  // namespace
