// kyctl calibrate and rotate: the calibration run headless, and the KYM touch rotation.
#include "cli/cli.h"

#include "core/calibration/calibration_operation.h"
#include "core/calibration/calibration_verify.h"
#include "core/calibration/rotation_math.h"
#include "core/config/config_dir.h"
#include "core/device/collect.h"
#include "core/link/device_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <optional>

namespace cli {

namespace {

// In seconds, for a run without --timeout. The calibration and the accuracy check each turn it
// into their own number of polls, so --verify can take up to twice this long.
constexpr int kDefaultTimeoutS = 120;
// Failed status polls in a row (80 ms apart) after which a headless run gives up.
constexpr int kMaxFailedPolls = 25;

// "WxH" with two positive integers.
bool parseSize(const std::string& text, int* w, int* h) {
  // Only a lower-case x separates the two numbers: "1920x1080" gives two parts, "1920X1080" one
  // and "1x2x3" three, and the last two are refused.
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char('x'));
  if (parts.size() != 2)
    return false;
  bool okW = false;
  bool okH = false;
  *w = parts[0].toInt(&okW);
  *h = parts[1].toInt(&okH);
  // Both outputs were written before this test, so after false they may hold 0 or a refused
  // number. Callers must give up on false, as the ones here do by returning a usage error.
  return okW && okH && *w > 0 && *h > 0;
}

// "X,Y,W,H" (width and height may be negative: a rectangle dragged up or left).
bool parseArea(const std::string& text, CalRect* r) {
  // Checks the form only. Whether the rectangle is large enough for the screen is up to
  // calAreaAccepted(), which runCalibrate() asks later.
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char(','));
  if (parts.size() != 4)
    return false;
  int v[4] = {};
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    // Trimming allows blanks after the commas, as in "10, 20, 300, 200". The numbers are gathered
    // in v first, so *r changes only when all four are good.
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok)
      return false;
  }
  *r = {v[0], v[1], v[2], v[3]};
  return true;
}

// The value after option args[i] (i moved past it), or nothing when args[i] is not one of
// `names`; *missing when it is one but no value follows.
std::optional<std::string> optionValue(const std::vector<std::string>& args, size_t* i,
                                       std::initializer_list<const char*> names, bool* missing) {
  // There are three outcomes: an unknown name returns nothing and leaves *missing alone, a known
  // name at the end of the list sets *missing, and otherwise the value is returned. As *missing is
  // never cleared here, the caller must pass it in as false each time.
  bool known = false;
  for (const char* n : names)
    known = known || args[*i] == n;
  if (!known)
    return std::nullopt;
  if (*i + 1 >= args.size()) {
    *missing = true;
    return std::nullopt;
  }
  // Leaves the index on the value, so that the caller's own ++i moves to the next option and does
  // not read the value as one.
  ++*i;
  // The value is taken whatever it looks like. That is what lets --area begin with a minus sign,
  // but it also means that an option name directly after --area is taken as its value.
  return args[*i];
}

// Gives the record twice: as named fields and, under "bytes", as the lower-case hexadecimal of
// what bytes() returns, two digits for each byte.
QJsonObject payloadJson(const CalPayload& p) {
  QJsonObject o{{"calDone", p.calDone}, {"areaMode", p.areaMode}, {"xMin", p.xMin},
                {"xMax", p.xMax},       {"yMin", p.yMin},         {"yMax", p.yMax}};
  // The result is kept in a named variable because QByteArray below copies from its data pointer,
  // which must still be valid at that moment.
  const auto b = p.bytes();
  o["bytes"] = QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size())).toHex());
  return o;
}

// The same fields as payloadJson() without the bytes, for the success line and for the error that
// reports a written record with touch output still off.
std::string payloadText(const CalPayload& p) {
  return "calDone " + std::to_string(p.calDone) + ", areaMode " + std::to_string(p.areaMode) +
         ", x " + std::to_string(p.xMin) + ".." + std::to_string(p.xMax) + ", y " +
         std::to_string(p.yMin) + ".." + std::to_string(p.yMax);
}

// Fixed number of decimals for the printed lines: fixed(1.256, 2) gives "1.26". JSON values go
// through rounded() so that they stay numbers.
std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Knows 1 and 2 decimals and treats any other count as 3. For example rounded(1.2346, 3) scales to
// 1234.6, rounds to 1235 and returns 1.235.
double rounded(double v, int decimals) {
  const double scale = decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : 1000.0;
  return std::round(v * scale) / scale;
}

// The accuracy check on a WxH screen of wMm x hMm: prints each target as it is asked for,
// then the errors; *json gets {targets, maxErrorMm, tolerance, pass}. Ok on pass.
int runVerify(Context& ctx, const CalGeometry& g, const CalScreenMm& mm, int timeoutS,
              QJsonObject* json) {
  QString warning;
  // A problem with the setting is only a warning, and the check goes on with the tolerance
  // returned. The warning goes to standard error, so it does not mix with the JSON.
  const double tolerance = calibrationToleranceMm(configFile(QStringLiteral("Soft.ini")), &warning);
  if (!warning.isEmpty())
    std::fprintf(stderr, "kyctl: warning: %s\n", warning.toLocal8Bit().constData());
  CalVerifyOperation::Options o;
  o.geometry = g;
  o.screenMm = mm;
  o.toleranceMm = tolerance;
  // The time limit becomes a number of polls, using the operation's own poll interval in
  // milliseconds.
  o.maxPolls = timeoutS * 1000 / o.pollMs;
  CalVerifyOperation op(o);
  // No target has the index -1, so the first progress report always prints its target.
  int shownTarget = -1;
  int shownMisclicks = 0;
  const OperationResult r = runOperation(op, ctx.session, [&](const OperationProgress& p) {
    const auto* d = dynamic_cast<const CalVerifyData*>(p.data.get());
    // Besides skipping reports without check data, this keeps d->target within the list that is
    // indexed below. With --json nothing is printed here, as loose lines would spoil the output.
    if (!d || d->target >= kCalVerifyTargets || ctx.json)
      return;
    // Progress can report an unchanged state again; a line is due only when the target or the
    // count of misclicks has changed.
    if (d->target == shownTarget && d->misclicks == shownMisclicks)
      return;
    // Indexes count from 0 and the printed targets from 1. If index 1 is reported again with one
    // misclick more, the line is "misclick: touch verification target 2 again"; a new index prints
    // its position instead.
    const CalPoint at = op.targets()[static_cast<size_t>(d->target)];
    if (d->misclicks > shownMisclicks && d->target == shownTarget)
      printLine("misclick: touch verification target " + std::to_string(d->target + 1) + " again");
    else
      printLine("touch verification target " + std::to_string(d->target + 1) + " at " +
                std::to_string(at.x) + "," + std::to_string(at.y));
    shownTarget = d->target;
    shownMisclicks = d->misclicks;
  });
  // d is null when the operation ended without check data. The JSON is then still filled in, with
  // no targets and a largest error of 0.
  const auto* d = dynamic_cast<const CalVerifyData*>(r.data.get());
  QJsonArray targets;
  if (d)
    for (size_t i = 0; i < d->touches.size(); ++i) {
      const CalVerifyTouch& t = d->touches[i];
      targets.append(QJsonObject{{"x", t.target.x},
                                 {"y", t.target.y},
                                 {"errorPx", rounded(t.errorPx, 2)},
                                 {"errorMm", rounded(t.errorMm, 3)}});
      if (!ctx.json)
        printLine("target " + std::to_string(i + 1) + " at " + std::to_string(t.target.x) + "," +
                  std::to_string(t.target.y) + ": error " + fixed(t.errorPx, 1) + " px, " +
                  fixed(t.errorMm, 2) + " mm");
    }
  // *json is set right after this, before any of the returns below, so the caller can print what
  // was measured even when the check failed.
  const bool pass = r.ok && d && d->pass;
  *json = QJsonObject{{"targets", targets},
                      {"maxErrorMm", d ? rounded(d->maxErrorMm, 3) : 0.0},
                      {"tolerance", tolerance},
                      {"pass", pass}};
  // Without a complete set of touches there is no verdict, so the operation's own message is the
  // error. Past this point d is not null.
  if (!d || !d->complete)
    return fail(DataError, r.message.empty() ? std::string("accuracy check failed") : r.message);
  if (!ctx.json)
    printLine("largest error " + fixed(d->maxErrorMm, 2) + " mm, tolerance " + fixed(tolerance, 2) +
              " mm: " + (d->pass ? "pass" : "calibrate again"));
  // Comes before the verdict: even a passed check exits with 1 when the panel is left without
  // touch output.
  if (d->touchOnFailed)
    return fail(DataError, "touch output could not be switched back on: " + d->touchOnError);
  if (!pass)
    return fail(DataError, "calibrate again: the largest error " + fixed(d->maxErrorMm, 2) +
                               " mm is above the tolerance of " + fixed(tolerance, 2) + " mm");
  return Ok;
}

} // namespace

// Every check of the command line comes before openApplication(), so a usage error never reaches
// the controller. The calibration and the optional accuracy check then run one after the other in
// the same session.
int runCalibrate(Context& ctx, const std::vector<std::string>& args) {
  CalGeometry g;
  bool haveScreen = false;
  std::optional<CalRect> area;
  int timeoutS = kDefaultTimeoutS;
  bool verify = false;
  bool verifyOnly = false;
  std::optional<CalScreenMm> screenMm;
  for (size_t i = 0; i < args.size(); ++i) {
    // A copy of the name, because optionValue() moves i on to the value while the messages below
    // still have to name the option.
    const std::string a = args[i];
    // These two take no value and are handled before optionValue(), which would treat whatever
    // follows as one.
    if (a == "--verify" || a == "--verify-only") {
      (a == "--verify" ? verify : verifyOnly) = true;
      continue;
    }
    bool missing = false;
    const std::optional<std::string> v = optionValue(
        args, &i, {"--screen", "--screen-mm", "--orientation", "--area", "--timeout"}, &missing);
    if (missing)
      return fail(UsageError, a + " needs a value");
    // v is empty for any argument that optionValue() does not know, so such an argument falls
    // through the whole chain to the last branch.
    if (a == "--screen-mm" && v) {
      int w = 0;
      int h = 0;
      if (!parseSize(*v, &w, &h))
        return fail(UsageError, "--screen-mm takes WxH in millimetres above 0");
      screenMm = CalScreenMm{static_cast<double>(w), static_cast<double>(h)};
    } else if (a == "--screen" && v) {
      if (!parseSize(*v, &g.width, &g.height))
        return fail(UsageError, "--screen takes WxH with a width and a height above 0");
      haveScreen = true;
    } else if (a == "--orientation" && v) {
      bool ok = false;
      g.orientation = QString::fromStdString(*v).toInt(&ok);
      if (!ok || g.orientation < 0 || g.orientation > 3)
        return fail(UsageError, "--orientation takes 0, 1, 2 or 3");
    } else if (a == "--area" && v) {
      CalRect r;
      if (!parseArea(*v, &r))
        return fail(UsageError, "--area takes X,Y,W,H in screen pixels");
      area = r;
    } else if (a == "--timeout" && v) {
      bool ok = false;
      timeoutS = QString::fromStdString(*v).toInt(&ok);
      // The upper limit is one day. It also keeps the later timeoutS * 1000 at no more than
      // 86,400,000, well inside a 32-bit int.
      if (!ok || timeoutS < 1 || timeoutS > 86400)
        return fail(UsageError, "--timeout takes 1..86400 seconds");
    } else {
      return fail(UsageError,
                  "calibrate: unexpected argument " + a + " (see kyctl calibrate --help)");
    }
  }
  if (!haveScreen)
    return fail(UsageError, "calibrate needs --screen WxH");
  // Pixels alone do not give a distance in millimetres, and the tolerance is in millimetres. This
  // check also guards the *screenMm uses below, which rely on the value being there.
  if ((verify || verifyOnly) && !screenMm)
    return fail(UsageError, "the accuracy check needs --screen-mm WxH (the screen's size)");
  if (verify && verifyOnly)
    return fail(UsageError, "--verify and --verify-only: choose one");
  if (verifyOnly && area)
    return fail(UsageError, "--area goes with a calibration, not with --verify-only");
  // Waits until all arguments are read because it needs the screen size, and --area may stand
  // before --screen.
  if (area && !calAreaAccepted(*area, g))
    return fail(UsageError, "--area must be at least 80 pixels and a tenth of the screen in "
                            "both directions");
  // The reason has already been printed and recorded, so only the exit code is left to return.
  if (!ctx.openApplication())
    return DataError;

  // The coordinate range comes from the connected controller, so it cannot be filled in while
  // parsing. The payload, the corner targets and the accuracy check all use it.
  g.maxCoordinate = ctx.session.facade()->range().maxCoordinate;
  if (verifyOnly) {
    QJsonObject check;
    // A failed check has already recorded its error when printJson() holds the object; the
    // returned code then makes finish() add that error to it.
    const int code = runVerify(ctx, g, *screenMm, timeoutS, &check);
    if (ctx.json)
      printJson(QJsonObject{{"screen", QJsonObject{{"width", g.width}, {"height", g.height}}},
                            {"orientation", g.orientation},
                            {"maxCoordinate", g.maxCoordinate},
                            {"verify", check}});
    return code;
  }
  // Without --area the record covers the controller's whole range. With it, area mode is switched
  // on first and calAreaLimits() returns the record with its limits taken from the rectangle.
  CalPayload payload = fullRangePayload(g.maxCoordinate);
  if (area) {
    payload.areaMode = 1;
    payload = calAreaLimits(*area, g, payload);
  }
  // Computed after the area was applied, since the corner positions depend on the payload's
  // limits.
  const auto corners = calCornerTargets(payload, g);
  auto control = std::make_shared<CalibrationControl>(payload);
  CalibrationOperation::Options options;
  // With the 80 ms interval given in the help text, the default 120 s become 120 * 1000 / 80 =
  // 1500 polls.
  options.maxPolls = timeoutS * 1000 / kCalPollMs;
  // 25 failures at 80 ms apart are about two seconds of waiting, so a lost controller ends the run
  // long before the default time limit.
  options.maxFailedPolls = kMaxFailedPolls;
  CalibrationOperation op(control, options);

  QJsonArray shown;
  // Starting at 0 means that a code of 0 at the beginning counts as unchanged and shows no target.
  int lastCode = 0;
  const OperationResult r = runOperation(op, ctx.session, [&](const OperationProgress& p) {
    const auto* snap = dynamic_cast<const CalibrationSnapshot*>(p.data.get());
    // Polls repeat the same code until the controller moves on, so a target is shown once for each
    // change and not once for each poll.
    if (!snap || !snap->answered || snap->targetCode == lastCode)
      return;
    // Remembered before the position is looked up, so a code that has no position on the screen is
    // looked up once and not at every poll.
    lastCode = snap->targetCode;
    const auto at = calTargetPosition(snap->targetCode, corners);
    if (!at)
      return;
    if (ctx.json)
      shown.append(QJsonObject{{"code", snap->targetCode}, {"x", at->x}, {"y", at->y}});
    else
      printLine("target " + std::to_string(snap->targetCode) + " at " + std::to_string(at->x) +
                "," + std::to_string(at->y));
  });
  // Null when the operation ended without result data, so each use below tests it first.
  const auto* outcome = dynamic_cast<const CalibrationResultData*>(r.data.get());
  // Not fatal: the run went on, but the operator should know why touches also acted on the
  // desktop.
  if (outcome && outcome->touchOffFailed)
    std::fprintf(stderr,
                 "kyctl: warning: touch output could not be switched off for the calibration "
                 "(%s); touches reached the desktop meanwhile\n",
                 outcome->touchOffError.c_str());
  const bool touchOnFailed = outcome && outcome->touchOnFailed;
  // All three are needed: the completion code, the result data and a record that was really
  // written. A run that the controller finished but whose record was not written does not count as
  // completed.
  const bool completed = r.code == CalCompleted && outcome && outcome->written;
  // The payload shown is the one the operation reports as written, not the one prepared above, so
  // calDone reflects how the run ended.
  QJsonObject out{{"screen", QJsonObject{{"width", g.width}, {"height", g.height}}},
                  {"orientation", g.orientation},
                  {"maxCoordinate", g.maxCoordinate},
                  {"radius", calTargetRadius(payload, g)},
                  {"targets", shown},
                  {"completed", completed},
                  {"touchOutput", !touchOnFailed},
                  {"payload", payloadJson(op.writtenPayload())}};
  // Held back when touch output stayed off, because the error further down then reports the
  // written record itself.
  if (!ctx.json && completed && !touchOnFailed)
    printLine("calibration complete: " + payloadText(op.writtenPayload()));
  // The accuracy check needs a finished calibration and working touch output. In any other case
  // --verify is passed over and the failures below decide the exit code.
  if (verify && completed && !touchOnFailed && r.ok) {
    QJsonObject check;
    const int code = runVerify(ctx, g, *screenMm, timeoutS, &check);
    if (ctx.json) {
      // The check's result joins the calibration's object, so that a run with --verify still
      // prints a single JSON object.
      out["verify"] = check;
      printJson(out);
    }
    return code;
  }
  // Comes before the failures on purpose: the object is held, and finish() adds "error", "step"
  // and "exit" to it.
  if (ctx.json)
    printJson(out);
  // Kept apart from the next failure because the calibration did take effect and only touch output
  // needs attention. outcome is not null here, since touchOnFailed is true only with result data.
  if (completed && touchOnFailed)
    return fail(DataError,
                "calibration written (" + payloadText(op.writtenPayload()) +
                    "), but touch output could not be switched back on: " + outcome->touchOnError);
  // Also catches a run that completed while the operation still reported a failure.
  if (!completed || !r.ok)
    return fail(DataError, "calibration not completed: " +
                               (r.message.empty() ? std::string("ended") : r.message));
  return Ok;
}

// Parses the sizes, then reads the parameter block, computes the points and writes them back.
// Every refusal comes before setParams(), so a refused call changes nothing on the controller.
int runRotate(Context& ctx, const std::vector<std::string>& args) {
  RotationInput in;
  bool havePanel = false;
  bool haveScreen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string a = args[i];
    bool missing = false;
    const std::optional<std::string> v =
        optionValue(args, &i, {"--panel", "--screen", "--rotate", "--flip"}, &missing);
    if (missing)
      return fail(UsageError, a + " needs a value");
    if (a == "--panel" && v) {
      if (!parseSize(*v, &in.panelWidth, &in.panelHeight))
        return fail(UsageError, "--panel takes WxH in tenths of a millimetre");
      havePanel = true;
    } else if (a == "--screen" && v) {
      if (!parseSize(*v, &in.screenWidth, &in.screenHeight))
        return fail(UsageError, "--screen takes WxH in tenths of a millimetre");
      haveScreen = true;
    } else if (a == "--rotate" && v) {
      // Only these four texts get through, so std::stoi cannot throw and the division is exact:
      // "270" gives 3 quarter turns.
      if (*v == "0" || *v == "90" || *v == "180" || *v == "270")
        in.quarterTurns = std::stoi(*v) / 90;
      else
        return fail(UsageError, "--rotate takes 0, 90, 180 or 270");
    } else if (a == "--flip" && v) {
      if (*v == "h")
        in.flip = CalFlip::Horizontal;
      else if (*v == "v")
        in.flip = CalFlip::Vertical;
      else
        return fail(UsageError, "--flip takes h or v");
    } else {
      return fail(UsageError, "rotate: unexpected argument " + a + " (see kyctl rotate --help)");
    }
  }
  if (!havePanel || !haveScreen)
    return fail(UsageError, "rotate needs --panel WxH and --screen WxH");
  if (!ctx.openApplication())
    return DataError;
  // The product line is known only after connecting, so this cannot be refused together with the
  // usage errors.
  if (!ctx.session.state()->kym)
    return fail(DataError, "the touch rotation is for KYM controllers only");
  const ParamSnapshotPtr block = ctx.session.params();
  // The channel counts below and the check of the new values both depend on this block, so a
  // partly read one is refused.
  if (!block->complete())
    return failStep("reading the parameter block failed");
  const int txAt = block->find("txCount");
  const int rxAt = block->find("rxCount");
  // find() gives a negative index for a missing entry, which must not be used on the vector. The
  // count then becomes 0 and computeRotationPoints() has to judge it.
  in.tx = txAt < 0 ? 0 : block->params[static_cast<size_t>(txAt)].value;
  in.rx = rxAt < 0 ? 0 : block->params[static_cast<size_t>(rxAt)].value;

  const RotationPoints points = computeRotationPoints(in);
  if (points.status == RotationPoints::ChannelError)
    return fail(DataError, "Board parameters Tx/Rx count error");
  // Pairs of parameter name and new value, filled only once the points fit the entries of this
  // controller's block. The same list is written and then printed.
  std::vector<std::pair<std::string, int32_t>> values;
  if (!rotationParamValues(points, block->params, &values))
    return fail(DataError, "Size error");
  // A result below 1 is a failed write; the device error is added in brackets when there is one.
  if (ctx.session.setParams(values) < 1)
    return fail(DataError,
                "Connect to board failed (" + deviceErrorOr("parameter write failed") + ")");
  if (ctx.json) {
    // The printed values are those handed to setParams(), not read back from the controller.
    QJsonObject o;
    for (const auto& v : values)
      o[QString::fromStdString(v.first)] = v.second;
    printJson(o);
  } else {
    // Prints in the order of the list, while the JSON object above sorts its keys by name.
    for (const auto& v : values)
      printLine(v.first + " = " + std::to_string(v.second));
  }
  return Ok;
}

// The constructor runs before main and adds both commands to the list that commands() returns, so
// this file needs no call from elsewhere. The numbers 300 and 310 set their place in the help
// list.
static const Registration calibration({
    {"calibrate", "run the touch-screen calibration headless",
     "usage: kyctl [OPTIONS] calibrate --screen WxH [--orientation N] [--area X,Y,W,H]\n"
     "                                 [--timeout S] [--verify --screen-mm WxH]\n"
     "       kyctl [OPTIONS] calibrate --verify-only --screen WxH --screen-mm WxH\n"
     "                                 [--orientation N] [--timeout S]\n\n"
     "Runs the controller's calibration as the desktop tool's Calib button does, without\n"
     "a window: touch output off, status read, start (0x02), the status polled every\n"
     "80 ms (0x54), and when the controller reports completion (127) the calibration\n"
     "record written (0x03) and touch output on again (exit 1 when it cannot be switched\n"
     "back on, the record written all the same). Each target the controller asks\n"
     "for is printed where the window would draw it on a WxH screen (\"target CODE at\n"
     "X,Y\"); the targets are touched on the panel (the virtual controller completes by\n"
     "its scenario).\n\n"
     "--orientation N   display rotation 0..3 (default 0)\n"
     "--area X,Y,W,H    restrict touch to this screen rectangle (area mode; at least 80\n"
     "                  pixels and a tenth of the screen each way)\n"
     "--timeout S       give up after S seconds without completion (default 120); the\n"
     "                  record is then written with calDone 0 and the command exits 1\n\n"
     "With --json: {screen, orientation, maxCoordinate, radius, targets: [{code, x, y}],\n"
     "completed, touchOutput (false: could not be switched back on), payload: {calDone,\n"
     "areaMode, xMin, xMax, yMin, yMax, bytes}}.\n\n"
     "Accuracy check: --verify after the calibration completes, --verify-only alone. Five\n"
     "targets that are not the calibration's (15 % and 85 % of the screen each way, then\n"
     "the centre) are printed one at a time (\"touch verification target N at X,Y\"); the\n"
     "point the controller reports for each touch (0x51) is converted to screen pixels and,\n"
     "with --screen-mm WxH (the screen's size in millimetres), to millimetres. A touch more\n"
     "than 5 times the tolerance from its target is a misclick: the target is asked again,\n"
     "at most 3 times. The largest error is held against \"Calibration Tolerance mm\" of\n"
     "Soft.ini (section Software, default 2.0): exit 0 on pass, 1 on \"calibrate again\"\n"
     "(or a target missed, or --timeout passed). --json adds {verify: {targets: [{x, y,\n"
     "errorPx, errorMm}], maxErrorMm, tolerance, pass}}.\n",
     runCalibrate, 300},
    {"rotate", "write the KYM calibration points for a panel's rotation and size",
     "usage: kyctl [OPTIONS] rotate --panel WxH --screen WxH [--rotate 0|90|180|270]\n"
     "                              [--flip h|v]\n\n"
     "Computes the four calibration points of a KYM controller from the touch panel's\n"
     "and the screen's size (tenths of a millimetre), the panel's clockwise rotation and\n"
     "its mirroring after the rotation (h horizontal, v vertical), as the desktop tool's\n"
     "Touch Rotation dialog does, writes calibrateX1..calibrateY4 through the parameter\n"
     "block and prints them (NAME = VALUE; with --json one object).\n"
     "Refusals (exit 1, nothing written): \"Size error\" (a size below 3, or a point\n"
     "outside the entries' range), \"Board parameters Tx/Rx count error\".\n",
     runRotate, 310},
});

} // namespace cli
