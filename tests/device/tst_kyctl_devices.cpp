// kyctl devices, --device and the controller lock between two running programs.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const kStation = R"({"controllers": [
  {"profile": "ky"},
  {"profile": "kym", "port": "1-3.2"},
  {"profile": "ky", "pcbId": "FIXTURE-3", "openError": 13}
]})";

} // namespace

class TestKyctlDevices : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString runtime_;

  QString writeScenario(const char* name, const QByteArray& json) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(json);
    return path;
  }
  // Every process of a test shares one runtime folder: they are programs of one user.
  void prepare(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir_.path());
  }
  struct Run {
    int code;
    QByteArray out;
    QByteArray err;
  };
  Run kyctl(const QStringList& args) {
    QProcess p;
    prepare(p);
    p.start(QString(KY_BIN_DIR) + "/kyctl", args);
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return {-1, {}, "timed out"};
    }
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    runtime_ = dir_.filePath("runtime");
    QVERIFY(QDir().mkpath(runtime_));
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  void listsEveryController() {
    const QString sim = "--simulate=" + writeScenario("station.json", kStation);
    const Run r = kyctl({sim, "--json", "devices"});
    QCOMPARE(r.code, 0);
    const QJsonArray a = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(a.size(), 3);
    const QJsonObject kym = a[1].toObject();
    QCOMPARE(kym["path"].toString(), QString("sim:controller2"));
    QCOMPARE(kym["port"].toString(), QString("1-3.2"));
    QCOMPARE(kym["vid"].toInt(), 0x3356);
    QCOMPARE(kym["pid"].toInt(), 0x3003);
    QCOMPARE(kym["mode"].toString(), QString("app"));
    QCOMPARE(kym["productLine"].toString(), QString("KYM"));
    QCOMPARE(kym["pcbId"].toString(), QString("0123456789ABCDEF01234567"));
    // Present, but not to be opened: listed with the reason, no identity.
    const QJsonObject refused = a[2].toObject();
    QVERIFY(refused["pcbId"].isNull());
    QVERIFY(refused["problem"].toString().contains("access refused"));

    const Run text = kyctl({sim, "devices"});
    QCOMPARE(text.code, 0);
    QVERIFY2(text.out.contains("sim:controller2  port 1-3.2  3356:3003  app  KYM  PCB "
                               "0123456789ABCDEF01234567"),
             text.out.constData());
  }

  // The loader enumerates as 0x5003 and says so.
  void listsLoader() {
    const Run r = kyctl({"--simulate=" + writeScenario("loader.json", R"({"profile": "ky",
                                                                      "mode": "loader"})"),
                         "--json", "devices"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).array()[0].toObject();
    QCOMPARE(o["mode"].toString(), QString("loader"));
    QCOMPARE(o["pid"].toInt(), 0x5003);
  }

  void deviceChoosesAndRefuses_data() {
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected"); // in stdout when 0, in stderr otherwise
    QTest::newRow("port") << "1-3.2" << 0 << "variant         KYM";
    QTest::newRow("path") << "sim:controller1" << 0 << "variant         KY\n";
    QTest::newRow("PCB identifier") << "0123456789ABCDEF01234567" << 0 << "variant         KYM";
    QTest::newRow("nothing") << "7-7" << 1 << "no controller matches --device 7-7";
    QTest::newRow("cannot be opened") << "sim:controller3" << 1 << "access";
  }
  void deviceChoosesAndRefuses() {
    QFETCH(QString, selector);
    QFETCH(int, code);
    QFETCH(QString, expected);
    const QString sim = "--simulate=" + writeScenario("station.json", kStation);
    const Run r = kyctl({sim, "--device", selector, "info"});
    QCOMPARE(r.code, code);
    QVERIFY2((code == 0 ? r.out : r.err).contains(expected.toUtf8()), (r.out + r.err).constData());
  }

  void usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--device without value") << QStringList{"--simulate", "info", "--device"};
    QTest::newRow("--wait not a number") << QStringList{"--simulate", "--wait", "soon", "info"};
    QTest::newRow("--wait negative") << QStringList{"--simulate", "--wait=-1", "info"};
  }
  void usageErrors() {
    QFETCH(QStringList, args);
    QCOMPARE(kyctl(args).code, 2);
  }

  // Two programs on one virtual path: the second is refused at once and told who holds
  // it, devices does not ask it, and with --wait it gets it when the first is done.
  void twoProgramsExcludeEachOther() {
    // Slow exchanges in real time keep the first program on the controller for a while.
    const QString sim =
        "--simulate=" + writeScenario("slow.json", R"({"profile": "ky", "latencyMs": 100})");
    QProcess first;
    prepare(first);
    // --wait: the second program's first tries may hold the lock when the first asks.
    first.start(QString(KY_BIN_DIR) + "/kyctl", {sim, "--real-time", "--wait", "60", "params"});
    QVERIFY(first.waitForStarted());
    const QString holder =
        QString("controller sim-1 is in use by kyctl (pid %1)").arg(first.processId());
    // Until the first program holds it, a second one may still get it.
    QElapsedTimer t;
    t.start();
    Run second{};
    do {
      second = kyctl({sim, "info"});
    } while (second.code == 0 && t.elapsed() < 20000 && first.state() == QProcess::Running);
    QVERIFY2(second.err.contains(holder.toUtf8()), second.err.constData());
    QCOMPARE(second.code, 1);
    QVERIFY(first.state() == QProcess::Running);
    const Run list = kyctl({sim, "devices"});
    QVERIFY2(list.out.contains("(in use by kyctl (pid " + QByteArray::number(first.processId()) +
                               "): not asked)"),
             list.out.constData());
    const Run waited = kyctl({sim, "--wait", "60", "info"});
    QCOMPARE(waited.code, 0);
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    // A lock of a program that ended never blocks.
    QCOMPARE(kyctl({sim, "info"}).code, 0);
  }
};

QTEST_GUILESS_MAIN(TestKyctlDevices)
#include "tst_kyctl_devices.moc"
