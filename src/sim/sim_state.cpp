// The virtual controller's state at the end of a run, for scripts that compare runs.
#include "sim/sim_param_table.h"
#include "sim/virtual_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>

namespace {

// Turns a controller's lasting state into indented JSON and puts it in a file. simStateJson()
// collects the state under the controller's lock, writeSimState() stores the text through a
// temporary file, and the destructor calls that when the scenario names a state file. Parameters
// are joined to their names purely by position, so the block must keep the order of
// simParamTable().
QJsonValue firmwareJson(const SimFirmware& f) {
  return QJsonObject{
      {"name", QString::fromStdString(f.name)}, {"major", f.major}, {"minor", f.minor}};
}

} // namespace

QByteArray simStateJson(const VirtualController& vc) {
  std::lock_guard<std::recursive_mutex> l(vc.lock());
  const Scenario& s = vc.scenario();
  QJsonObject params;
  const std::vector<SimParamDef>& table = simParamTable(vc.isKym());
  const std::vector<VirtualController::SimParam>& block = vc.paramBlock();
  // Bounded by both sizes, so a block of another length than the table cannot be read past its
  // end.
  for (size_t i = 0; i < table.size() && i < block.size(); ++i)
    params[QString::fromStdString(table[i].name)] =
        QJsonObject{{"value", static_cast<qint64>(block[i].value)}, {"valid", block[i].valid}};
  QJsonObject blobs;
  // Stored as hex text because JSON has no byte type; the bytes 0A FF become "0aff".
  for (const auto& [name, bytes] : vc.blobs)
    blobs[QString::fromStdString(name)] = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))
            .toHex());
  // coreFirmware becomes JSON null when the scenario has none, so the key is present either way.
  QJsonObject o{{"variant", QString::fromStdString(s.variant)},
                {"mode", vc.inLoader() ? "loader" : "app"},
                {"touchEnabled", vc.touchEnabled},
                {"scanDirection", vc.scanDirection},
                {"userFirmware", firmwareJson(s.userFirmware)},
                {"coreFirmware", s.coreFirmware ? firmwareJson(*s.coreFirmware) : QJsonValue()},
                {"blockSize", s.blockSize},
                {"params", params},
                {"blobs", blobs}};
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool writeSimState(const VirtualController& vc, const std::string& path) {
  const QByteArray text = simStateJson(vc);
  // Written beside the target and renamed: a reader never sees half a state.
  const std::string temp = path + ".part";
  {
    // The enclosing block closes the stream before the rename below.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
      return false;
    out.write(text.constData(), text.size());
    // Buffered data may fail only when it reaches the disk, so the flush is checked before the
    // target is replaced.
    if (!out.flush())
      return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// A destructor has no result to return, so a failed write is only reported on stderr.
VirtualController::~VirtualController() {
  if (!scenario_.stateFile.empty() && !writeSimState(*this, scenario_.stateFile))
    std::fprintf(stderr, "virtual controller: cannot write its state to %s\n",
                 scenario_.stateFile.c_str());
}
