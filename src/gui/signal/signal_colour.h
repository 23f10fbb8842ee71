// The colour rule of the CDC table and its zoom, and the values they show.
#pragma once

#include "core/device/collect.h"

#include <QColor>

#include <array>

// v > 0: (255, 0, 50) with alpha (3v) mod 256; v < 0: (50, 0, 255) with alpha (-3v)
// mod 256; 0: opaque white.
QColor signalColour(int v);

// The noise map's fill of a sigma on a scale up to scaleMax: white at 0 to the positive
// signal's red (255, 0, 50) at scaleMax, the same shades as kyctl noise --png.
QColor noiseColour(double sigma, double scaleMax);

// The value last shown for each cell of the CDC table, indexed like frameData.
using ShownValues = std::array<uint8_t, kFrameBufferSize>;
ShownValues& shownValues();

// Position of cell (t, r) in a frame-shaped buffer, -1 outside it.
long frameIndex(int t, int r, int stride, int origin);
