// The test map as a PNG picture, drawn without the GUI libraries (kyctl writes it too).
#pragma once

#include "core/sensortest/result_matrix.h"

#include <QByteArray>

#include <cstdint>

// The fill colour of a result code on the test map (0xRRGGBB): 0 white, 1 purple,
// 2 red, 3 and 4 yellow (out of flatness), any other code grey (failed).
uint32_t mapColour(uint8_t code);

// The map of a TX × RX result: RX columns across, TX lines down, every fifth line
// numbered, one square per node in its result colour. A PNG file's bytes.
QByteArray renderMapPng(const ResultMatrix& result);

// A PNG file of an RGB picture (3 bytes per pixel, rows top to bottom).
QByteArray encodePng(int width, int height, const QByteArray& rgb);
