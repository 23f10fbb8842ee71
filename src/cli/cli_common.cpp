// kyctl output helpers and the command table.
#include "cli.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace cli {

bool Context::open() {
  if (!session.openForCommandLine()) {
    fail(DataError, "no controller answered (connect: identity or device information failed)");
    return false;
  }
  return true;
}

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "kyctl: %s\n", message.c_str());
  return code;
}

void printJson(const QJsonValue& value) {
  QByteArray text;
  if (value.isArray())
    text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
  else
    text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}

void printLine(const std::string& text) { std::printf("%s\n", text.c_str()); }

bool wantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h")
      return true;
  return false;
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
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
      {"params", "list the parameter block",
       "usage: kyctl [OPTIONS] params\n\n"
       "Lists the valid parameters in block order as NAME = VALUE (decimal,\n"
       "lower-case hexadecimal or the board-type character). With --json: an array\n"
       "of {name, value, type, min, max, valid}.\n",
       runParams},
  };
  return table;
}

}  // namespace cli
