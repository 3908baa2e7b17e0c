// Rows between the host's interleaved RGBA images and the planar working
// buffers, sixteen pixels at a time where AVX-512 is available. Values are
// moved bit for bit (apart from the finite-sample rule on the way in), so
// every instruction set gives the same result.
#pragma once

// r/g/b[i] = finiteSample(rgba[4 * i + c], lowest, highest) for i in [0, n).
void planarRowFromRgba(const float* rgba, int n, float* r, float* g, float* b, float lowest, float highest);

// rgba[4 * i + c] = r/g/b[i] and rgba[4 * i + 3] = alpha[4 * i + 3] for i
// in [0, n): the colour of the planes, the alpha of another RGBA row.
void rgbaRowFromPlanar(const float* r, const float* g, const float* b, const float* alpha, int n, float* rgba);
