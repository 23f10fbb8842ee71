// runUpdate: images, identity backup, hand-off to the loader, writing, restart wait.
#include "core/update/run_update.h"

#include "core/device/collect.h"
#include "core/device/device_access.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/file_writer.h"
#include "core/link/protocol.h"
#include "core/update/firmware_write.h"
#include "core/update/update_param.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int kHandOffWaitMs = 2000;
constexpr int kHandOffTries = 4;
constexpr int kRestartWaitMs = 1000;
constexpr int kRestartAttempts = 8;

// The offline files' names stand for the controller's product line and loader.
bool filesFit(const updateParam& u, const DeviceIdentity& id) {
  // Both conditions must hold. start() asks this about the identity known before the hand-off,
  // loaderInfo() again after the loader has been read.
  return productLineAccepted(u.fileProductLines, id.productLine) &&
         id.loaderName == u.fileLoaderName;
}

// Overall progress: images 0-5, hand-off 5-10, writing 10-90, restart 90-100.
int writingPercent(int writer) {
  // Integer arithmetic, rounded down: 33 gives 10 + 2640 / 100 = 36, and 100 gives exactly 90,
  // where the restart takes over.
  return 10 + writer * 80 / 100;
}

// One progress report: the phase for the window, its text for kyctl and the logs.
void report(OperationContext& ctx, int percent, const UpdateProgress& phase) {
  // The text is made before the call because the pointer is moved away inside it; reading *data
  // among the arguments would depend on their evaluation order.
  auto data = std::make_shared<UpdateProgress>(phase);
  const std::string text = updateStepText(*data);
  ctx.progress(percent, text, std::move(data));
}

// Leaves the part's percent at -1, so it suits the phases whose text shows no percentage; the
// writer's own progress goes through the overload above.
void report(OperationContext& ctx, int percent, UpdatePhase phase,
            UpdatePart part = UpdatePart::User) {
  UpdateProgress p;
  p.phase = phase;
  p.part = part;
  report(ctx, percent, p);
}
} // namespace

std::string UpdateOutcome::outcomeName() const {
  if (ok())
    return "success";
  return cancelled ? "cancelled" : "failed";
}

std::string UpdateOutcome::userAfter() const {
  return user ? versionText(user->major, user->minor) : std::string();
}

std::string UpdateOutcome::coreAfter() const {
  return core ? versionText(core->major, core->minor) : std::string();
}

std::string UpdateOutcome::versionsLine() const {
  if (!user)
    return std::string();
  auto part = [](const char* which, const std::string& before, const std::string& after) {
    std::string t =
        std::string(which) + " " + (before.empty() ? "unknown" : before) + " -> " + after;
    if (versionChange(before, after) < 0)
      t += " (went down)";
    return t;
  };
  std::string line = part("user", plan.userBefore, userAfter());
  if (core)
    line += ", " + part("core", plan.coreBefore, coreAfter());
  return line;
}

bool UpdateOutcome::wentDown() const {
  return versionChange(plan.userBefore, userAfter()) < 0 ||
         versionChange(plan.coreBefore, coreAfter()) < 0;
}

void planOfflineFiles(const OfflineImages& images, UpdatePlan* plan) {
  plan->online = false;
  plan->files.clear();
  auto add = [plan](const std::string& path, const FirmwareImage& image) {
    if (path.empty())
      return;
    const QFileInfo f(QString::fromStdString(path));
    plan->files.push_back({f.fileName().toStdString(),
                           f.exists() ? f.size() : static_cast<long long>(image.imageLength)});
  };
  add(images.userFile, images.userImage);
  add(images.coreFile, images.coreImage);
}

UpdateOutcome notStartedOutcome(const OfflineImages& images, const UpdatePlan& plan,
                                const std::string& step) {
  UpdateOutcome o;
  o.outcome = images.outcome;
  o.error = images.error;
  o.detail = images.detail;
  o.plan = plan;
  o.step = step;
  return o;
}

// 5 March 2024, 07:08:09 gives "202435789". Without padding two moments can share a stamp (1
// November and 11 January both start "2024111"), so the stamp alone does not make a file name
// unique.
std::string backupStamp(const QDateTime& when) {
  const QDate d = when.date();
  const QTime t = when.time();
  return std::to_string(d.year()) + std::to_string(d.month()) + std::to_string(d.day()) +
         std::to_string(t.hour()) + std::to_string(t.minute()) + std::to_string(t.second());
}

std::string writeIdentityBackup(const std::string& folder, const std::string& userName,
                                const std::string& coreName, const DeviceInfo& info,
                                const QDateTime& when, std::string* error) {
  const QString dirPath = QString::fromStdString(folder);
  if (!QDir().mkpath(dirPath)) {
    *error = "cannot create the folder " + folder;
    return std::string();
  }
  const std::string stem = "qvctrl" + backupStamp(when);
  char text[512];
  std::snprintf(text, sizeof text,
                "USER_NAME = %s\nUSER_VER = %d.%d\nCORE_NAME = %s\nCORE_VER = %d.%d",
                userName.c_str(), info.userFwMajor, info.userFwMinor, coreName.c_str(),
                info.coreFwMajor, info.coreFwMinor);
  // An earlier backup of the same second is kept: the new one gets the next free suffix.
  std::string why;
  const std::string path =
      writeFileUnique(QDir(dirPath).path().toStdString(), stem, ".conf", std::string(text), &why);
  if (path.empty())
    *error = "cannot write " +
             QDir(dirPath).filePath(QString::fromStdString(stem + ".conf")).toStdString() + ": " +
             why;
  return path;
}

UpdateOperation::UpdateOperation(UpdateRequest request) : request_(std::move(request)) {}

UpdateOperation::~UpdateOperation() = default;

// Null means the session now holds another facade, or none. Callers must test the result before
// they use facade_, which may by then point to an object that is gone.
Collect* UpdateOperation::facade(OperationContext& ctx) const {
  Collect* f = ctx.session().facade();
  return f == facade_ ? f : nullptr;
}

// The delay is kept in waitMs_ and not handed to the runner, which is told 0; step() sleeps it on
// the device clock.
StepResult UpdateOperation::again(Phase next, int delayMs) {
  phase_ = next;
  waitMs_ = delayMs;
  return StepResult::again(0);
}

StepResult UpdateOperation::step(OperationContext& ctx) {
  // The protocol's waits pass on the device clock, at the start of the step they precede:
  // the controller's time and the update's stay one (virtual in tests and kyctl
  // --simulate, real otherwise), whichever thread runs the steps.
  if (waitMs_ > 0) {
    deviceClock().sleepMs(waitMs_);
    // Cleared so that a wait is served once; a phase that needs another asks for it through
    // again().
    waitMs_ = 0;
  }
  switch (phase_) {
  case Phase::Start:
    return start(ctx);
  case Phase::FetchUser:
    return fetch(ctx, false);
  case Phase::FetchCore:
    return fetch(ctx, true);
  case Phase::Backup:
    return backup(ctx);
  case Phase::HandOff:
    return handOff(ctx);
  case Phase::HandOffWait:
    return handOffWait(ctx);
  case Phase::LoaderInfo:
    return loaderInfo(ctx);
  case Phase::Write:
    return write(ctx);
  case Phase::RestartIdentity:
    return restartIdentity(ctx);
  case Phase::RestartInfo:
    return restartInfo(ctx);
  }
  // Each enumerator returns from the switch, so this is reached only if phase_ holds some other
  // value.
  return end(ctx, UpdateError(), "internal state lost");
}

StepResult UpdateOperation::start(OperationContext& ctx) {
  const auto op = ctx.link().operation();
  facade_ = ctx.session().facade();
  updateParam* u = updaterOf(facade_);
  if (!facade_ || !u)
    return end(ctx, UpdateFailure::GoToLoader, "no controller is set up");
  // Every update starts clean: an earlier result must not speak for this one.
  u->outcome = UpdateCode::None;
  u->error = UpdateError();
  {
    const DeviceInfo& d = facade_->info();
    plan_.pcbId = facade_->identity().pcbId;
    plan_.port = ctx.session().state()->port;
    plan_.userBefore = versionText(d.userFwMajor, d.userFwMinor);
    if (facade_->identity().coreRequired || !facade_->identity().coreFirmwareName.empty())
      plan_.coreBefore = versionText(d.coreFwMajor, d.coreFwMinor);
  }
  plan_.online = request_.source == UpdateSource::Online;
  if (plan_.online) {
    plan_.configuredUser = u->confUserName;
    plan_.configuredCore = facade_->identity().coreRequired ? u->confCoreName : std::string();
  } else {
    planOfflineFiles(request_.offline, &plan_);
  }
  if (request_.source == UpdateSource::Online) {
    report(ctx, 0, UpdatePhase::Download, UpdatePart::User);
    return again(Phase::FetchUser, 0);
  }
  const OfflineImages& off = request_.offline;
  if (!off.ok)
    return end(ctx, off.error,
               off.detail.empty() ? "the firmware files are not ready" : off.detail);
  u->userImage = off.userImage;
  u->coreImage = off.coreImage;
  u->fileLoaderName = off.fileLoaderName;
  u->fileProductLine = off.fileProductLine;
  u->fileProductLines = off.fileProductLines;
  if (facade_->identity().coreRequired && u->coreImage.imageLength <= 0)
    return end(ctx, UpdateFailure::NoCore,
               "the controller has a core part and no \"_core.bin\" file was found");
  if (!filesFit(*u, facade_->identity()))
    return end(ctx, UpdateFailure::ProductMismatch,
               "the files are for " + describeProductLines(u->fileProductLines) + " loader " +
                   u->fileLoaderName + ", the controller is " + facade_->identity().productLine +
                   " loader " + facade_->identity().loaderName);
  return again(Phase::Backup, 0);
}

StepResult UpdateOperation::fetch(OperationContext& ctx, bool core) {
  FirmwareIdentity id;
  std::string name;
  std::string version;
  bool coreRequired = false;
  {
    const auto op = ctx.link().operation();
    updateParam* u = updaterOf(facade(ctx));
    if (!u)
      return end(ctx, UpdateFailure::GoToLoader, "the controller was replaced during the update");
    id = {facade_->identity().productLine, facade_->identity().loaderName,
          facade_->identity().pcbId};
    name = core ? u->confCoreName : u->confUserName;
    version = core ? u->confCoreVersion : u->confUserVersion;
    coreRequired = facade_->identity().coreRequired;
  }
  // The transfer runs without the device lock: it does not touch the controller.
  FirmwareImage image;
  FetchStatus status;
  const int rc = fetchImage(request_.server, id, image, name, core ? "core" : "user", version,
                            status, &ctx.cancelFlag());
  const auto op = ctx.link().operation();
  updateParam* u = updaterOf(facade(ctx));
  if (!u)
    return end(ctx, UpdateFailure::GoToLoader, "the controller was replaced during the update");
  if (status.versionMajor != -1 || status.versionMinor != -1) {
    u->serverVersionMajor = status.versionMajor;
    u->serverVersionMinor = status.versionMinor;
    (core ? plan_.serverCore : plan_.serverUser) =
        versionText(status.versionMajor, status.versionMinor);
  }
  if (rc < 0) {
    u->outcome = status.outcome;
    return end(ctx, status.error, status.reason);
  }
  (core ? u->coreImage : u->userImage) = std::move(image);
  // An answer without its version gives the version it was asked for.
  std::string& planned = core ? plan_.serverCore : plan_.serverUser;
  if (planned.empty())
    planned = version;
  if (core) {
    diagPrintf("update core size%d\n", u->coreImage.imageLength);
    return again(Phase::Backup, 0);
  }
  if (coreRequired) {
    report(ctx, 3, UpdatePhase::Download, UpdatePart::Core);
    return again(Phase::FetchCore, 0);
  }
  u->coreImage = FirmwareImage();
  return again(Phase::Backup, 0);
}

StepResult UpdateOperation::backup(OperationContext& ctx) {
  std::string userName;
  std::string coreName;
  DeviceInfo info;
  {
    const auto op = ctx.link().operation();
    updateParam* u = updaterOf(facade(ctx));
    if (!u)
      return end(ctx, UpdateFailure::GoToLoader, "the controller was replaced during the update");
    userName = facade_->identity().userFirmwareName;
    coreName = facade_->identity().coreFirmwareName;
    info = facade_->info();
  }
  std::string error;
  backupFile_ = writeIdentityBackup(request_.backupFolder, userName, coreName, info,
                                    QDateTime::currentDateTime(), &error);
  // Without the record of what ran before, the operator could not go back: stop here,
  // before the controller is touched.
  if (backupFile_.empty())
    return end(ctx, UpdateFailure::Backup, error);
  // The last word before the controller is touched: what will be written over what.
  UpdateProgress p;
  p.phase = UpdatePhase::HandOff;
  p.plan = std::make_shared<const UpdatePlan>(plan_);
  report(ctx, 5, p);
  return again(Phase::HandOff, 0);
}

StepResult UpdateOperation::handOff(OperationContext& ctx) {
  const auto op = ctx.link().operation();
  const DeviceStep step("handing the controller to its loader");
  updateParam* u = updaterOf(facade(ctx));
  if (!u)
    return end(ctx, UpdateFailure::GoToLoader, "the controller was replaced during the update");
  u->error = UpdateFailure::GoToLoader;
  u->outcome = UpdateCode::LoaderEntry;
  // A fresh search: the mode is the one the controller enumerates with now.
  ctx.link().closeDevice();
  if (!ctx.link().ensureConnected())
    return end(ctx, UpdateError(), "the controller cannot be opened");
  const uint8_t mode = ctx.link().deviceMode();
  if (mode == kDeviceModeLoader)
    return again(Phase::LoaderInfo, 0);
  if (mode != kDeviceModeApp) {
    u->outcome = UpdateCode::UnknownMode;
    return end(ctx, UpdateError(), "the controller is neither in application nor in loader mode");
  }
  sendEnterLoader(ctx.link());
  ctx.link().closeDevice();
  tries_ = 0;
  return again(Phase::HandOffWait, kHandOffWaitMs);
}

StepResult UpdateOperation::handOffWait(OperationContext& ctx) {
  const auto op = ctx.link().operation();
  ++tries_;
  // Tries 1 to 4 show as 6 to 9 percent, just below the 10 that loaderInfo() reports.
  report(ctx, 5 + tries_, UpdatePhase::HandOff);
  // Closed and searched anew on every try: an application that has not restarted yet
  // must not be taken for the controller's last word.
  ctx.link().closeDevice();
  // The order matters: the mode is read only once a device has been opened.
  if (ctx.link().ensureConnected() && ctx.link().deviceMode() == kDeviceModeLoader)
    return again(Phase::LoaderInfo, 0);
  if (tries_ < kHandOffTries)
    return again(Phase::HandOffWait, kHandOffWaitMs);
  return end(ctx, UpdateError(),
             "the controller did not come back in its loader within " +
                 std::to_string(kHandOffTries * kHandOffWaitMs / 1000) + " s");
}

StepResult UpdateOperation::loaderInfo(OperationContext& ctx) {
  const auto op = ctx.link().operation();
  const DeviceStep step("loader information (0x5D)");
  Collect* f = facade(ctx);
  updateParam* u = updaterOf(f);
  if (!u)
    return end(ctx, UpdateError(), "the controller was replaced during the update");
  const int r = f->readLoaderInfo();
  if (r <= 0) {
    u->outcome = UpdateCode::LoaderInfo;
    return end(ctx, UpdateFailure::FwInformation,
               r == -2   ? "the loader's identity is not accepted"
               : r == -3 ? "the controller does not report its loader stage"
                         : deviceErrorOr("the loader does not answer"));
  }
  const bool loaderIsKym = facade_->identity().productLine == "KYM";
  if (loaderIsKym != f->isKym())
    return end(ctx, UpdateFailure::ProductMismatch,
               "the loader reports product line " + facade_->identity().productLine +
                   "; the controller was set up as " + (f->isKym() ? "KYM" : "KY"));
  if (request_.source == UpdateSource::Offline && !filesFit(*u, facade_->identity()))
    return end(ctx, UpdateFailure::ProductMismatch,
               "the files are for " + describeProductLines(u->fileProductLines) + " loader " +
                   u->fileLoaderName + ", the loader is " + facade_->identity().productLine +
                   " loader " + facade_->identity().loaderName);
  writer_ = std::make_unique<FirmwareWriter>(ctx.link(), *f, *u);
  report(ctx, 10, writer_->progress());
  return again(Phase::Write, 0);
}

StepResult UpdateOperation::write(OperationContext& ctx) {
  if (!facade(ctx))
    return end(ctx, UpdateFailure::UpdateFailed, "the controller was replaced during the update");
  const FirmwareWriter::Step s = writer_->step();
  report(ctx, writingPercent(writer_->percent()), writer_->progress());
  if (!s.done)
    return again(Phase::Write, s.delayMs);
  if (s.result < 0)
    return end(ctx, UpdateFailure::UpdateFailed, writer_->failure());
  const auto op = ctx.link().operation();
  ctx.link().closeDevice();
  facade_->deviceReady = false;
  // Only what the restarted application answers counts: nothing from before the update.
  facade_->info() = DeviceInfo();
  tries_ = 0;
  report(ctx, 90, UpdatePhase::Restart);
  return again(Phase::RestartIdentity, kRestartWaitMs);
}

// Both restart phases come here when an attempt fails, and it starts over at the identity read.
// Only restartIdentity() counts, so a failed information read belongs to the same attempt.
StepResult UpdateOperation::nextRestartAttempt(OperationContext& ctx) {
  if (tries_ < kRestartAttempts)
    return again(Phase::RestartIdentity, kRestartWaitMs);
  return end(ctx, UpdateFailure::UpdateFailed,
             "the controller did not come back with its application after " +
                 std::to_string(kRestartAttempts) + " attempts");
}

StepResult UpdateOperation::restartIdentity(OperationContext& ctx) {
  ++tries_;
  // Attempts 1 to 8 show as 91 to 98 percent; 100 is left to end().
  report(ctx, 90 + tries_, UpdatePhase::Restart);
  const auto op = ctx.link().operation();
  const DeviceStep step("waiting for the restart");
  Collect* f = facade(ctx);
  if (!f)
    return end(ctx, UpdateFailure::UpdateFailed, "the controller was replaced during the update");
  // A read that succeeds but reports another stage counts as a failed attempt too.
  if (f->readIdentity() > 0 && f->identity().controllerStage == 10)
    return again(Phase::RestartInfo, kRestartWaitMs);
  return nextRestartAttempt(ctx);
}

StepResult UpdateOperation::restartInfo(OperationContext& ctx) {
  const auto op = ctx.link().operation();
  const DeviceStep step("waiting for the restart");
  Collect* f = facade(ctx);
  if (!f)
    return end(ctx, UpdateFailure::UpdateFailed, "the controller was replaced during the update");
  // A controller that shows up in its loader again has not started the new application.
  if (!ctx.link().ensureConnected() || ctx.link().deviceMode() == kDeviceModeLoader)
    return nextRestartAttempt(ctx);
  uint8_t* answer = ctx.link().sharedReport();
  if (ctx.link().queryFeatureN(protocol::kDeviceInfo, answer, 64) < 0)
    return nextRestartAttempt(ctx);
  f->parseDeviceInfo(answer);
  const DeviceInfo& d = f->info();
  if (d.fps > 0 && d.dataReady != 0) {
    updaterOf(f)->outcome = UpdateCode::Success; // start() refused a facade without one
    return end(ctx, UpdateError(), std::string());
  }
  return nextRestartAttempt(ctx);
}

StepResult UpdateOperation::end(OperationContext& ctx, const UpdateError& error,
                                const std::string& detail) {
  auto out = std::make_shared<UpdateOutcome>();
  {
    const auto op = ctx.link().operation();
    Collect* f = facade(ctx);
    updateParam* u = updaterOf(f);
    if (u) {
      if (!error.empty())
        u->error = error;
      out->outcome = u->outcome;
      out->error = u->error;
      // The controller is identified anew after every update: what it runs now (the new
      // firmware, its loader, or the old firmware) is shown, never what it ran before.
      f->deviceReady = false;
      out->loader =
          ctx.link().deviceMode() == kDeviceModeLoader || facade_->identity().controllerStage == 9;
      if (out->ok()) {
        // The hand-off's provisional text does not outlive a success.
        u->error = UpdateError();
        out->error = UpdateError();
        out->loader = false;
        const DeviceInfo& d = f->info();
        out->user =
            FirmwareVersion{facade_->identity().userFirmwareName, d.userFwMajor, d.userFwMinor};
        if (facade_->identity().coreRequired || !facade_->identity().coreFirmwareName.empty())
          out->core =
              FirmwareVersion{facade_->identity().coreFirmwareName, d.coreFwMajor, d.coreFwMinor};
      }
    } else {
      out->error = error;
    }
    out->detail = out->ok() ? std::string() : detail;
    out->backupFile = backupFile_;
    // A PCB identifier that the set-up could not read is known once the loader answered
    // with it: the record names the controller either way.
    if (plan_.pcbId.empty() && f)
      plan_.pcbId = f->identity().pcbId;
    out->plan = plan_;
    out->step = out->ok() ? std::string() : stepName();
    ctx.session().publishState();
  }
  if (out->ok())
    report(ctx, 100, UpdatePhase::Restart);
  OperationResult r;
  r.ok = out->ok();
  r.code = static_cast<int>(out->outcome);
  r.message = out->ok() ? "Update Success"
                        : out->errorText() + (out->detail.empty() ? "" : " (" + out->detail + ")");
  r.data = out;
  return StepResult::finish(std::move(r));
}

std::string UpdateOperation::stepName() const {
  switch (phase_) {
  case Phase::Start:
    return "start";
  case Phase::FetchUser:
    return "downloading the user image";
  case Phase::FetchCore:
    return "downloading the core image";
  case Phase::Backup:
    return "backup";
  case Phase::HandOff:
  case Phase::HandOffWait:
    return "hand-off";
  case Phase::LoaderInfo:
    return "loader information";
  case Phase::Write:
    return "writing";
  case Phase::RestartIdentity:
  case Phase::RestartInfo:
    return "restart";
  }
  return std::string();
}

OperationResult UpdateOperation::cancelled(OperationContext& ctx) {
  std::string detail = "cancelled";
  // Never stop half-way through the flash: write the rest and the finish command.
  if (phase_ == Phase::Write && writer_ && !writer_->finished()) {
    // Blocks until the writer has ended, since no further step() will come to continue it.
    const int rc = writer_->runToEnd();
    detail = rc >= 0 ? "cancelled after the writing was completed; the controller restarts"
                     : "cancelled; the writing failed: " + writer_->failure();
    const auto op = ctx.link().operation();
    ctx.link().closeDevice();
  }
  // Goes through end() so that a cancelled update also clears deviceReady and publishes the state.
  StepResult s = end(ctx, UpdateError(), detail);
  // The result data is const, so a copy is changed. The static cast holds because end() stores an
  // UpdateOutcome in every result.
  auto out = std::make_shared<UpdateOutcome>(
      *std::static_pointer_cast<const UpdateOutcome>(s.result.data));
  out->cancelled = true;
  // end() leaves the detail empty when the outcome is Success; the message below still needs a
  // text.
  if (out->detail.empty())
    out->detail = detail;
  OperationResult r = s.result;
  r.ok = false;
  r.cancelled = true;
  r.message = "update cancelled: " + out->detail;
  r.data = out;
  return r;
}

UpdateOutcome runUpdate(DeviceAccess& session, UpdateRequest request,
                        const std::function<void(const OperationProgress&)>& onProgress,
                        const std::atomic<bool>* cancel) {
  UpdateOperation op(std::move(request));
  const OperationResult r = runOperation(op, session, onProgress, cancel);
  // A result that does not carry an UpdateOutcome is turned into one with only the message, and
  // its outcome None reads as not ok.
  if (auto out = std::dynamic_pointer_cast<const UpdateOutcome>(r.data))
    return *out;
  UpdateOutcome o;
  o.detail = r.message;
  return o;
}
