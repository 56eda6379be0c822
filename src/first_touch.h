// Zero-filling the working array where it will be read.
#pragma once

#include <cstdint>

// Sets all element_count doubles to zero with the walks' thread team and
// their static split of blocks. A page is placed on the memory node of the
// thread that touches it first, so on a machine with several nodes each
// thread then reads its share of every walk from its own node; zeroed by one
// thread, the whole array would sit on one node and the walks would measure
// that node's bandwidth only.
void zero_fill_where_read(double* array, uint64_t element_count);
