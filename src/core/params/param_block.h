// The controller's parameter block: the KY and KYM tables and the paged transfers.
#pragma once

#include "core/device/facade_companion.h"
#include "core/link/usb_hid.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ParamEntry {
  bool valid = false;
  std::string name;
  int32_t value = 0;
  int32_t type = 1; // 1 decimal, 2 hexadecimal, 3 character
  int32_t min = 0;
  int32_t max = 0;
  bool changed = false;
};

enum ParamType : int32_t { ParamDecimal = 1, ParamHex = 2, ParamChar = 3 };

// A facade's companion (CompanionSlot::ParamBlock): makeFacade (core/session) attaches the
// block of the facade's variant to it.
class Param : public USB_HID, public FacadeCompanion {
public:
  // Reads the block once into params with the KY page layout.
  Param();
  // A block not read yet (params empty): for a facade whose controller is not identified,
  // whose pages are read once the identity has chosen the variant.
  struct Unread {};
  explicit Param(Unread);
  ~Param() override;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  // Slot 0: fills the working list with this variant's table, every entry new.
  virtual void buildTable();
  // Slot 1: KY 1 / -1; KYM the signed byte 2 of the last page's answer, or -1.
  virtual int readBlock(std::vector<ParamEntry>& list);
  // Slot 2: 1 / -1.
  virtual int writeBlock(const std::vector<ParamEntry>& list);

  // The variant's table, in block order.
  virtual const std::vector<ParamEntry>& table() const;
  // The KYM page layout (20 entries of 3 bytes a page) or the KY one (12 of 5).
  virtual bool kymLayout() const { return false; }
  // Whether the controller of the facade that holds this block takes this layout: its
  // identity names the product line, and "KYM" takes the KYM layout, any other the KY
  // one. A block of a facade not identified yet may be read (the session builds the
  // facade of the probed variant and identifies it after), never written. A block that
  // no current facade holds (a tool's own) is not checked. false notes the step failure.
  bool fitsController(bool forWrite) const;
  int blockSize() const { return static_cast<int>(table().size()); }
  int pageCount() const { return (blockSize() + 11) / 12; }

  std::vector<ParamEntry> params;

protected:
  struct Layout {
    int entriesPerPage;
    int entryBytes; // flag + value
    int valueBytes; // 4 (int32) or 2 (int16, sign-extended on read)
  };
  // For derived variants: no read here; the variant reads once it is fully built.
  explicit Param(const Layout& layout);
  // Runs the paged read with this object's layout; stores byte 2 of the last answer.
  int readPages(std::vector<ParamEntry>& list, int8_t* lastByte2);
  std::vector<ParamEntry> working;

private:
  Layout layout_;
};

class Param_KYM : public Param {
public:
  // Reads the block once into params with the KYM page layout.
  Param_KYM();
  explicit Param_KYM(Unread);
  const std::vector<ParamEntry>& table() const override;
  bool kymLayout() const override { return true; }
  int readBlock(std::vector<ParamEntry>& list) override;
};

class Collect;

// The parameter block of a facade, nullptr for none (or a facade without one).
Param* paramOf(const Collect* facade);

// The two variants' tables in block order (61 KY entries, 44 KYM entries).
const std::vector<ParamEntry>& kyParamTable();
const std::vector<ParamEntry>& kymParamTable();

// Text form of a value for the tables and files: decimal, lower-case hexadecimal
// (two's complement for negatives) or the character of the low byte.
std::string paramValueText(const ParamEntry& e);
// Index of the entry named name in list, or -1.
int findParamEntry(const std::vector<ParamEntry>& list, const std::string& name);

// The board type, held by the character entry "bsType" as its letter's code.
enum class BoardType : int32_t { Base = 'B', Side = 'S' };
struct BoardTypeName {
  BoardType type;
  const char* name;
};
// The one table of the board types and their names, in the order the desktop tool's box
// lists them (its index 0 is Base, 1 Side).
constexpr std::array<BoardTypeName, 2> kBoardTypes{
    {{BoardType::Base, "Base"}, {BoardType::Side, "Side"}}};
