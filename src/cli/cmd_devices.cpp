// kyctl devices: every accepted controller of the machine.
#include "cli/cli.h"

#include "core/device/controller_list.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace cli {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// An empty text becomes JSON null, so a script can tell a missing value from a real one.
// runDevices sends path and port through q() instead, so an unknown port stays an empty string.
QJsonValue textOrNull(const std::string& s) {
  return s.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(s));
}

// A controller that was asked and failed an exchange: the list is not the whole truth.
int listed(const std::vector<ControllerListing>& list) {
  // The first entry with answerFailed decides the exit status and is the one named, by port if it
  // has one, else by path. An entry with just a problem text still counts as Ok.
  for (const ControllerListing& l : list)
    if (l.answerFailed)
      return fail(DataError, "controller " + (l.port.empty() ? l.path : l.port) +
                                 " did not answer its identity (" + l.problem + ")");
  return Ok;
}

int runDevices(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "devices takes no arguments");
  const std::vector<ControllerListing> list = listControllers();
  if (ctx.json) {
    QJsonArray a;
    for (const ControllerListing& l : list) {
      QJsonObject o;
      o["path"] = q(l.path);
      o["port"] = q(l.port);
      o["vid"] = l.vid;
      o["pid"] = l.pid;
      o["mode"] = l.loader ? "loader" : "app";
      o["productLine"] = textOrNull(l.productLine);
      o["pcbId"] = textOrNull(l.pcbId);
      o["userFirmware"] = textOrNull(l.userFirmware);
      o["coreFirmware"] = textOrNull(l.coreFirmware);
      o["problem"] = textOrNull(l.problem);
      a.append(o);
    }
    // The full array goes out before listed() can fail, so a caller gets the entries even with an
    // error status.
    printJson(a);
    return listed(list);
  }
  // No controller is a success, not an error; the JSON branch prints an empty array for it.
  if (list.empty()) {
    printLine("no controller found");
    return Ok;
  }
  for (const ControllerListing& l : list) {
    // Two four-digit hex ids, the colon and the terminator take 10 of the 16 bytes. JSON gives
    // plain numbers instead: 00ff here is 255 there.
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", l.vid, l.pid);
    std::string line = l.path + "  port " + (l.port.empty() ? std::string("-") : l.port) + "  " +
                       ids + "  " + (l.loader ? "loader" : "app");
    // Identity fields are shown only for a controller that was read; otherwise the line goes
    // straight to the problem text.
    if (l.read) {
      line += "  " + l.productLine + "  PCB " + (l.pcbId.empty() ? "-" : l.pcbId);
      if (!l.userFirmware.empty())
        line += "  user " + l.userFirmware;
      if (!l.coreFirmware.empty())
        line += "  core " + l.coreFirmware;
    }
    if (!l.problem.empty())
      line += "  (" + l.problem + ")";
    printLine(line);
  }
  return listed(list);
}

} // namespace

static const Registration devices({
    {"devices", "list every accepted controller",
     "usage: kyctl [OPTIONS] devices\n\n"
     "Lists every accepted controller: its path, USB port (bus and port chain, e.g.\n"
     "1-3.2), VID:PID, mode (app or loader), product line, PCB identifier and, in the\n"
     "application, its firmware versions. A controller that is present but cannot be\n"
     "opened is listed with the reason; one that another program uses is not asked (it\n"
     "says so). Name one for any command with --device PATH|PORT|PCBID.\n"
     "With --json: an array of {path, port, vid, pid, mode, productLine, pcbId,\n"
     "userFirmware, coreFirmware, problem}.\n",
     runDevices, -10},
});

} // namespace cli
