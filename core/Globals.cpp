/*
 * Defines the shared comparison tolerance with its starting value, one millionth of a coordinate
 * unit.
 */
#include "core/Globals.h"

double g_Tolerance = 1e-6;
