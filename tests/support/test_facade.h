// A facade built as the session builds it, for tests that drive a facade directly.
#pragma once

#include "core/device/collect.h"
#include "core/params/param_block.h"
#include "core/session/device_session.h"
#include "core/update/update_param.h"

// Collect or Collect_KYM with its companions attached at construction, as makeFacade
// attaches them: the parameter block of its variant reads itself from the controller
// right away, then the update state is made. A drop-in for a facade on the stack.
template <class Facade> class FacadeWithCompanions : public Facade {
public:
  FacadeWithCompanions() { attachCompanions(*this); }
};
