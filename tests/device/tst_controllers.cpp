// Several controllers on one machine: the virtual controller's list, the USB port chain,
// choosing one by path, port or PCB identifier, and the lock that keeps it to one program.
#include "core/device/controller_list.h"
#include "core/link/controller_lock.h"
#include "core/link/hid_descriptor.h"
#include "core/link/usb_hid.h"
#include "core/session/device_session.h"
#include "sim/sim_backend.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

Scenario parsed(const QByteArray& json) {
  Scenario s;
  std::string error;
  if (!parseScenario(json, &s, &error))
    qWarning("%s", error.c_str());
  return s;
}

// A KY on sim-1, a KYM on port 1-3.2, and a KY with its own PCB identifier on sim-3.
const char* const kStation = R"({"controllers": [
  {"profile": "ky"},
  {"profile": "kym", "port": "1-3.2"},
  {"profile": "ky", "pcbId": "FIXTURE-3"}
]})";

} // namespace

class TestControllers : public QObject {
  Q_OBJECT

private slots:
  void init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(runtime_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    setLockPolicy(0, false);
  }
  void cleanup() {
    selectController("");
    resetConnectionState();
    setHidBackend(nullptr);
  }

  void scenarioList_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // "" when it loads
    QTest::newRow("defaults") << QByteArray(R"({"controllers": [{"profile": "ky"}, {}]})") << "";
    QTest::newRow("other top-level key")
        << QByteArray(R"({"controllers": [{}], "latencyMs": 3})") << "takes no other key";
    QTest::newRow("empty list") << QByteArray(R"({"controllers": []})") << "1 to 16";
    QTest::newRow("not objects") << QByteArray(R"({"controllers": [1]})") << "controllers[0]";
    QTest::newRow("same path") << QByteArray(
                                      R"({"controllers": [{"path": "sim:a"}, {"path": "sim:a"}]})")
                               << "must differ";
    QTest::newRow("same port") << QByteArray(
                                      R"({"controllers": [{"port": "2-1"}, {"port": "2-1"}]})")
                               << "must differ";
    QTest::newRow("keyboard path")
        << QByteArray(R"({"controllers": [{"path": "sim:keyboard"}]})") << "sim:keyboard";
    QTest::newRow("nested") << QByteArray(R"({"controllers": [{"controllers": []}]})")
                            << "of its own";
    QTest::newRow("entry key checked")
        << QByteArray(R"({"controllers": [{}, {"tx": "many"}]})") << "controllers[1]: tx";
  }
  void scenarioList() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    Scenario s;
    std::string why;
    const bool ok = parseScenario(json, &s, &why);
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
      QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
      return;
    }
    QCOMPARE(s.controllers.size(), size_t(2));
    QCOMPARE(QString::fromStdString(s.controllers[0].path), QString("sim:controller1"));
    QCOMPARE(QString::fromStdString(s.controllers[1].path), QString("sim:controller2"));
    QCOMPARE(QString::fromStdString(s.controllers[1].port), QString("sim-2"));
  }

  // Each controller enumerates on its own path with its port; one keyboard in all.
  void simulatorPresentsEach() {
    installSimulator(parsed(kStation));
    const std::vector<HidInterfaceInfo> list = hidBackend()->enumerate();
    QCOMPARE(list.size(), size_t(1 + 3 * 2));
    const std::vector<AcceptedController> accepted = acceptedControllers(list);
    QCOMPARE(accepted.size(), size_t(3));
    QCOMPARE(QString::fromStdString(accepted[1].info.path), QString("sim:controller2"));
    QCOMPARE(QString::fromStdString(accepted[1].info.port), QString("1-3.2"));
    QCOMPARE(int(accepted[1].match.reportId), 0x53);
    QCOMPARE(simulatedControllers().size(), size_t(3));
  }

  void sysfsPort_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("port");
    QTest::newRow("behind a hub")
        << "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3.2/1-3.2:1.0/0003:3356:3003.0007"
        << "1-3.2";
    QTest::newRow("root port") << "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.1/"
                                  "0003:0547:5003.000A"
                               << "2-1";
    QTest::newRow("not usb") << "/sys/devices/virtual/misc/uhid/0003:1234:5678.0001"
                             << "";
    QTest::newRow("pci names are no ports") << "/sys/devices/pci0000:00/0000:00:14.0"
                                            << "";
  }
  void sysfsPort() {
    QFETCH(QString, path);
    QFETCH(QString, port);
    QCOMPARE(QString::fromStdString(usbPortOfSysfsPath(path.toStdString())), port);
  }

  // --device by path, port or PCB identifier opens that controller; without it, the first.
  void selection_data() {
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("path");
    QTest::newRow("none") << ""
                          << "sim:controller1";
    QTest::newRow("path") << "sim:controller3"
                          << "sim:controller3";
    QTest::newRow("port") << "1-3.2"
                          << "sim:controller2";
    QTest::newRow("KY PCB identifier") << "FIXTURE-3"
                                       << "sim:controller3";
    QTest::newRow("KYM PCB identifier") << "0123456789ABCDEF01234567"
                                        << "sim:controller2";
  }
  void selection() {
    QFETCH(QString, selector);
    QFETCH(QString, path);
    installSimulator(parsed(kStation));
    selectController(selector.toStdString());
    DeviceSession session;
    QVERIFY(session.openForCommandLine());
    QCOMPARE(QString::fromStdString(session.state()->path), path);
    QVERIFY(!session.state()->port.empty());
  }

  void selectionRefused_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("problem");
    QTest::newRow("nothing matches") << QByteArray(kStation) << "9-9"
                                     << "no controller matches --device 9-9 (3 controllers";
    QTest::newRow("two share a PCB identifier")
        << QByteArray(R"({"controllers": [{"profile": "ky"}, {"profile": "kym"},
                                          {"profile": "ky"}]})")
        << "KY40-24-A1"
        << "matches 2 controllers: sim:controller1 sim:controller3";
  }
  void selectionRefused() {
    QFETCH(QByteArray, scenario);
    QFETCH(QString, selector);
    QFETCH(QString, problem);
    installSimulator(parsed(scenario));
    selectController(selector.toStdString());
    DeviceSession session;
    QVERIFY(!session.openForCommandLine());
    const QString got = QString::fromStdString(session.state()->connectProblem);
    QVERIFY2(got.contains(problem), qPrintable(got));
  }

  // A window waiting for its fixture asks the others their PCB identifier once, not at
  // every poll; a controller that goes away and comes back is asked again.
  void pcbIdAskedOnce() {
    installSimulator(parsed(kStation));
    selectController("NOT-HERE");
    DeviceSession session;
    QVERIFY(!session.openForCommandLine());
    const int asked = simulatedControllers()[0]->exchangeCount('S', 0x57);
    QVERIFY(asked > 0);
    QVERIFY(!session.openForCommandLine());
    QVERIFY(!session.openForCommandLine());
    QCOMPARE(simulatedControllers()[0]->exchangeCount('S', 0x57), asked);
    simulatedControllers()[0]->unplug();
    QVERIFY(!session.openForCommandLine());
    simulatedControllers()[0]->replug();
    QVERIFY(!session.openForCommandLine());
    QVERIFY(simulatedControllers()[0]->exchangeCount('S', 0x57) > asked);
  }

  // A controller another program holds is neither opened nor asked for its identity; the
  // others are listed in full, one that cannot be opened with its reason.
  void listing() {
    installSimulator(parsed(R"({"controllers": [
      {"profile": "ky"}, {"profile": "kym", "port": "1-3.2"},
      {"profile": "ky", "openError": 13}]})"));
    setLockOwnerName("KYController");
    std::string owner;
    // Another open file description of the lock file stands for another program.
    std::unique_ptr<ControllerLock> other = ControllerLock::acquire("sim:controller2", 0, &owner);
    QVERIFY(other);
    const int64_t before = simulatedControllers()[1]->totalExchangeCount();
    const std::vector<ControllerListing> list = listControllers();
    QCOMPARE(list.size(), size_t(3));
    QVERIFY(list[0].read);
    QCOMPARE(QString::fromStdString(list[0].pcbId), QString("KY40-24-A1"));
    QCOMPARE(QString::fromStdString(list[0].userFirmware), QString("touch_a 2.7"));
    QVERIFY(!list[1].read);
    QVERIFY2(QString::fromStdString(list[1].problem)
                 .startsWith("in use by KYController (pid " + QString::number(getpid())),
             list[1].problem.c_str());
    QCOMPARE(simulatedControllers()[1]->totalExchangeCount(), before);
    QVERIFY(!list[2].read);
    QVERIFY(QString::fromStdString(list[2].problem).contains("access refused (error 13"));
  }

  // A held controller is never opened by a second holder; a lock left behind by a program
  // that ended (its file still there) never blocks.
  void lockExcludes() {
    installSimulator(parsed(kStation));
    std::string owner;
    std::unique_ptr<ControllerLock> other = ControllerLock::acquire("sim:controller2", 0, &owner);
    QVERIFY(other);
    selectController("1-3.2");
    {
      DeviceSession session;
      QVERIFY(!session.openForCommandLine());
      const QString got = QString::fromStdString(session.state()->connectProblem);
      QVERIFY2(got.startsWith("controller 1-3.2 is in use by "), qPrintable(got));
      QCOMPARE(simulatedControllers()[1]->totalExchangeCount(), int64_t(0));
    }
    // Without --device the first controller is the one: the second is not taken instead.
    selectController("");
    std::unique_ptr<ControllerLock> first = ControllerLock::acquire("sim:controller1", 0, &owner);
    {
      DeviceSession session;
      QVERIFY(!session.openForCommandLine());
      QVERIFY(!USB_HID::isConnected());
    }
    first.reset();
    other.reset(); // the owner ends: its file stays, its lock goes
    QVERIFY(QFile::exists(QString::fromStdString(lockFileOf("sim:controller2"))));
    selectController("1-3.2");
    DeviceSession session;
    QVERIFY(session.openForCommandLine());
    // Held now: another program's attempt fails at once and names this one.
    QVERIFY(!ControllerLock::acquire("sim:controller2", 0, &owner));
    QVERIFY2(QString::fromStdString(owner).contains("(pid " + QString::number(getpid()) + ")"),
             owner.c_str());
    // The window's policy: the lock goes with the connection.
    session.link().closeDevice();
    QVERIFY(ControllerLock::acquire("sim:controller2", 0, &owner));
  }

  void lockFolderIsPrivate() {
    QFile::setPermissions(runtime_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::WriteOther |
                                                QFile::ExeOther);
    // A runtime folder others may write is not used for the locks.
    QVERIFY(QString::fromStdString(lockDirectory()) != runtime_->path());
  }

private:
  std::unique_ptr<QTemporaryDir> runtime_;
};

QTEST_GUILESS_MAIN(TestControllers)
#include "tst_controllers.moc"
