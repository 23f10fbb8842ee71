// The firmware update driver: images, backup, hand-off to the loader, writing, restart.
#pragma once

#include "core/device/long_operation.h"
#include "core/update/firmware_server.h"
#include "core/update/offline_files.h"
#include "core/update/update_outcome.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>

class Collect;
class FirmwareWriter;
struct DeviceInfo;

enum class UpdateSource { Offline = 0, Online = 1 };

struct UpdateRequest {
  UpdateSource source = UpdateSource::Offline;
  OfflineImages offline;         // Offline: the prepared images (prepareOfflineImages)
  FirmwareServerSettings server; // Online: where the images come from
  std::string backupFolder = "confback";
};

struct FirmwareVersion {
  std::string name;
  int major = 0;
  int minor = 0;
};

// What an update leaves behind; the operation's result data.
struct UpdateOutcome : OperationData {
  UpdateCode outcome = UpdateCode::None; // Success, or as the update object documents
  UpdateError error;                     // shown after "Update Fail:\n"
  std::string detail;                    // why, in words (empty on success)
  bool cancelled = false;
  bool loader = false; // the controller was last seen running its loader
  std::string backupFile;
  // What the restarted controller reports (success only); core only when it has one.
  std::optional<FirmwareVersion> user;
  std::optional<FirmwareVersion> core;
  // What the update was to write and what ran before it (the running versions are read
  // when the update starts; the server's once the images are fetched).
  UpdatePlan plan;
  // The step that failed or was running when the update was cancelled, in words
  // ("hand-off", "writing"); empty on success.
  std::string step;
  bool ok() const { return outcome == UpdateCode::Success; }
  std::string errorText() const { return updateErrorText(error); }
  // "success", "failed" or "cancelled", as the station history keeps it.
  std::string outcomeName() const;
  // What runs after the update, "2.7" ("" when unknown: a failed update).
  std::string userAfter() const;
  std::string coreAfter() const;
  // "user 2.7 -> 1.0 (went down), core 1.3 -> 1.3"; empty when nothing is known after.
  std::string versionsLine() const;
  // Whether a part's version went down.
  bool wentDown() const;
};
using UpdateOutcomePtr = std::shared_ptr<const UpdateOutcome>;

// The update as a long operation: it pauses the status poll and the frame reads, reports
// its phase (an UpdateProgress with the step text: "downloading the user image",
// "hand-off", "user part n %", "core part n %", "restart") as it goes, and leaves its
// outcome in the update object too (outcome, error). A cancel request
// never interrupts the flash writing: the remaining parts and the finish command are
// written first, then the operation ends without waiting for the restart.
class UpdateOperation : public LongOperation {
public:
  explicit UpdateOperation(UpdateRequest request);
  ~UpdateOperation() override;
  std::string name() const override { return "firmware update"; }
  bool pausesPolling() const override { return true; }
  StepResult step(OperationContext& ctx) override;
  OperationResult cancelled(OperationContext& ctx) override;

private:
  enum class Phase {
    Start,
    FetchUser,
    FetchCore,
    Backup,
    HandOff,
    HandOffWait,
    LoaderInfo,
    Write,
    RestartIdentity,
    RestartInfo
  };
  StepResult start(OperationContext& ctx);
  StepResult fetch(OperationContext& ctx, bool core);
  StepResult backup(OperationContext& ctx);
  StepResult handOff(OperationContext& ctx);
  StepResult handOffWait(OperationContext& ctx);
  StepResult loaderInfo(OperationContext& ctx);
  StepResult write(OperationContext& ctx);
  StepResult restartIdentity(OperationContext& ctx);
  StepResult restartInfo(OperationContext& ctx);
  StepResult nextRestartAttempt(OperationContext& ctx);
  // Ends the update: the reason (when given) becomes the update object's, the detail says
  // why.
  StepResult end(OperationContext& ctx, const UpdateError& error, const std::string& detail);
  StepResult again(Phase next, int delayMs);
  // The phase in words, for the failing step of the outcome.
  std::string stepName() const;
  // The facade the update started with, while it is still the session's.
  Collect* facade(OperationContext& ctx) const;

  UpdateRequest request_;
  Phase phase_ = Phase::Start;
  Collect* facade_ = nullptr;
  std::unique_ptr<FirmwareWriter> writer_;
  int tries_ = 0;
  int waitMs_ = 0; // waited at the start of the next step
  std::string backupFile_;
  UpdatePlan plan_;
};

// The offline files' names and sizes as the plan lists them.
void planOfflineFiles(const OfflineImages& images, UpdatePlan* plan);

// The outcome of an update that never started (its files failed their checks, another
// operation was running): step names why, the plan what was known.
UpdateOutcome notStartedOutcome(const OfflineImages& images, const UpdatePlan& plan,
                                const std::string& step);

// Runs the whole update on the calling thread (kyctl, tests): waits go through the device
// clock. The session must hold a facade (openForCommandLine or startUp).
UpdateOutcome runUpdate(DeviceAccess& session, UpdateRequest request,
                        const std::function<void(const OperationProgress&)>& onProgress = {},
                        const std::atomic<bool>* cancel = nullptr);

// The backup of the running firmware's identity, written before the hand-off:
// "<folder>/qvctrl<stamp>.conf" ("_2", "_3", ... when the name exists). The path written,
// or empty and *error.
std::string writeIdentityBackup(const std::string& folder, const std::string& userName,
                                const std::string& coreName, const DeviceInfo& info,
                                const QDateTime& when, std::string* error);
// Year, month, day, hour, minute, second in decimal without leading zeros, no separator.
std::string backupStamp(const QDateTime& when);
