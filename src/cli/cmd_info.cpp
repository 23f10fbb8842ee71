// kyctl info and touch.
#include "cli/cli.h"

#include "core/device/collect.h"
#include "core/device/device_error.h"

#include <QJsonObject>

#include <cstdio>

namespace cli {

namespace {

QJsonObject firmwareJson(const std::string& name, int major, int minor) {
  return QJsonObject{{"name", QString::fromStdString(name)}, {"major", major}, {"minor", minor}};
}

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
  if (connection().deviceMode != kDeviceModeLoader) {
    const DeviceStep step("device information (0x50)");
    if (ctx.session.facade()->readDeviceInfo() < 0)
      return failStep("reading device information (0x50) failed");
  }
  const updateParam& u = *currentUpdater();
  const DeviceInfo& d = *deviceInfo();
  const ConnectionState& c = connection();
  const bool kym = ctx.session.facade()->isKym();
  const bool loader = u.controllerStage == 9;
  const bool hasCore = u.coreRequired || !u.coreFirmwareName.empty();
  if (ctx.json) {
    QJsonObject o;
    o["variant"] = kym ? "KYM" : "KY";
    o["mode"] = loader ? "loader" : "app";
    o["productLine"] = QString::fromStdString(u.productLine);
    o["loaderName"] = QString::fromStdString(u.loaderName);
    o["userFirmware"] = firmwareJson(u.userFirmwareName, d.userFwMajor, d.userFwMinor);
    o["coreFirmware"] =
        hasCore ? QJsonValue(firmwareJson(u.coreFirmwareName, d.coreFwMajor, d.coreFwMinor))
                : QJsonValue(QJsonValue::Null);
    o["tx"] = d.tx;
    o["rx"] = d.rx;
    o["fps"] = d.fps;
    o["points"] = d.points;
    o["threshold"] = d.threshold;
    o["touchEnabled"] = d.touchEnabled != 0;
    o["vid"] = c.foundVid;
    o["pid"] = c.foundPid;
    o["pcbId"] = QString::fromStdString(u.pcbId);
    o["maxCoordinate"] = coordinateRange()->maxCoordinate;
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
  std::printf("variant       %s\n", kym ? "KYM" : "KY");
  std::printf("mode          %s\n", loader ? "loader" : "app");
  std::printf("product line  %s\n", u.productLine.c_str());
  std::printf("loader        %s\n", u.loaderName.c_str());
  std::printf("user firmware %s\n",
              version(u.userFirmwareName, d.userFwMajor, d.userFwMinor).c_str());
  if (hasCore)
    std::printf("core firmware %s\n",
                version(u.coreFirmwareName, d.coreFwMajor, d.coreFwMinor).c_str());
  if (u.mcu2Present)
    std::printf("slave firmware %s\n", version(u.mcu2Name, u.mcu2VerMajor, u.mcu2VerMinor).c_str());
  std::printf("tx            %d\nrx            %d\nfps           %d\npoints        %d\n", d.tx,
              d.rx, d.fps, d.points);
  std::printf("threshold     %d\ntouch         %s\n", d.threshold, d.touchEnabled ? "on" : "off");
  std::printf("vid           0x%04x\npid           0x%04x\n", c.foundVid, c.foundPid);
  std::printf("pcb id        %s\nmax coordinate %d\n", u.pcbId.c_str(),
              coordinateRange()->maxCoordinate);
  if (kym)
    std::printf("timer         %gs\n", d.timerCount * 6.19);
  return Ok;
}

int runTouch(Context& ctx, const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
    return fail(UsageError, "usage: kyctl touch on|off");
  if (!ctx.open())
    return DataError;
  if (ctx.session.setTouch(args[0] == "on") < 0)
    return failStep("touch " + args[0] + ": command 0x01 failed");
  if (ctx.json)
    printJson(QJsonObject{{"touchEnabled", args[0] == "on"}});
  else
    printLine("touch " + args[0]);
  return Ok;
}

} // namespace cli
