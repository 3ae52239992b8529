#pragma once
// Process-wide values of the add-in that exist from load to unload. Each
// later owner adds its own globals beside these.

// Tolerance of every comparison of coordinates. Changed only for a moment by
// code that needs a coarser one, and put back at once.
extern double g_Tolerance;

// Pi. Kept here with the tolerance until the plane primitives get their own file.
constexpr double g_Pi = 3.141592653589793;

// Surface texts of line path elements.
inline constexpr char g_TextCylinder[] = "Цилиндр";
inline constexpr char g_TextCone[] = "Конус";
inline constexpr char g_TextPlane[] = "Плоскость";
// Surface texts of arc path elements: a sphere when the arc's centre lies on
// the Z axis, a torus otherwise.
inline constexpr char g_TextTorus[] = "Тор";
inline constexpr char g_TextSphere[] = "Сфера";
// Default spindle-synchronisation text (postprocessor key "CODE_SYNCHRON_NULLSPINDEL").
inline constexpr char g_DefaultSynchronSpindle[] = "G66";
// Default initial text of the safe start (postprocessor key "STRING_INIT").
inline constexpr char g_DefaultInitString[] = "G90 G40 G17";
