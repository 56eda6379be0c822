// Whether the compiler issues the kernels' instructions much as the source
// orders them. Clang (14) does, and unrolls only loops that run to a
// constant; GCC interleaves independent chains and unrolls on its own, and
// its tuned kernels are left as they are. The kernels spell out for Clang
// what GCC finds by itself (docs/tuning.md, Clang).
#pragma once

namespace korvanta {

#if defined(__clang__)
inline constexpr bool compiler_keeps_written_order = true;
#else
inline constexpr bool compiler_keeps_written_order = false;
#endif

}  // namespace korvanta
