// The 240-frame gate-weave pattern, in pixels per unit of intensity.
#pragma once

constexpr int kFilmWeaveLength = 240;
extern const float kFilmWeaveX[kFilmWeaveLength];
extern const float kFilmWeaveY[kFilmWeaveLength];
