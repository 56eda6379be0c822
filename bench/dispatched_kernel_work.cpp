// The work of the kernels on the target that dispatched code runs on now,
// compiled once per SIMD target.
#include "bench/element_type.h"
#include "bench/kernel_work.h"
#include "bench/limit_probes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/dispatched_kernel_work.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "bench/probe_vectors-inl.h"
#include "src/kernel_tuning-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

KernelWork dispatched_kernel_work() {
  KernelWork work;
  work.transpose_shuffles[type_index(ElementType::float32)] = transpose_rounds(hn::ScalableTag<float>());
  work.transpose_shuffles[type_index(ElementType::float64)] = transpose_rounds(hn::ScalableTag<double>());
  work.merge_first_additions = korvanta::HWY_NAMESPACE::KernelTuning::merge_first_additions.here();
  return work;
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta_bench {
HWY_EXPORT(dispatched_kernel_work);
}  // namespace korvanta_bench

KernelWork dispatched_kernel_work() { return HWY_DYNAMIC_DISPATCH(korvanta_bench::dispatched_kernel_work)(); }
#endif  // HWY_ONCE
