// What a facade keeps for the floors above it: the objects it owns without knowing them.
#pragma once

// The parameter block and the update state live with the controller they were made for,
// but belong to floors above the facade. The facade owns them as companions: they go
// with it, so an accessor that looks through the current facade always answers for it.
// Only the floor that made one knows its type (and casts back to it).
class Collect;

class FacadeCompanion {
public:
  virtual ~FacadeCompanion() = default;
  // The facade that keeps this companion, null before it is attached (a block driven
  // directly by a tool or a test).
  const Collect* owner() const { return owner_; }

private:
  friend class Collect; // sets the owner when it takes the companion
  const Collect* owner_ = nullptr;
};

// The facade's companion places, one object each.
enum class CompanionSlot {
  ParamBlock, // the parameter block (core/params: Param, Param_KYM)
  Update,     // the firmware update's own state (core/update: updateParam)
};
constexpr int kCompanionSlots = 2;
