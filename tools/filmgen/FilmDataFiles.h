// The generated film data and its on-disk form: two raw little-endian float32
// files embedded in the library, and the weave pattern as a C++ source.
#pragma once

#include <string>
#include <vector>

namespace filmgen {

inline constexpr const char* kGrainCurvesFile = "grain_curves.bin";
inline constexpr const char* kPrintLooksFile = "print_looks.bin";
inline constexpr const char* kWeaveSourceFile = "FilmWeavePattern.cpp";

// Per stock (500T, 200T, 50D, 250D): grain_domain, grain_sigma red, green,
// blue, correlation red-green, green-blue, blue-red; 128 floats each.
std::vector<float> grainCurvesPayload();
// The ten print-look tables in construction order, r, g, b per entry.
std::vector<float> printLooksPayload();
// Source text defining kFilmWeaveX and kFilmWeaveY.
std::string weaveSource();

// Writes the three files into a directory; throws on I/O failure.
void writeFilmData(const std::string& directory);

}  // namespace filmgen
