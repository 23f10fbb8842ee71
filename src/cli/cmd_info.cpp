// kyctl info and touch.
#include "cli/cli.h"

#include "core/device/collect.h"
#include "core/link/device_error.h"

#include <QJsonObject>

#include <cstdio>

namespace cli {

namespace {

// Prints what the connected controller says about itself, and switches touch on or off. Both
// commands check their arguments first, so a usage error never opens the controller, then open the
// session, talk to the device and print either one JSON object or plain text. The info path reads
// the device information again after opening and takes its values from the session's facade and
// link; the JSON branch returns early, so the text rows below it are its counterpart and the two
// have to be kept in step by hand.
QJsonObject firmwareJson(const std::string& name, int major, int minor) {
  return QJsonObject{{"name", QString::fromStdString(name)}, {"major", major}, {"minor", minor}};
}

// An empty name leaves out the space too, so major 1 and minor 12 give "1.12" rather than " 1.12".
std::string version(const std::string& name, int major, int minor) {
  return (name.empty() ? std::string() : name + " ") + std::to_string(major) + "." +
         std::to_string(minor);
}

} // namespace

int runInfo(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "info takes no arguments");
  if (!ctx.open())
    return DataError;
  // A PCB identifier that did not answer would show as empty: that is no answer.
  if (!ctx.session.state()->pcbIdRead)
    return failStep("PCB identifier (0x57): read failed");
  // Set-up clears fps; read once more for the live values.
  if (ctx.session.link().deviceMode() != kDeviceModeLoader) {
    // The object has a name so that it lives to the closing brace, past the read and the failStep
    // call that reports it.
    const DeviceStep step("device information (0x50)");
    if (ctx.session.facade()->readDeviceInfo() < 0)
      return failStep("reading device information (0x50) failed");
  }
  const DeviceIdentity& u = ctx.session.facade()->identity();
  const DeviceInfo& d = ctx.session.facade()->info();
  const USB_HID& link = ctx.session.link();
  const bool kym = ctx.session.facade()->isKym();
  const bool loader = u.controllerStage == 9;
  // A core that is required but gave no name still counts; its row then shows the bare version
  // number.
  const bool hasCore = u.coreRequired || !u.coreFirmwareName.empty();
  if (ctx.json) {
    QJsonObject o;
    o["variant"] = kym ? "KYM" : "KY";
    o["mode"] = loader ? "loader" : "app";
    o["productLine"] = QString::fromStdString(u.productLine);
    o["loaderName"] = QString::fromStdString(u.loaderName);
    o["userFirmware"] = firmwareJson(u.userFirmwareName, d.userFwMajor, d.userFwMinor);
    // The key is present in either case, null without a core, while timerCount and mcu2 are left
    // out when they do not apply. Both branches are wrapped in QJsonValue to give the conditional
    // one type.
    o["coreFirmware"] =
        hasCore ? QJsonValue(firmwareJson(u.coreFirmwareName, d.coreFwMajor, d.coreFwMinor))
                : QJsonValue(QJsonValue::Null);
    o["tx"] = d.tx;
    o["rx"] = d.rx;
    o["fps"] = d.fps;
    o["points"] = d.points;
    o["threshold"] = d.threshold;
    o["touchEnabled"] = d.touchEnabled != 0;
    o["vid"] = link.foundVid();
    o["pid"] = link.foundPid();
    o["pcbId"] = QString::fromStdString(u.pcbId);
    o["maxCoordinate"] = ctx.session.facade()->range().maxCoordinate;
    if (kym)
      o["timerCount"] = d.timerCount;
    if (u.mcu2Present)
      o["mcu2"] = QJsonObject{{"name", QString::fromStdString(u.mcu2Name)},
                              {"line", QString::fromStdString(u.mcu2Line)},
                              {"major", u.mcu2VerMajor},
                              {"minor", u.mcu2VerMinor}};
    printJson(o);
    return Ok;
  }
  // One column of names, wide enough for the longest.
  const auto row = [](const char* name, const std::string& value) {
    // The longest names have 14 characters, so a longer one than 15 would push its value out of
    // the column.
    std::printf("%-15s %s\n", name, value.c_str());
  };
  char hex[16];
  row("variant", kym ? "KYM" : "KY");
  row("mode", loader ? "loader" : "app");
  row("product line", u.productLine);
  row("loader", u.loaderName);
  row("user firmware", version(u.userFirmwareName, d.userFwMajor, d.userFwMinor));
  if (hasCore)
    row("core firmware", version(u.coreFirmwareName, d.coreFwMajor, d.coreFwMinor));
  if (u.mcu2Present)
    row("slave firmware", version(u.mcu2Name, u.mcu2VerMajor, u.mcu2VerMinor));
  row("tx", std::to_string(d.tx));
  row("rx", std::to_string(d.rx));
  row("fps", std::to_string(d.fps));
  row("points", std::to_string(d.points));
  row("threshold", std::to_string(d.threshold));
  row("touch", d.touchEnabled ? "on" : "off");
  // Text shows the identifiers as at least four hex digits, so 1234 prints as 0x04d2; JSON carries
  // the plain number.
  std::snprintf(hex, sizeof hex, "0x%04x", link.foundVid());
  row("vid", hex);
  std::snprintf(hex, sizeof hex, "0x%04x", link.foundPid());
  row("pid", hex);
  row("pcb id", u.pcbId);
  row("max coordinate", std::to_string(ctx.session.facade()->range().maxCoordinate));
  if (kym) {
    char timer[32];
    // %g drops trailing zeros: a count of 10 prints as 61.9s and 2 as 12.38s. JSON gives the count
    // itself, not the seconds.
    std::snprintf(timer, sizeof timer, "%gs", d.timerCount * 6.19);
    row("timer", timer);
  }
  return Ok;
}

int runTouch(Context& ctx, const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
    return fail(UsageError, "usage: kyctl touch on|off");
  if (!ctx.open())
    return DataError;
  // The argument is known to be "on" or "off" here, so comparing with "on" alone decides the
  // value.
  if (ctx.session.setTouch(args[0] == "on") < 0)
    return failStep("touch " + args[0] + ": command 0x01 failed");
  if (ctx.json)
    printJson(QJsonObject{{"touchEnabled", args[0] == "on"}});
  else
    printLine("touch " + args[0]);
  return Ok;
}

} // namespace cli
