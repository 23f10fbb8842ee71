// The files kyctl writes, as a user meets them on a full disk and with links planted in
// the working folder: a test that cannot file its results says so and leaves none of
// them; no file is written through a link; an export onto a FIFO, a device or a link is
// refused.
#include "support/kyctl_run.h"
#include "support/test_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QString scenario(const QString& name) {
  return QStringLiteral("--simulate=" KY_TEST_DATA "/sensortest/") + name + ".json";
}

// Every file below dir (relative paths), links included.
QStringList filesBelow(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

// A device node (the null device's numbers) at path, in the test's own folder: never a
// node of the system, which a faulty writer would replace. false where making one needs
// privileges the test does not have.
bool makeDeviceNode(const QString& path) {
  return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

} // namespace

class TestKyctlFiles : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QTemporaryDir> elsewhere_;
  QString path(const QString& name) const { return dir_->filePath(name); }
  KyctlRun kyctl(QStringList args) {
    args.prepend(dir_->filePath("config"));
    args.prepend("--config-dir");
    return runKyctl(args, dir_->path());
  }
  // kyctl with files limited to 4 kB, as on a nearly full disk (a write past the limit
  // fails as ENOSPC would, no privileges needed).
  KyctlRun kyctlOnFullDisk(const QStringList& args) {
    QStringList quoted;
    for (const QString& a : QStringList{"--config-dir", dir_->filePath("config")} + args)
      quoted << "'" + a + "'";
    return runKyctl(
        {"-c", "ulimit -f 8; trap '' XFSZ; exec '" KY_BIN_DIR "/kyctl' " + quoted.join(' ')},
        dir_->path(), QStringLiteral("/bin/sh"));
  }

private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    elsewhere_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir_->path()).mkdir("config")); // --config-dir names a folder that exists
    // The configuration files exist before the disk is full.
    QCOMPARE(kyctl({"--simulate", "info"}).code, 0);
  }

  // A test whose result files cannot be written: exit 1, "Not filed", the files named,
  // none of them (nor a temporary file) left under the test folder; the logs may stay.
  void fullDisk_data() {
    QTest::addColumn<QString>("scenario");
    QTest::newRow("single-pass") << "good";
    QTest::newRow("two-pass") << "two_pass_good";
    QTest::newRow("kym") << "kym_good";
  }
  void fullDisk() {
    QFETCH(QString, scenario);
    const KyctlRun r = kyctlOnFullDisk({::scenario(scenario), "test", "--barcode", "P"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains("result: Not filed"), r.out.constData());
    QVERIFY2(!r.out.contains("result: OK"), r.out.constData());
    QVERIFY2(r.err.contains("cannot write the report ./test/P/"), r.err.constData());
    QVERIFY2(r.err.contains("the test is not filed: cannot write"), r.err.constData());
    for (const QString& f : filesBelow(path("test")))
      QVERIFY2(f.endsWith(".log") || f.startsWith("history.sqlite"), qPrintable(f));

    // JSON says it the same way.
    const KyctlRun j = kyctlOnFullDisk({::scenario(scenario), "--json", "test", "--barcode", "P"});
    QCOMPARE(j.code, 1);
    const QJsonObject o = QJsonDocument::fromJson(j.out).object();
    QCOMPARE(o["resultText"].toString(), QStringLiteral("Not filed"));
    QCOMPARE(o["verdict"].toString(), QStringLiteral("OK"));
    QVERIFY(!o["notWritten"].toArray().isEmpty());
    QCOMPARE(o["report"].toString(), QString());
  }

  // A link planted under a name the program writes: replaced by the file, or the name
  // taken as used (a result file moves on to "_2"), or the write refused; the link's
  // target is never touched.
  void plantedLinks_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("outcome"); // replaced, kept (name moves on), refused
    const QStringList test{scenario("good"), "test", "--barcode", "P"};
    QTest::newRow("Uart.log") << "Uart.log" << QStringList{"--simulate", "uart"} << "replaced";
    QTest::newRow("detect_Data.log")
        << "test/detect_Data.log" << QStringList{"--simulate", "detect"} << "replaced";
    QTest::newRow("detect.log") << "test/detect.log" << QStringList{"--simulate=kym", "detect"}
                                << "replaced";
    QTest::newRow("dacform.log") << "test/dacform.log" << test << "replaced";
    QTest::newRow("x_Dacform_bench_cal.log")
        << "test/x_Dacform_bench_cal.log" << test << "replaced";
    QTest::newRow("Upload.csv") << "test/Upload.csv" << test << "replaced";
    QTest::newRow("last_test.json") << "test/last_test.json" << test << "replaced";
    QTest::newRow("two-pass report")
        << "test/DeFault_OK/P/y.xls"
        << QStringList{scenario("two_pass_good"), "test", "--barcode", "P"} << "kept";
    for (const char* kind : {".xls", ".panel.json", ".png"})
      QTest::newRow(qPrintable(QStringLiteral("report ") + kind))
          << QStringLiteral("test/DeFault_OK/P/P_<stamp>") + kind << test << "kept";
    QTest::newRow("history.sqlite") << "test/history.sqlite" << test << "refused";
    QTest::newRow("FW.ini") << "FW.ini" << QStringList{"--simulate", "params", "export", "p.ini"}
                            << "replaced";
    QTest::newRow("parameter file")
        << "p.ini" << QStringList{"--simulate", "params", "export", "p.ini"} << "refused";
    QTest::newRow("key CSV") << "k.csv"
                             << QStringList{"--simulate", "keys", "read", "--csv", "k.csv"}
                             << "kept";
  }
  void plantedLinks() {
    QFETCH(QString, file);
    QFETCH(QStringList, args);
    QFETCH(QString, outcome);
    const QString victim = elsewhere_->filePath("victim");
    writeFixture(victim, "not the program's");
    // A name with the test's start time: planted for this second and the next few.
    QStringList planted;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < (file.contains("<stamp>") ? 4 : 1); ++s)
      planted << QString(file).replace("<stamp>", now.addSecs(s).toString("yyyyMMdd_hhmmss"));
    for (const QString& p : planted) {
      QVERIFY(QDir().mkpath(QFileInfo(path(p)).path()));
      QVERIFY(QFile::link(victim, path(p)));
    }
    const KyctlRun r = kyctl(args);
    QCOMPARE(readFile(victim), QByteArray("not the program's"));
    QCOMPARE(QDir(elsewhere_->path()).entryList(QDir::Files), QStringList{"victim"});
    if (outcome == "replaced") {
      QVERIFY2(r.code == 0, r.err.constData());
      QVERIFY(!QFileInfo(path(file)).isSymLink());
      QVERIFY(!readFile(path(file)).isEmpty());
    } else if (outcome == "kept") {
      QVERIFY2(r.code == 0, r.err.constData());
      for (const QString& p : planted)
        QVERIFY(QFileInfo(path(p)).isSymLink());
      const QStringList written = QDir(QFileInfo(path(file)).path()).entryList(QDir::Files);
      QVERIFY2(written.filter("_2").size() + written.filter("_3").size() > 0,
               qPrintable(written.join(' ')));
    } else {
      QVERIFY(QFileInfo(path(file)).isSymLink());
      QVERIFY2(r.err.contains("symbolic link"), r.err.constData());
    }
  }

  // params export onto something that is not a regular file: refused, the thing as it was.
  void exportOntoOtherFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device node") << "device";
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("link to a FIFO") << "fifolink";
    QTest::newRow("folder") << "folder";
  }
  void exportOntoOtherFiles() {
    QFETCH(QString, kind);
    const QString victim = elsewhere_->filePath("victim");
    writeFixture(victim, "not the program's");
    const QString fifo = elsewhere_->filePath("fifo");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QString target = path("p.ini");
    if (kind == "fifo")
      QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    else if (kind == "device") {
      if (!makeDeviceNode(target))
        QSKIP("no device node can be made here (it needs the privilege)");
    } else if (kind == "link")
      QVERIFY(QFile::link(victim, target));
    else if (kind == "fifolink")
      QVERIFY(QFile::link(fifo, target));
    else
      QVERIFY(QDir().mkpath(target));
    struct stat before {};
    QVERIFY(::lstat(QFile::encodeName(target).constData(), &before) == 0);
    const KyctlRun r = kyctl({"--simulate", "params", "export", target});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("cannot write " + target.toUtf8() + ": "), r.err.constData());
    struct stat after {};
    QVERIFY(::lstat(QFile::encodeName(target).constData(), &after) == 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(readFile(victim), QByteArray("not the program's"));
    QVERIFY(!QFileInfo::exists(path("FW.ini")));
  }
};

QTEST_GUILESS_MAIN(TestKyctlFiles)
#include "tst_kyctl_files.moc"
