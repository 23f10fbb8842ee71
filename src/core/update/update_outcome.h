// The firmware update's outcome codes, failure reasons and progress, with their texts.
#pragma once

#include "core/device/long_operation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The outcome codes of the update object (kyctl --json prints them as numbers).
enum class UpdateCode : int32_t {
  None = 0,
  Offered = 3,     // the online check: the server offers the configured firmware
  Failed = 5,      // a transfer or a trailer check failed; the check: nothing offered
  LoaderEntry = 6, // set at the hand-off; stays when the update fails after it
  SizeError = 7,   // an image size out of range
  UnknownMode = 8, // the controller is neither in application nor in loader mode
  LoaderInfo = 9,  // the loader's information could not be read or was refused
  Success = 64,
};

// Why an update failed, as the operator reads it after "Update Fail:".
enum class UpdateFailure {
  None,
  NoCore,
  ProductMismatch,
  GoToLoader,
  FwInformation,
  UpdateFailed,
  UserDuplication,
  CoreDuplication,
  NoFiles,
  NoUser,
  CoreUserInconsistency,
  Backup,
  FirmwareServer,
  // These three name the image file they are about: "<file> Check Error".
  FileCheck,
  FileSize,
  FileRead,
};

struct UpdateError {
  UpdateError() = default;
  UpdateError(UpdateFailure f, std::string fileName = std::string())
      : failure(f), file(std::move(fileName)) {}
  UpdateFailure failure = UpdateFailure::None;
  std::string file; // the image's name, for FileCheck, FileSize and FileRead
  bool empty() const { return failure == UpdateFailure::None; }
};

// The reason's text as the table holds it: the whole text, or the part after the file
// name. The fixed texts are the translation sources of the desktop tool (context
// "KYController"); "" for None.
const char* updateFailureSource(UpdateFailure failure);
// The English text: "No Core", "L2_KY_user.bin Check Error", "" for None.
std::string updateErrorText(const UpdateError& error);

// Where a running update is. Download and Write name their part.
enum class UpdatePhase { Download, HandOff, Erase, Write, Finish, Restart };
enum class UpdatePart { User, Core };

// A version as the station shows and stores it: "2.7"; "" when unknown (a negative major).
std::string versionText(int major, int minor);

// What an update is about to write, and what the controller runs before it.
struct UpdatePlan {
  struct File {
    std::string name; // the file's name, without its folder
    long long bytes = 0;
  };
  bool online = false;
  std::vector<File> files; // offline: the user file, then the core file when there is one
  std::string serverUser;  // online: the version the server gives ("2.7"), once known
  std::string serverCore;
  std::string configuredUser; // online: the names kyctrl.conf asks for
  std::string configuredCore;
  std::string userBefore; // what the controller runs now, "2.7"
  std::string coreBefore; // "" when the controller has no core part
  std::string pcbId;
  std::string port; // the USB port of the controller ("1-3.2"), empty when unknown
};

// "L2_KY_user.bin (40960 bytes), L2_KY_core.bin (20480 bytes)" offline; online "the
// firmware server's user 2.8, core 1.4" (the configured names while the versions are not
// known yet).
std::string updatePlanWhat(const UpdatePlan& plan);
// "user 2.7, core 1.3" (the core only when there is one).
std::string updatePlanRunning(const UpdatePlan& plan);

// How a part's version changed over an update: -1 down, 0 same, 1 up; 0 when either is
// unknown.
int versionChange(const std::string& before, const std::string& after);

// What the update publishes with each progress report (OperationProgress::data).
struct UpdateProgress : OperationData {
  UpdatePhase phase = UpdatePhase::HandOff;
  UpdatePart part = UpdatePart::User;
  int percent = -1; // Write: the part's bytes moved, 0..100; -1 otherwise
  // Set on the report before the controller is handed to its loader: what will be
  // written (the server's versions known by then) and what runs now.
  std::shared_ptr<const UpdatePlan> plan;
};

// The English step text of the progress and the logs: "downloading the user image",
// "hand-off", "erasing", "user part 40 %", "finishing", "restart".
std::string updateStepText(const UpdateProgress& p);
