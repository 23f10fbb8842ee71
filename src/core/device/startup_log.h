// The start-up log (MtC.log). The text forms it shares with the facade's reads are in
// core/device/read_logs.h.
#pragma once

#include "core/device/dac_block.h"
#include "core/device/read_logs.h"

#include <QString>

#include <cstdint>

class Collect;

// The start-up log "MtC.log": 'S' frame (unsigned, per RX line), 'R' frame (signed),
// then the DAC table read into blocks/raw when that read succeeds; clears the frame
// buffer at the end. Returns false only when the file cannot be written.
bool writeStartupLog(Collect& facade, DacBlock* blocks, uint8_t* raw,
                     const QString& path = QStringLiteral("MtC.log"));
