// HidapiBackend: real controllers through hidapi (the hidraw flavour on Linux).
#pragma once

#include "hid_backend.h"

#include <memory>

std::unique_ptr<HidBackend> makeHidapiBackend();
