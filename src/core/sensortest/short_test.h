// The short test: detection values against the short limits, shared by the single-pass
// test and the KYM passes.
#pragma once

#include "core/sensortest/pin_analysis.h"

#include <QString>

// The short test: RX columns and TX lines whose detection value lies at least the
// configured amount below the mean get the short marker (row 0: 0x12; column 0: 2).
// The TX mean is taken over `txRows` values (the chip frames' row count). With `pins`
// the RX values are one per pin of the chip frames (KY): each valid pin's value
// judges its own RX column and the mean is taken over the valid pins; without, value
// r judges column r.
// Returns what the values flagged valid do not cover ("Short-circuit detection
// incomplete: …;"), empty when they cover every pin or line judged. The comparisons go
// through `margins` when given.
QString shortTest(ResultMatrix& result, const TestThresholds& th, const PanelRecord& record,
                  int txRows, const PinAnalysis* pins = nullptr, MarginRecorder* margins = nullptr);
