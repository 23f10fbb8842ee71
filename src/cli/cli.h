// kyctl: shared command context, output helpers and the command table.
#pragma once

#include "core/session/device_session.h"

#include <QJsonValue>

#include <string>
#include <vector>

namespace cli {

enum ExitCode { Ok = 0, DataError = 1, UsageError = 2 };

struct Context {
  bool json = false;
  DeviceSession session;
  // Connects and sets the controller up; prints the failure and returns false.
  bool open();
  // open(), for commands that need the controller's application firmware (tests,
  // calibration, writes, frames): a controller in its loader is refused with exit 1
  // before anything is sent, written or filed.
  bool openApplication();
};

// The refusal of a command that needs the application firmware.
extern const char* const kInLoaderText;

// One-line error on standard error; returns the code for chaining. With --json the
// error also goes into the JSON that finish() prints.
int fail(int code, const std::string& message);
// A device step failed: its error line (the step that failed), or fallback; exit 1.
int failStep(const std::string& fallback);
// With --json an object is held until the next one or finish(), so that a failure
// after it is added to it; arrays print at once.
void printJson(const QJsonValue& value);
// --json: every exit prints JSON on standard output. command names the step of a
// failure that no device step names ("usage" before a command was found).
void beginJsonOutput();
void setJsonCommand(const std::string& command);
// The program's exit: with --json prints the held object, with "error", "step" and
// "exit" added when code is not 0, or {"error", "step", "exit"} alone when the command
// printed nothing. Returns code.
int finish(int code);
void printLine(const std::string& text);
bool wantsHelp(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* summary;
  const char* help; // full text of "kyctl NAME --help"
  int (*run)(Context& ctx, const std::vector<std::string>& args);
  int order = 0; // place in the command list of --help
};

// Every command, in --help order.
std::vector<Command> commands();

// Each command file registers its commands with one static Registration:
//   static const cli::Registration nameCommands({{"name", "summary", "help", runName, 100}});
struct Registration {
  explicit Registration(std::initializer_list<Command> list);
};

int runInfo(Context& ctx, const std::vector<std::string>& args);
int runTouch(Context& ctx, const std::vector<std::string>& args);
int runParams(Context& ctx, const std::vector<std::string>& args);
int runFrame(Context& ctx, const std::vector<std::string>& args);
int runNoise(Context& ctx, const std::vector<std::string>& args);
int runFrameSet(Context& ctx, const std::vector<std::string>& args);
int runPoints(Context& ctx, const std::vector<std::string>& args);
int runDetect(Context& ctx, const std::vector<std::string>& args);
int runUart(Context& ctx, const std::vector<std::string>& args);

} // namespace cli
