// Which SIMD target the kernels run on: the best one that this build compiled
// and this machine supports, or the one that KORVANTA_SIMD names.
#pragma once

#include <cstdint>
#include <string>

// The environment variable that restricts the targets, e.g. KORVANTA_SIMD=AVX2.
inline constexpr const char* simd_environment_variable = "KORVANTA_SIMD";

// A target's name as users know it: "AVX-512", "AVX2", "SSE4", "NEON",
// "SVE", "scalar", ...
const char* simd_target_name(int64_t target);

// The target that dispatched code runs on now.
int64_t chosen_simd_target();

// Names of the targets this build compiled and this machine supports, best
// first, separated by ", ".
std::string available_simd_targets();

// Makes `name` (as simd_target_name gives it; case, blanks, hyphens and
// underscores ignored) the best target that dispatched code may choose.
// Returns an empty string on success, else why not: an unknown name, or a
// target that this build or this machine lacks.
std::string restrict_simd_target(const std::string& name);

// Applies the environment variable when it is set and not empty; the same
// result as restrict_simd_target.
std::string restrict_simd_target_from_environment();
