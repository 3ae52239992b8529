#pragma once
// The six axis directions of the NC system (-x, +x, -y, +y, up, down) as
// world vectors: the normals of the grid's block faces.
#include "core/LSC.h"

inline void NcAxisNormalsInWorld(double normals[6][3])
{
    static const double kAxes[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
    double o[3] = {0, 0, 0};
    g_LSC.LSCToWorld(o[0], o[1], o[2]);
    for (int a = 0; a < 6; ++a) {
        double n[3] = {kAxes[a][0], kAxes[a][1], kAxes[a][2]};
        g_LSC.LSCToWorld(n[0], n[1], n[2]);
        for (int k = 0; k < 3; ++k)
            normals[a][k] = n[k] - o[k];
    }
}
