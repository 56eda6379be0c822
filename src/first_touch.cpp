#include "src/first_touch.h"

#include <cstring>

#include "src/kernel_arithmetic.h"

void zero_fill_where_read(double* array, uint64_t element_count) {
  // Blocks of the float and int views, the smallest of the walks: the same
  // static split over them gives each thread the bytes that the int walk
  // gives it, and the float and double walks to within one group of blocks.
  constexpr uint64_t block_bytes = korvanta::block_length * sizeof(float);
  const uint64_t bytes = element_count * sizeof(double);
  const int64_t blocks = static_cast<int64_t>(bytes / block_bytes);
  char* const start = reinterpret_cast<char*>(array);
#pragma omp parallel for schedule(static)
  for (int64_t b = 0; b < blocks; ++b) std::memset(start + static_cast<uint64_t>(b) * block_bytes, 0, block_bytes);
  // Arrays of whole blocks leave nothing; any tail is zeroed here.
  const uint64_t done = static_cast<uint64_t>(blocks) * block_bytes;
  std::memset(start + done, 0, bytes - done);
}
