// The three views of the working array that the report measures, in the
// order of its columns.
#pragma once

#include <cstddef>

enum class ElementType { float32, float64, int32 };

inline constexpr ElementType element_types[3] = {ElementType::float32, ElementType::float64,
                                                 ElementType::int32};

// The names the report's readers know: "float", "double", "int32".
constexpr const char* element_type_name(ElementType type) {
  return type == ElementType::float32 ? "float" : type == ElementType::float64 ? "double" : "int32";
}

constexpr size_t element_bytes(ElementType type) { return type == ElementType::float64 ? 8 : 4; }

constexpr bool is_floating(ElementType type) { return type != ElementType::int32; }

constexpr int type_index(ElementType type) { return static_cast<int>(type); }
