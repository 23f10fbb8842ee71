// A HID backend that plays a recorded wire trace back: each exchange is answered as it
// was recorded, in order; a request that differs from the recording fails.
#pragma once

#include "core/link/hid_backend.h"

#include <memory>
#include <string>

// Reads the trace (the --trace format). nullptr and *error when it cannot be read or
// holds no line of the format.
std::unique_ptr<HidBackend> makeReplayBackend(const std::string& tracePath, std::string* error);
