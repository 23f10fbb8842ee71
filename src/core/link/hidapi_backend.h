// HidapiBackend: real controllers through hidapi (the hidraw flavour on Linux).
#pragma once

#include "core/link/hid_backend.h"

#include <memory>

std::unique_ptr<HidBackend> makeHidapiBackend();
