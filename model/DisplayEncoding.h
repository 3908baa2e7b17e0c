// The display-referred encodings of video (Rec.709 with BT.1886, sRGB) and
// the neutral display view's highlight roll-off, the one definition both the
// plug-in's display-referred I/O spaces and the OpenColorIO config's views
// and display spaces are made from.
#pragma once

enum class Display { sRGB, Rec709 };

// Display-linear level where the roll-off's shoulder starts; below it the
// view shows scene-linear values unchanged.
constexpr double kRolloffKnee = 0.5;

// Display-linear value of a scene-linear one: identity up to the knee, then
// an exponential shoulder with matching slope that approaches 1.
double highlightRolloff(double sceneLinear);
// The scene-linear value the roll-off shows as `displayLinear`. The shoulder
// reaches 1 only at infinity, so the inverse is taken of the shoulder up to
// displaySceneWhite(), stretched to end at display white; above white it
// stays at the scene white.
double inverseHighlightRolloff(double displayLinear);
// The scene-linear value behind display white: where the roll-off comes
// within 2^-10 of 1, less than half a 10-bit code below white in either
// encoding.
double displaySceneWhite();

// Display code value of a display-linear value (sRGB piecewise curve, or
// BT.1886 with a zero black level: the 1/2.4 power), clamped to 0..1.
double displayEncode(double displayLinear, Display display);
// Display-linear value of a code value (the inverse), clamped to 0..1.
double displayDecode(double code, Display display);
