// kyctl station set-password: the engineer password of the desktop tool's lock.
#include "cli/cli.h"

#include "core/config/config_dir.h"
#include "core/config/station_lock.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// One line from standard input, its line end removed; false at the end of the input.
bool readLine(std::string* line) {
  // A last line without a line end still counts, and an empty line succeeds with an empty string,
  // which setPassword takes as the wish to remove the lock.
  if (!std::getline(std::cin, *line))
    return false;
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
  return true;
}

// Asks on the terminal with echo off (the prompt goes to standard error).
bool askHidden(const char* prompt, std::string* answer) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios before{};
  // Fails when standard input is not a terminal; the echo is then neither switched off nor
  // restored.
  const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
  if (terminal) {
    termios silent = before;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed but not yet read, so keys pressed before the prompt do not
    // slip into the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  const bool ok = readLine(answer);
  // Restored before the result is looked at, so the echo comes back after a failed read too.
  if (terminal)
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  // The user's Enter was not echoed, so the line is ended here.
  std::fputs("\n", stderr);
  return ok;
}

int setPassword(const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "usage: kyctl station set-password (the password is asked for, "
                            "never given as an argument)");
  std::string password;
  // What is typed unseen is asked for twice and compared; piped input is a single line taken as it
  // is. Nothing is written to Soft.ini until this block has succeeded.
  if (isatty(STDIN_FILENO)) {
    std::string again;
    if (!askHidden("New engineer password (empty removes the lock): ", &password) ||
        !askHidden("The same again: ", &again))
      return fail(DataError, "no password read");
    if (password != again)
      return fail(DataError, "the two passwords differ; nothing was changed");
  } else if (!readLine(&password)) {
    return fail(DataError, "no password on standard input (one line is read)");
  }
  const QString path = configFile(QStringLiteral("Soft.ini"));
  QString error;
  if (!setEngineerPassword(path, QString::fromStdString(password), &error))
    return fail(DataError, error.toStdString());
  if (password.empty())
    printLine("the engineer password was removed: the desktop tool starts in engineer mode, "
              "unlocked (" +
              path.toStdString() + ")");
  else
    printLine("the engineer password was set: the desktop tool starts in operator mode (" +
              path.toStdString() + ")");
  return Ok;
}

// The context is unused: the command works on the configuration file and opens no device.
int runStation(Context&, const std::vector<std::string>& args) {
  // The remaining words are passed on so that setPassword can refuse them: a password given on the
  // command line ends in a usage error.
  if (!args.empty() && args[0] == "set-password")
    return setPassword(std::vector<std::string>(args.begin() + 1, args.end()));
  return fail(UsageError, "usage: kyctl station set-password");
}

// An object at namespace scope, so its constructor runs during static initialisation without a
// call from here. The exit statuses in the text have to match what setPassword returns.
const Registration stationLockCommands({
    {"station", "set the engineer password of the desktop tool's operator mode",
     "usage: kyctl [OPTIONS] station set-password\n\n"
     "Sets the engineer password: with one set, the desktop tool starts in operator\n"
     "mode (test, barcode, upload, the Station page and the language); its lock\n"
     "button in the title bar asks for the password before Set, parameter writes and\n"
     "import, board type, firmware update, key regions, calibration and rotation, and\n"
     "it returns to operator mode on demand and after \"Engineer Minutes\" without input.\n"
     "On a terminal the password is asked for twice without echo; otherwise one line\n"
     "is read from standard input. An empty password removes the lock.\n"
     "Soft.ini (group Station) keeps only a salted hash (\"Engineer Password\",\n"
     "PBKDF2-HMAC-SHA256), never the password. kyctl itself is not locked.\n\n"
     "Exit status: 0 success, 1 the passwords differ or Soft.ini cannot be written,\n"
     "2 usage.\n",
     runStation, 130},
});

} // namespace

} // namespace cli
