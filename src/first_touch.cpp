#include "src/first_touch.h"

#include <cstring>

#include <omp.h>

#include "src/kernel_arithmetic.h"
#include "src/static_share.h"

void zero_fill_where_read(double* array, uint64_t element_count) {
  // Blocks of the float and int views, the smallest of the walks: the same
  // static split over them gives each thread the bytes that the int walk
  // gives it, and the float and double walks to within one group of blocks.
  constexpr uint64_t block_bytes = korvanta::block_length * sizeof(float);
  const uint64_t bytes = element_count * sizeof(double);
  const uint64_t blocks = bytes / block_bytes;
  char* const start = reinterpret_cast<char*>(array);
#pragma omp parallel
  {
    const Share share = static_share(blocks, omp_get_thread_num(), omp_get_num_threads());
    std::memset(start + share.begin * block_bytes, 0, (share.end - share.begin) * block_bytes);
  }
  // Arrays of whole blocks leave nothing; any tail is zeroed here.
  const uint64_t done = blocks * block_bytes;
  std::memset(start + done, 0, bytes - done);
}
