// kyctl update (offline, online, check) and kyctl image (pack, check).
#include "cli/cli.h"

#include "core/history/station_history.h"
#include "core/link/device_error.h"
#include "core/link/file_writer.h"
#include "core/link/firmware_constants.h"
#include "core/link/regular_file.h"
#include "core/update/firmware_image.h"
#include "core/update/run_update.h"
#include "core/update/update_config.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

// Set by the signal handler and handed by address to ::runUpdate, which is how Ctrl-C reaches a
// running update.
std::atomic<bool> interrupted{false};

// Does nothing but store the flag, since little else is allowed inside a signal handler. C linkage
// matches what std::signal expects.
extern "C" void onInterrupt(int) {
  interrupted = true;
}

// Ctrl-C during an update asks it to stop; it finishes the flash writing first.
class InterruptGuard {
public:
  InterruptGuard() {
    // Cleared before the handlers are installed; the other way round, a signal arriving in between
    // would be wiped out.
    interrupted = false;
    previousInt_ = std::signal(SIGINT, onInterrupt);
    previousTerm_ = std::signal(SIGTERM, onInterrupt);
  }
  // Puts back the handlers found by the constructor, so Ctrl-C has its earlier effect again once
  // the guard's scope ends.
  ~InterruptGuard() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
  }
  // A copy would restore the handlers when it is destroyed, while the first guard is still in use.
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
  void (*previousInt_)(int);
  void (*previousTerm_)(int);
};

// An unknown version becomes null, which keeps it apart from a version that is really 0.0.
QJsonValue versionJson(const std::optional<FirmwareVersion>& v) {
  if (!v)
    return QJsonValue(QJsonValue::Null);
  return QJsonObject{
      {"name", QString::fromStdString(v->name)}, {"major", v->major}, {"minor", v->minor}};
}

// Name, space, major and minor, or the numbers alone when the name is empty: "2.7" without a stray
// space in front.
std::string versionText(const FirmwareVersion& v) {
  return (v.name.empty() ? std::string() : v.name + " ") + std::to_string(v.major) + "." +
         std::to_string(v.minor);
}

QJsonObject planJson(const UpdatePlan& p) {
  QJsonArray files;
  for (const UpdatePlan::File& f : p.files)
    files.append(QJsonObject{{"name", QString::fromStdString(f.name)},
                             {"bytes", static_cast<double>(f.bytes)}});
  QJsonObject j{{"source", p.online ? "online" : "offline"},
                {"files", files},
                {"userBefore", QString::fromStdString(p.userBefore)},
                {"coreBefore", QString::fromStdString(p.coreBefore)},
                {"pcbId", QString::fromStdString(p.pcbId)}};
  // The server versions exist only for an online plan; offline the two keys are left out rather
  // than sent empty.
  if (p.online) {
    j["serverUser"] = QString::fromStdString(p.serverUser);
    j["serverCore"] = QString::fromStdString(p.serverCore);
  }
  return j;
}

// The plan, before anything is written.
void printPlan(const UpdatePlan& p) {
  printLine("writing " + updatePlanWhat(p));
  printLine("running now: " + updatePlanRunning(p));
}

// Every attempt is a row of the station history; a database that cannot be written is
// warned about and leaves the update's result as it is.
void recordAttempt(const UpdateOutcome& o) {
  // The time is taken here, so the row carries the end of the attempt, and in UTC it does not
  // depend on the station's time zone.
  recordUpdateAttempt(updateAttemptOf(o, QString(), QString(), QDateTime::currentDateTimeUtc()),
                      HistorySettings::load());
}

// The common end of an attempt, including one refused before the device was opened: it records the
// attempt, prints the result and yields the exit code. Recording comes first, so the history gets
// its row whichever way the result is printed.
int printOutcome(const Context& ctx, const UpdateOutcome& o) {
  recordAttempt(o);
  if (ctx.json) {
    QJsonObject j{{"outcome", static_cast<int>(o.outcome)},
                  {"errorText", QString::fromStdString(o.errorText())},
                  {"user", versionJson(o.user)},
                  {"core", versionJson(o.core)}};
    // detail appears only after a failure and backup only when a file was named; the remaining
    // keys are present in each object, so a script can read them without a test.
    if (!o.ok())
      j["detail"] = QString::fromStdString(o.detail);
    j["loader"] = o.loader;
    if (!o.backupFile.empty())
      j["backup"] = QString::fromStdString(o.backupFile);
    j["plan"] = planJson(o.plan);
    j["userBefore"] = QString::fromStdString(o.plan.userBefore);
    j["coreBefore"] = QString::fromStdString(o.plan.coreBefore);
    j["userAfter"] = QString::fromStdString(o.userAfter());
    j["coreAfter"] = QString::fromStdString(o.coreAfter());
    j["wentDown"] = o.wentDown();
    j["failedStep"] = QString::fromStdString(o.step);
    printJson(j);
  } else if (o.ok()) {
    printLine("Update Success");
    if (o.user)
      printLine("user firmware " + versionText(*o.user));
    if (o.core)
      printLine("core firmware " + versionText(*o.core));
    printLine("versions: " + o.versionsLine());
    if (o.wentDown())
      printLine("note: a firmware version went down");
  }
  // Reached in both output modes. With --json a failure has its object printed already and still
  // goes through fail() for the message and the exit code.
  if (o.ok())
    return Ok;
  const std::string reason = o.errorText();
  std::string text = "Update Fail: " + reason;
  // The detail goes in brackets only when there is a reason before it: reason A with detail B
  // gives "Update Fail: A (B)", and without a reason it is "Update Fail: B".
  if (!o.detail.empty())
    text += (reason.empty() ? "" : " (") + o.detail + (reason.empty() ? "" : ")");
  if (o.loader)
    text += "; the controller runs its loader: run the update again to restore its firmware";
  return fail(DataError, text);
}

// The plan on standard output once the update knows it (before the controller is handed
// to its loader; not with --json, whose object holds it); the progress line rewritten in
// place on a terminal.
std::function<void(const OperationProgress&)> progressLine(bool json) {
  // Tested once, here, and captured, so the choice holds for the whole update.
  const bool terminal = isatty(fileno(stderr));
  // last remembers the line on the screen from one call to the next, which is why the lambda is
  // mutable. The terminal and JSON choices are copied in, so the function can outlive this call.
  return [last = std::string(), terminal, json](const OperationProgress& p) mutable {
    // Null when the progress carries no update data; such a report still moves the progress line.
    const auto* u = dynamic_cast<const UpdateProgress*>(p.data.get());
    if (u && u->plan && !json) {
      // A progress line has no line end of its own. Ending it here lets the plan start on a fresh
      // line; off a terminal last stays empty and nothing is written.
      if (!last.empty())
        std::fputs("\n", stderr);
      printPlan(*u->plan);
      // The plan goes to standard output and the progress to standard error; flushing now makes
      // the plan appear before the progress that follows.
      std::fflush(stdout);
      // Forgotten so that the next progress is drawn below the plan even if its text is unchanged.
      last.clear();
    }
    if (!terminal)
      return;
    // The figure in brackets is the whole update; while writing the text names the part
    // only, so that the two never disagree.
    std::string step = p.step;
    if (u && u->phase == UpdatePhase::Write)
      step =
          std::string("writing the ") + (u->part == UpdatePart::Core ? "core" : "user") + " part";
    char line[128];
    // The carriage return goes back to the start of the line, and padding the text to 40
    // characters covers the rest of a longer one before it. A negative percentage is shown as 0.
    std::snprintf(line, sizeof line, "\r[%3d%%] %-40s", std::max(p.percent, 0), step.c_str());
    // Identical reports are not redrawn.
    if (line != last) {
      std::fputs(line, stderr);
      std::fflush(stderr);
      last = line;
    }
  };
}

int runCheck(Context& ctx) {
  if (!ctx.open())
    return DataError;
  const DeviceStatePtr s = ctx.session.state();
  // A non-empty reason means the controller's identity cannot be sent; the command then stops
  // before the server is asked.
  const std::string unsent = unsentIdentityReason(*s);
  if (!unsent.empty())
    return fail(DataError, "update check not asked: " + unsent);
  const UpdateCheckAnswer a = runUpdateCheck(
      updateCheckRequestFor({s->productLine, s->loaderName, s->pcbId}, s->coreRequired));
  // Only outcome 3 counts as an offer. Any other value leads to DataError below, with or without
  // an error text.
  const bool offered = a.outcome == 3;
  if (ctx.json) {
    QJsonObject j{{"outcome", a.outcome},
                  {"offered", offered},
                  {"user", QJsonObject{{"major", a.userMajor}, {"minor", a.userMinor}}}};
    // Null says that the core version was not checked, which zeros would hide.
    j["core"] = a.coreChecked
                    ? QJsonValue(QJsonObject{{"major", a.coreMajor}, {"minor", a.coreMinor}})
                    : QJsonValue(QJsonValue::Null);
    if (!a.error.empty())
      j["error"] = QString::fromStdString(a.error);
    // The object is printed for a failed check as well; the exit code is decided afterwards, the
    // same way for both output modes.
    printJson(j);
  } else if (offered) {
    printLine("the firmware server offers user " + std::to_string(a.userMajor) + "." +
              std::to_string(a.userMinor) +
              (a.coreChecked
                   ? ", core " + std::to_string(a.coreMajor) + "." + std::to_string(a.coreMinor)
                   : std::string()));
  }
  if (offered)
    return Ok;
  return fail(DataError, a.error.empty() ? "the firmware server offers nothing for this controller"
                                         : "update check failed: " + a.error);
}

// Selects the mode and checks its arguments before the device is opened. --check asks the server
// and returns; the other two modes fill one UpdateRequest and share the path through ::runUpdate
// and printOutcome.
int cmdUpdate(Context& ctx, const std::vector<std::string>& args) {
  const std::string usage = "usage: kyctl update --offline [DIR] | --online | --check";
  if (args.empty())
    return fail(UsageError, usage);
  const std::string mode = args[0];
  if (mode == "--check") {
    if (args.size() != 1)
      return fail(UsageError, usage);
    return runCheck(ctx);
  }
  UpdateRequest req;
  if (mode == "--offline") {
    if (args.size() > 2)
      return fail(UsageError, usage);
    req.source = UpdateSource::Offline;
    // The files are checked before the controller is touched.
    req.offline = prepareOfflineImages(args.size() == 2 ? args[1] : std::string("."));
    if (!req.offline.ok) {
      // Refused files end the command with the device unopened. The outcome is still built from
      // whatever plan the files allow, so the attempt is recorded and --json prints an object of
      // the usual form.
      UpdatePlan plan;
      planOfflineFiles(req.offline, &plan);
      return printOutcome(ctx, notStartedOutcome(req.offline, plan, "files"));
    }
  } else if (mode == "--online") {
    if (args.size() != 1)
      return fail(UsageError, usage);
    req.source = UpdateSource::Online;
    req.server = FirmwareServerSettings::load();
  } else {
    return fail(UsageError, usage);
  }
  if (!ctx.open())
    return DataError;
  // Installed after the device is open, so until then Ctrl-C ends the program as before. The guard
  // lasts to the end of the function, which includes printing and recording the outcome.
  InterruptGuard guard;
  const bool terminal = isatty(fileno(stderr));
  auto onProgress = progressLine(ctx.json);
  // The leading :: selects the function outside namespace cli. The request is moved in and must
  // not be used after this call.
  const UpdateOutcome o = ::runUpdate(ctx.session, std::move(req), onProgress, &interrupted);
  // Ends the progress line, so the result starts on its own line.
  if (terminal)
    std::fputs("\n", stderr);
  return printOutcome(ctx, o);
}

int cmdImage(Context& ctx, const std::vector<std::string>& args) {
  const std::string usage = "usage: kyctl image pack RAW OUT | kyctl image check FILE";
  if (args.size() == 3 && args[0] == "pack") {
    // The largest raw size that still leaves room for the trailer within an image.
    const qint64 limit = firmware::kImageCapacity - firmware::kTrailerBytes;
    QByteArray data;
    QString why;
    // The hint about the limit depends on the reader's reason starting with "larger"; a change to
    // that wording would drop the hint without an error.
    if (!readRegularFile(QString::fromStdString(args[1]), limit, &data, &why))
      return fail(DataError,
                  "cannot read " + args[1] + ": " + why.toStdString() +
                      (why.startsWith("larger") ? " (an image holds at most " +
                                                      std::to_string(limit) + " firmware bytes)"
                                                : std::string()));
    // The reader has the upper limit already; an empty file is what this adds, since a trailer
    // alone is no firmware.
    if (data.isEmpty() || data.size() > limit)
      return fail(DataError, args[1] + " must hold 1 to " + std::to_string(limit) + " bytes");
    const QString out = QString::fromStdString(args[2]);
    // An existing firmware file is never replaced: a second one with another name would
    // also confuse the offline search.
    if (QFileInfo::exists(out))
      return fail(DataError, args[2] + " exists; remove it or choose another name");
    const std::vector<uint8_t> image =
        appendTrailer(std::vector<uint8_t>(data.begin(), data.end()));
    const std::string text = imageText(image.data(), image.size(), 16);
    // The check above gives the clear message; these options apply the same rule at the moment of
    // writing, for a file that turned up in between. The folder has to exist.
    WriteOptions never;
    never.keepExisting = true; // also a link left there, even one to nothing
    never.createFolder = false;
    std::string error;
    if (!writeFileSafely(args[2], text, &error, never))
      return fail(DataError, "cannot write " + args[2] + ": " + error);
    // This is a note, not a refusal: the image is already written and the command still returns
    // Ok. The range is the one the update accepts, narrower than what pack itself allows.
    const bool accepted = data.size() >= firmware::kMinFileFirmwareBytes &&
                          data.size() <= firmware::kMaxFileFirmwareBytes;
    // On standard error, so that the JSON on standard output stays parseable.
    if (!accepted)
      std::fprintf(stderr,
                   "kyctl: note: %lld firmware bytes are outside %d..%d; the update refuses "
                   "this image\n",
                   static_cast<long long>(data.size()), firmware::kMinFileFirmwareBytes,
                   firmware::kMaxFileFirmwareBytes);
    // numbers counts the bytes of the whole image, trailer included; firmwareBytes counts the raw
    // input only.
    if (ctx.json)
      printJson(QJsonObject{{"file", out},
                            {"firmwareBytes", static_cast<int>(data.size())},
                            {"numbers", static_cast<int>(image.size())},
                            {"accepted", accepted}});
    else
      printLine(args[2] + ": " + std::to_string(data.size()) + " firmware bytes and the " +
                std::to_string(firmware::kTrailerBytes) + "-byte trailer");
    return Ok;
  }
  if (args.size() == 2 && args[0] == "check") {
    FirmwareImage image;
    // The image itself is not used further; the status and the two counts in the check result are
    // what gets reported.
    const ImageFileCheck c = loadImageFile(args[1], image);
    const bool ok = c.status == ImageLoad::Loaded;
    const std::string reason = ok ? std::string() : imageLoadReason(c);
    // reason is present only for an invalid file. In text mode a failure prints nothing here,
    // because fail() below reports it in both modes.
    if (ctx.json) {
      QJsonObject j{{"file", QString::fromStdString(args[1])},
                    {"valid", ok},
                    {"numbers", c.numbers},
                    {"firmwareBytes", c.firmwareBytes}};
      if (!ok)
        j["reason"] = QString::fromStdString(reason);
      printJson(j);
    } else if (ok) {
      printLine(args[1] + ": valid, " + std::to_string(c.firmwareBytes) + " firmware bytes");
    }
    return ok ? Ok : fail(DataError, args[1] + ": " + reason);
  }
  return fail(UsageError, usage);
}

} // namespace

// Built during static initialisation, like the other registrations. The figures in the help (4096,
// 121856, 32 bytes, 16 a line) are plain text and do not follow the firmware constants, so a
// change there has to be repeated here; the same goes for the JSON keys listed for printOutcome
// and cmdImage.
static const Registration updateCommands({
    {"update", "update the controller's firmware (offline files, firmware server)",
     "usage: kyctl [OPTIONS] update --offline [DIR]\n"
     "       kyctl [OPTIONS] update --online\n"
     "       kyctl [OPTIONS] update --check\n\n"
     "--offline  writes the firmware files of DIR (default: the current folder): the one\n"
     "           file whose name contains \"_user.bin\" and, for controllers with a core\n"
     "           part, the one whose name contains \"_core.bin\". The names carry the\n"
     "           identity: characters 1-2 the loader; the product line is characters\n"
     "           4-6 or the run from character 4 up to the next \"_\" (L2_KY_user.bin;\n"
     "           M3_KYM_user.bin and M3_KYMv2_user.bin for KYM). Every file is checked\n"
     "           (trailer, size) before the controller is touched.\n"
     "--online   fetches the images named in kyctrl.conf (USER_NAME, USER_VER, CORE_NAME,\n"
     "           CORE_VER) from the firmware server of the \"Network\" settings in\n"
     "           Soft.ini, then writes them.\n"
     "--check    asks the firmware server whether it offers the configured firmware for\n"
     "           this controller (exit 0 when it does).\n\n"
     "An update backs the running firmware's names and versions up into\n"
     "confback/qvctrl<stamp>.conf, hands the controller to its loader, writes and\n"
     "verifies every part and waits for the restarted application (a KY copy the\n"
     "loader does not confirm within three polls is logged; the restart decides). A\n"
     "controller left in its loader (PID 0x5003) by a failed update is found again by\n"
     "the next update.\n"
     "Ctrl-C never interrupts the flash writing: the parts still to write and the\n"
     "finish command are sent first.\n\n"
     "Before the controller is handed to its loader the plan is printed: what will be\n"
     "written (the files and their sizes; online the server's versions) and the\n"
     "versions running now. After a success a line names the versions before and after\n"
     "and says so when one went down. Every attempt is a row of the station history\n"
     "(kyctl history --updates).\n"
     "On a terminal a progress line is shown on standard error. With --json: one object\n"
     "{outcome, errorText, user, core, detail, loader, backup, plan, userBefore,\n"
     "coreBefore, userAfter, coreAfter, wentDown, failedStep}; user and core are the\n"
     "versions the restarted controller reports (null when unknown); versions are\n"
     "\"2.7\" (\"\" when unknown); failedStep names where a failed update stopped.\n"
     "outcome 64 is success; exit 0 only then.\n",
     cmdUpdate, 200},
    {"image", "make or verify a firmware image file",
     "usage: kyctl [OPTIONS] image pack RAW OUT\n"
     "       kyctl [OPTIONS] image check FILE\n\n"
     "pack   writes OUT, the image file of the raw firmware binary RAW: whitespace-\n"
     "       separated two-digit hexadecimal numbers (16 a line) with the 32-byte\n"
     "       trailer (marker and XOR fold). OUT must not exist. Firmware outside 4096 to\n"
     "       121856 bytes is packed with a note: the update refuses it.\n"
     "check  verifies an image file as the offline update does: numbers, trailer marker,\n"
     "       trailer fold, firmware size. Exit 0 when the update would accept it.\n"
     "       With --json: {file, valid, numbers, firmwareBytes, reason}.\n",
     cmdImage, 210},
});

} // namespace cli
