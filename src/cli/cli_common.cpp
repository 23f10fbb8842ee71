// kyctl output helpers and the command table.
#include "cli/cli.h"

#include "core/link/device_error.h"
#include "core/link/usb_hid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace cli {

// Shared by every command that goes through openApplication(), so the refusal reads the same
// whichever command was asked for.
const char* const kInLoaderText = "the controller is in its loader: update its firmware first";

// Tries the causes from the most specific to the least: a connect problem that the session put
// into words, then a refused access, then the last device error with "connect failed" as the
// fallback. The code that fail() returns is dropped here, so a caller turns false into its own
// exit code and must not print a second message.
bool Context::open() {
  if (!session.openForCommandLine()) {
    // Found but not opened is not "no controller": the operator can fix the access.
    if (!session.state()->connectProblem.empty())
      fail(DataError, session.state()->connectProblem);
    else if (const int refused = session.state()->accessRefusedError)
      fail(DataError, accessRefusedText(refused));
    else
      fail(DataError, "no controller answered (" + deviceErrorOr("connect failed") + ")");
    return false;
  }
  return true;
}

// The loader state is known only once the session is open, so open() comes first. Both ways to
// false have already printed and recorded their failure; callers such as runCalibrate() just
// return DataError.
bool Context::openApplication() {
  if (!open())
    return false;
  if (session.state()->inLoader()) {
    fail(DataError, kInLoaderText);
    return false;
  }
  return true;
}

namespace {

// State of one run, shared by the functions below. error and step are set together by
// noteFailure(), and held means something only while holding is true. command starts as "usage",
// so a failure before setJsonCommand() still has a step to name.
struct JsonOutput {
  bool on = false;
  std::string command = "usage";
  std::string error; // the first failure of the run
  std::string step;
  bool holding = false;
  QJsonObject held;
};

JsonOutput& jsonOutput() {
  static JsonOutput j;
  return j;
}

// A document can hold only an array or an object. Any other value goes through toObject(), which
// gives an empty object, so a bare number or string would print as {}.
void writeJson(const QJsonValue& value) {
  QByteArray text;
  if (value.isArray())
    text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
  else
    text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fflush(stdout);
}

// The first failure wins and later calls change nothing, because the first one is nearest the
// cause. An empty step means that no device step is known, and the current command's name stands
// in. Failures are recorded with or without --json; only finish() decides whether they are shown.
void noteFailure(const std::string& message, const std::string& step) {
  JsonOutput& j = jsonOutput();
  if (!j.error.empty())
    return;
  j.error = message;
  j.step = step.empty() ? j.command : step;
}

// Prints the waiting object, if there is one, and then empties the slot so that neither the next
// printJson() nor finish() prints it again.
void releaseHeld() {
  JsonOutput& j = jsonOutput();
  if (j.holding)
    writeJson(j.held);
  j.holding = false;
  j.held = QJsonObject();
}

} // namespace

// For a device error "frame: read: timed out" the last ": " is the cut, so the step becomes
// "frame: read". A text without ": " gives an empty step, which noteFailure() replaces with the
// command's name.
int failStep(const std::string& fallback) {
  const std::string message = deviceErrorOr(fallback);
  // "outer: inner: what failed": the step is the path before what failed.
  const size_t cut = message.rfind(": ");
  // This must come before fail(), which records the same message without a device step. As the
  // first record wins, the more exact step stays.
  noteFailure(message, cut == std::string::npos ? std::string() : message.substr(0, cut));
  return fail(DataError, message);
}

// A usage error is filed under the step "usage" even when the command is already known; other
// codes pass an empty step and so get the command's name. The line goes to standard error in both
// modes, which keeps standard output free for JSON.
int fail(int code, const std::string& message) {
  noteFailure(message, code == UsageError ? std::string("usage") : std::string());
  std::fprintf(stderr, "kyctl: %s\n", message.c_str());
  return code;
}

// Releasing the held object first keeps the output in call order: with two objects in a row, the
// first is printed when the second arrives. An array is never held, so a failure after it makes
// finish() print a separate object behind it.
void printJson(const QJsonValue& value) {
  JsonOutput& j = jsonOutput();
  releaseHeld();
  if (j.on && value.isObject()) {
    j.held = value.toObject();
    j.holding = true;
    return;
  }
  writeJson(value);
}

void beginJsonOutput() {
  jsonOutput().on = true;
}

void setJsonCommand(const std::string& command) {
  // Affects only what is recorded from now on; a step that noteFailure() has already stored keeps
  // its value.
  jsonOutput().command = command;
}

// Call this last, once the exit code is settled: with --json a held object reaches standard output
// only here or through a later printJson().
int finish(int code) {
  JsonOutput& j = jsonOutput();
  if (!j.on)
    return code;
  // On success the held object is printed as it is. A failure noted on the way but not turned into
  // the exit code does not show up in the JSON.
  if (code == Ok) {
    releaseHeld();
    return code;
  }
  // Works on a copy of the held object, or on an empty one when the command left nothing waiting.
  QJsonObject o = j.holding ? j.held : QJsonObject();
  j.holding = false;
  // A command that already put its own "error" into the object keeps it, and then no "step" is
  // added either. The generic "failed" below is for an empty object with no recorded failure; an
  // object that has content but no recorded failure gets only "exit".
  if (!j.error.empty() && !o.contains(QStringLiteral("error"))) {
    o.insert(QStringLiteral("error"), QString::fromStdString(j.error));
    o.insert(QStringLiteral("step"), QString::fromStdString(j.step));
  } else if (o.isEmpty()) {
    o.insert(QStringLiteral("error"), QStringLiteral("failed"));
    o.insert(QStringLiteral("step"), QString::fromStdString(j.command));
  }
  o.insert(QStringLiteral("exit"), code);
  writeJson(o);
  return code;
}

// Does not look at the JSON mode, so callers must test ctx.json themselves or the line ends up
// among the JSON on standard output.
void printLine(const std::string& text) {
  std::printf("%s\n", text.c_str());
}

// Looks at every argument whatever its place, so "-h" counts even where an option's value would
// stand.
bool wantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h")
      return true;
  return false;
}

namespace {
// The list lives inside a function so that it is built on first use. Registrations in different
// source files are constructed before main in no fixed order, and a plain global list might not
// exist yet when the first of them adds to it.
std::vector<Command>& registry() {
  static std::vector<Command> list;
  return list;
}
} // namespace

// The commands are copied because the initializer list's storage ends with the constructor call.
// Their text pointers are copied as pointers, so the texts must last as long as the program, as
// string literals do.
Registration::Registration(std::initializer_list<Command> list) {
  for (const Command& c : list)
    registry().push_back(c);
}

std::vector<Command> commands() {
  // Sorting a copy leaves the registry in the order of registration.
  std::vector<Command> out = registry();
  // Entries of equal order keep their order of registration. The commands in basics leave order at
  // 0, so they stay as listed there and come before calibrate (300) and rotate (310).
  std::stable_sort(out.begin(), out.end(),
                   [](const Command& a, const Command& b) { return a.order < b.order; });
  return out;
}

// The commands of the controller's identity, parameters and signals.
static const Registration basics({
    {"info", "identity and device information",
     "usage: kyctl [OPTIONS] info\n\n"
     "Prints the controller's identity (product line, loader, firmware names and\n"
     "versions, mode) and device information (TX/RX counts, frame rate, points,\n"
     "threshold, touch output, USB IDs, PCB identifier, coordinate range).\n"
     "With --json: one JSON object.\n",
     runInfo},
    {"touch", "switch touch output on or off",
     "usage: kyctl [OPTIONS] touch on|off\n\n"
     "Switches the controller's touch output (command 0x01).\n",
     runTouch},
    {"params", "list, read, change, export and import the parameter block",
     "usage: kyctl [OPTIONS] params\n"
     "       kyctl [OPTIONS] params get NAME\n"
     "       kyctl [OPTIONS] params set NAME VALUE\n"
     "       kyctl [OPTIONS] params export FILE [--fw-info FWFILE]\n"
     "       kyctl [OPTIONS] params import FILE\n\n"
     "Without arguments: lists the valid parameters in block order as NAME = VALUE\n"
     "(decimal, lower-case hexadecimal or the board-type character). With --json: an\n"
     "array of {name, value, text, type, min, max, valid}.\n\n"
     "get     prints one parameter's value.\n"
     "set     checks VALUE as the desktop tool's parameter table does (digits and \"-\",\n"
     "        hexadecimal parameters also a-f/A-F after an optional 0x: 1f, 1F and 0x1f\n"
     "        are the same; then the range) and writes the whole block. bsType also\n"
     "        takes B, S, Base or Side. A refused value exits 1 with \"NAME should be\n"
     "        MIN to MAX\".\n"
     "export  writes the parameter file (NAME = VALUE lines, hexadecimal in upper case)\n"
     "        and, as the desktop tool's Export button does, the firmware-information\n"
     "        file FW.ini in the current folder (or FWFILE), with the loader parameter\n"
     "        area read from the controller.\n"
     "import  reads a parameter file and writes the block. Names match exactly; unknown\n"
     "        names are ignored. A line of 100 characters or more, or a value that is not\n"
     "        a number of its parameter's type, refuses the whole file (exit 1, nothing\n"
     "        written).\n",
     runParams},
    {"frame", "read one frame (R, S or U), or N frames, as TX x RX matrices",
     "usage: kyctl [OPTIONS] frame R|S|U\n"
     "       kyctl [OPTIONS] frame R|S|U --count N [--interval MS] [--csv FILE]\n\n"
     "Reads one frame of the given kind and prints one line per TX line with the\n"
     "RX samples (R: signed touch signal; S, U: raw levels 0..255). With --json:\n"
     "{kind, tx, rx, samples} where samples holds TX rows of RX values.\n\n"
     "--count N      reads N frames (1..10000), MS milliseconds apart (default 0), and\n"
     "               prints them one after the other with an empty line between. With\n"
     "               --json: {kind, tx, rx, frames}, frames a list of TX rows of RX values.\n"
     "--csv FILE     writes the frames to FILE instead of printing them: the header\n"
     "               \"frame,TX,RX0,RX1,...\", then one row per frame and TX line (both\n"
     "               counted from 0) with that line's RX values. An existing file is\n"
     "               replaced; nothing is written when a read fails.\n",
     runFrame},
    {"noise", "noise per node over many frames: mean, sigma, min, max, peak-to-peak",
     "usage: kyctl [OPTIONS] noise [--kind R|S|U] [--frames N] [--interval MS] [--png FILE]\n\n"
     "Reads N frames (default 100, at most 10000) of the kind (default R), MS\n"
     "milliseconds apart (default 0), and prints per node the noise over them: the\n"
     "largest standard deviation, the ten worst nodes (by sigma, then peak-to-peak) with\n"
     "mean, sigma, min, max and peak-to-peak, and the sigma of every node (TX lines, RX\n"
     "columns). sigma divides by N. One running sum per node is kept, never the frames.\n\n"
     "--png FILE     also writes the sigma map as a PNG picture: one square per node,\n"
     "               white at 0 to red at the largest sigma, the colour scale beside it.\n\n"
     "With --json: {kind, frames, tx, rx, mean, sigma, min, max, worst} where mean,\n"
     "sigma, min and max hold TX rows of RX values and worst lists {tx, rx, sigma,\n"
     "peakToPeak}.\n",
     runNoise},
    {"frameset", "read the DAC table (frame set)",
     "usage: kyctl [OPTIONS] frameset\n\n"
     "Reads the frame set (commands 0x60/0x61) and prints each block as the\n"
     "detection log does: an empty line, \"rows cols\", one line per column with its\n"
     "values over the rows, an empty line. With --json: {blocks: [{type, rows, cols,\n"
     "startPin, endPin, rowStart, rowEnd, data}]}, data as rows of values.\n",
     runFrameSet},
    {"points", "read the current touch points",
     "usage: kyctl [OPTIONS] points\n\n"
     "Reads the point list (command 0x51) and prints the count and one \"x y\" line\n"
     "per point in controller coordinates. With --json: {count, maxCoordinate, points}.\n",
     runPoints},
    {"detect", "run the short-circuit detection read",
     "usage: kyctl [OPTIONS] detect\n\n"
     "Runs the controller variant's detection read and prints where its log went:\n"
     "KY ./test/detect_Data.log (pin count taken from the frame set), KYM\n"
     "./test/detect.log. With --json: {log, txShort, rxShort}.\n",
     runDetect},
    {"uart", "read the controller's serial-port log",
     "usage: kyctl [OPTIONS] uart\n\n"
     "Reads the serial-port log (command 0x64), writes it to ./Uart.log (64 bytes as\n"
     "lower-case hexadecimal, 4 characters each) and prints it. With --json: {log, hex}.\n",
     runUart},
});

} // namespace cli
