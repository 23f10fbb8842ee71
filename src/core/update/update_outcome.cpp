// The texts of the update's failure reasons and progress steps.
#include "core/update/update_outcome.h"

#include <QStringList>
#include <QtGlobal>

namespace {

// Turns failure reasons and progress into English text. Reasons are looked up in one table of
// these pairs, which updateErrorText() joins with the file name, while updateStepText() builds the
// step texts from phase, part and percent.
struct FailureText {
  UpdateFailure failure;
  const char* text;
};

// The one table of the reasons' texts. The window translates the fixed ones; a file's
// reason keeps its English suffix, as it always has.
constexpr FailureText kFailureTexts[] = {
    {UpdateFailure::None, ""},
    {UpdateFailure::NoCore, QT_TRANSLATE_NOOP("KYController", "No Core")},
    {UpdateFailure::ProductMismatch, QT_TRANSLATE_NOOP("KYController", "Product Mismatch")},
    {UpdateFailure::GoToLoader, QT_TRANSLATE_NOOP("KYController", "Go To Loader Error")},
    {UpdateFailure::FwInformation, QT_TRANSLATE_NOOP("KYController", "Get FW Infomation Error")},
    {UpdateFailure::UpdateFailed, QT_TRANSLATE_NOOP("KYController", "Updated Failed")},
    {UpdateFailure::UserDuplication, QT_TRANSLATE_NOOP("KYController", "User Duplication")},
    {UpdateFailure::CoreDuplication, QT_TRANSLATE_NOOP("KYController", "Core Duplication")},
    {UpdateFailure::NoFiles, QT_TRANSLATE_NOOP("KYController", "No Files Found")},
    {UpdateFailure::NoUser, QT_TRANSLATE_NOOP("KYController", "No User")},
    {UpdateFailure::CoreUserInconsistency,
     QT_TRANSLATE_NOOP("KYController", "Core User iInconsistency")},
    {UpdateFailure::Backup, QT_TRANSLATE_NOOP("KYController", "Backup Error")},
    {UpdateFailure::FirmwareServer, QT_TRANSLATE_NOOP("KYController", "Firmware Server Error")},
    {UpdateFailure::FileCheck, " Check Error"},
    {UpdateFailure::FileSize, " Size Error"},
    {UpdateFailure::FileRead, " Read Error"},
};

} // namespace

const char* updateFailureSource(UpdateFailure failure) {
  // A linear search, so the table's order need not follow the enum; a reason without an entry
  // gives "" and not a null pointer.
  for (const FailureText& t : kFailureTexts)
    if (t.failure == failure)
      return t.text;
  return "";
}

std::string updateErrorText(const UpdateError& error) {
  // The file name comes first because the file reasons' texts begin with a space: "a.bin" and "
  // Size Error" give "a.bin Size Error". For the other reasons the name is normally empty.
  return error.file + updateFailureSource(error.failure);
}

std::string updateStepText(const UpdateProgress& p) {
  // Anything but Core reads as "user"; only the Download and Write texts use it.
  const char* part = p.part == UpdatePart::Core ? "core" : "user";
  switch (p.phase) {
  case UpdatePhase::Download:
    return std::string("downloading the ") + part + " image";
  case UpdatePhase::HandOff:
    return "hand-off";
  case UpdatePhase::Erase:
    return "erasing";
  case UpdatePhase::Write:
    return std::string(part) + " part " + std::to_string(p.percent) + " %";
  case UpdatePhase::Finish:
    return "finishing";
  case UpdatePhase::Restart:
    return "restart";
  }
  // Reached only by a value outside the enum, as each phase returns above.
  return std::string();
}

std::string versionText(int major, int minor) {
  if (major < 0 || minor < 0)
    return std::string();
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string updatePlanWhat(const UpdatePlan& plan) {
  std::string out;
  auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (!plan.online) {
    for (const UpdatePlan::File& f : plan.files)
      add(f.name + " (" + std::to_string(f.bytes) + " bytes)");
    return out;
  }
  auto part = [](const char* which, const std::string& version, const std::string& name) {
    if (!version.empty())
      return std::string(which) + " " + version;
    return std::string(which) + " " + (name.empty() ? std::string("(not named)") : name);
  };
  out = "the firmware server's " + part("user", plan.serverUser, plan.configuredUser);
  if (!plan.serverCore.empty() || !plan.configuredCore.empty())
    out += ", " + part("core", plan.serverCore, plan.configuredCore);
  return out;
}

std::string updatePlanRunning(const UpdatePlan& plan) {
  std::string out = "user " + (plan.userBefore.empty() ? std::string("unknown") : plan.userBefore);
  if (!plan.coreBefore.empty())
    out += ", core " + plan.coreBefore;
  return out;
}

int versionChange(const std::string& before, const std::string& after) {
  const QStringList a = QString::fromStdString(before).split(QLatin1Char('.'));
  const QStringList b = QString::fromStdString(after).split(QLatin1Char('.'));
  if (a.size() != 2 || b.size() != 2)
    return 0;
  bool ok[4] = {};
  const int am = a[0].toInt(&ok[0]), an = a[1].toInt(&ok[1]);
  const int bm = b[0].toInt(&ok[2]), bn = b[1].toInt(&ok[3]);
  if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
    return 0;
  if (bm != am)
    return bm < am ? -1 : 1;
  if (bn != an)
    return bn < an ? -1 : 1;
  return 0;
}
