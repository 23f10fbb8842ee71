// The firmware update's outcome codes, failure reasons and progress, with their texts.
#pragma once

#include "core/device/long_operation.h"

#include <cstdint>
#include <string>
#include <utility>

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

// What the update publishes with each progress report (OperationProgress::data).
struct UpdateProgress : OperationData {
  UpdatePhase phase = UpdatePhase::HandOff;
  UpdatePart part = UpdatePart::User;
  int percent = -1; // Write: the part's bytes moved, 0..100; -1 otherwise
};

// The English step text of the progress and the logs: "downloading the user image",
// "hand-off", "erasing", "user part 40 %", "finishing", "restart".
std::string updateStepText(const UpdateProgress& p);
