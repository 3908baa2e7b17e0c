// Element of the print-look colour tables.
#pragma once

template <typename T>
struct orva_vec3 {
  T r, g, b;
};
static_assert(sizeof(orva_vec3<float>) == 12, "print-look tables are packed float triples");
