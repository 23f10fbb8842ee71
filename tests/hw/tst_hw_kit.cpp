// The hardware kit: identity, device information, the parameter block written back
// unchanged, one frame of each kind and the frame set, on a real controller. Each run
// records its wire trace into a folder named after the controller, for --replay.
// Skips with 77 when no controller is attached.
#include "core/link/device_error.h"
#include "core/link/hidapi_backend.h"
#include "core/link/replay_backend.h"
#include "core/link/usb_hid.h"
#include "core/link/wire_trace.h"
#include "core/params/param_block.h"
#include "core/session/device_session.h"
#include "core/update/update_param.h"
#include "sim/sim_backend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdio>

namespace {

QString recordingsRoot() {
  const QByteArray env = qgetenv("KY_HW_RECORDINGS");
  return env.isEmpty() ? QDir::current().filePath("hw-recordings") : QString::fromLocal8Bit(env);
}

// Letters, digits and "._-"; anything else becomes "_".
QString folderName(const DeviceState& s) {
  QString n = QString::fromStdString(s.productLine + "-" + s.loaderName + "-" + s.pcbId);
  for (QChar& c : n)
    if (!(c.isLetterOrNumber() || c == '.' || c == '_' || c == '-'))
      c = '_';
  return n;
}

} // namespace

class TestHwKit : public QObject {
  Q_OBJECT

  DeviceSession* session_ = nullptr;
  QString tracePath_;

private slots:
  void initTestCase() {
    QDir().mkpath(recordingsRoot());
    tracePath_ =
        QDir(recordingsRoot())
            .filePath("run-" + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss") + ".trace");
    QVERIFY(wiretrace::open(tracePath_.toStdString()));
    session_ = new DeviceSession;
    QVERIFY2(session_->openForCommandLine(), lastDeviceError().c_str());
  }

  void identityAndDeviceInformation() {
    const DeviceStatePtr s = session_->state();
    QVERIFY(!s->productLine.empty());
    QVERIFY(s->info.tx > 0 && s->info.rx > 0);
    QVERIFY(s->foundVid != 0);
    std::printf("controller %s %s, user firmware %s %d.%d, TX %d RX %d, PCB %s\n",
                s->productLine.c_str(), s->loaderName.c_str(), s->userFirmwareName.c_str(),
                s->info.userFwMajor, s->info.userFwMinor, s->info.tx, s->info.rx, s->pcbId.c_str());
  }

  void parameterBlockWrittenBackUnchanged() {
    const ParamSnapshotPtr before = session_->reloadParams();
    QVERIFY2(before->complete(), lastDeviceError().c_str());
    {
      DeviceOperation op(deviceLock());
      Param* p = currentParam();
      QCOMPARE(p->writeBlock(p->params), 1);
    }
    const ParamSnapshotPtr after = session_->reloadParams();
    QVERIFY(after->complete());
    for (size_t i = 0; i < before->params.size(); ++i) {
      QCOMPARE(after->params[i].valid, before->params[i].valid);
      QCOMPARE(after->params[i].value, before->params[i].value);
    }
  }

  void oneFrameOfEachKind_data() {
    QTest::addColumn<char>("kind");
    QTest::newRow("R") << 'R';
    QTest::newRow("S") << 'S';
    QTest::newRow("U") << 'U';
  }
  void oneFrameOfEachKind() {
    QFETCH(char, kind);
    const FrameSnapshotPtr f = session_->readFrame(static_cast<uint8_t>(kind), kind == 'R');
    QVERIFY2(f, lastDeviceError().c_str());
    QCOMPARE(int(f->values.size()), f->tx * f->rx);
  }

  void frameSet() {
    QVERIFY2(session_->readDacTable() > 0, lastDeviceError().c_str());
    QVERIFY(dacBlockCount(session_->dacTable()->data()) > 0);
  }

  void cleanupTestCase() {
    const DeviceStatePtr s = session_ ? session_->state() : nullptr;
    delete session_;
    wiretrace::close();
    if (!s || tracePath_.isEmpty())
      return;
    // The recording goes into the controller's own folder: replay it with
    // kyctl --replay <folder>/<run>.trace (the same commands in the same order).
    const QDir folder(QDir(recordingsRoot()).filePath(folderName(*s)));
    QDir().mkpath(folder.path());
    const QString target = folder.filePath(QFileInfo(tracePath_).fileName());
    QFile::rename(tracePath_, target);
    std::printf("trace recorded in %s\n", qPrintable(target));
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // KY_HW_SIMULATE=ky|kym|FILE runs the kit against the virtual controller (a check of
  // the kit itself); otherwise it talks to the attached controller.
  // KY_HW_REPLAY=TRACE runs it against a recording of an earlier run.
  const QByteArray simulate = qgetenv("KY_HW_SIMULATE");
  const QByteArray replay = qgetenv("KY_HW_REPLAY");
  if (!replay.isEmpty()) {
    std::string error;
    std::unique_ptr<HidBackend> backend = makeReplayBackend(replay.toStdString(), &error);
    if (!backend) {
      std::printf("KY_HW_REPLAY: %s\n", error.c_str());
      return 1;
    }
    setHidBackend(std::move(backend));
  } else if (!simulate.isEmpty()) {
    std::string error;
    if (!installSimulator(simulate.toStdString(), &error)) {
      std::printf("KY_HW_SIMULATE: %s\n", error.c_str());
      return 1;
    }
  } else {
    setHidBackend(makeHidapiBackend());
    USB_HID link;
    applyConfiguredOverride(link); // a kyctrl.conf VID/PID in the working folder counts too
    const ConnectionState& c = connection();
    bool found = false;
    for (const HidInterfaceInfo& i : hidBackend()->enumerate())
      found = found || matchInterface(i, c.overrideEnabled, c.overrideVid, c.overridePid).accepted;
    if (!found) {
      std::printf("no controller attached: the hardware kit is skipped\n");
      return 77;
    }
  }
  TestHwKit t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_hw_kit.moc"
