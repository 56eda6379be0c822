#include "src/simd_target.h"

#include <cctype>
#include <cstdlib>

#include "hwy/highway.h"
#include "hwy/targets.h"

namespace {

// Every target bit in Highway's order: lower bits are better targets.
constexpr int kTargetBits = 63;

// Lower case without blanks, hyphens and underscores: "AVX-512" and
// "avx512" are one name.
std::string folded(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Targets this build compiled that the machine supports, best first.
// Highway's SupportedTargets() first points dispatch at every target the
// machine has, before it removes the disabled ones from its answer: dispatch
// is pointed at that answer again, or a restriction would be lost.
int64_t usable_targets() {
  const int64_t supported = hwy::SupportedTargets();
  hwy::GetChosenTarget().Update(supported);
  return supported & HWY_TARGETS;
}

}  // namespace

const char* simd_target_name(int64_t target) {
  switch (target) {
#if HWY_ARCH_X86
    case HWY_AVX3_DL: return "AVX-512 (Ice Lake)";
    case HWY_AVX3: return "AVX-512";
    case HWY_AVX2: return "AVX2";
    case HWY_SSE4: return "SSE4";
    case HWY_SSSE3: return "SSSE3";
#endif
#if HWY_ARCH_ARM
    case HWY_SVE2_128: return "SVE2 (128-bit)";
    case HWY_SVE_256: return "SVE (256-bit)";
    case HWY_SVE2: return "SVE2";
    case HWY_SVE: return "SVE";
    case HWY_NEON: return "NEON";
#endif
    case HWY_EMU128: return "portable 128-bit";
    case HWY_SCALAR: return "scalar";
    default: return hwy::TargetName(target);
  }
}

int64_t chosen_simd_target() {
  const int64_t usable = usable_targets();
  return usable & -usable;  // the lowest bit is the best target
}

std::string available_simd_targets() {
  std::string names;
  const int64_t usable = usable_targets();
  for (int bit = 0; bit < kTargetBits; ++bit) {
    const int64_t target = int64_t{1} << bit;
    if ((usable & target) == 0) continue;
    if (!names.empty()) names += ", ";
    names += simd_target_name(target);
  }
  return names;
}

std::string restrict_simd_target(const std::string& name) {
  const std::string wanted = folded(name);
  for (int bit = 0; bit < kTargetBits; ++bit) {
    const int64_t target = int64_t{1} << bit;
    if (folded(simd_target_name(target)) != wanted) continue;
    if ((usable_targets() & target) == 0) {
      return "SIMD target " + std::string(simd_target_name(target)) +
             " is not available here (available: " + available_simd_targets() + ")";
    }
    // Every better target off: dispatch picks this one.
    hwy::DisableTargets(target - 1);
    return "";
  }
  return "unknown SIMD target \"" + name + "\" (available: " + available_simd_targets() + ")";
}

std::string restrict_simd_target_from_environment() {
  const char* value = std::getenv(simd_environment_variable);
  if (value == nullptr || *value == '\0') return "";
  return restrict_simd_target(value);
}
