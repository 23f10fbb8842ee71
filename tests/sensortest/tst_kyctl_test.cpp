// kyctl test and kyctl analyse, run as a user runs them.
#include "support/kyctl_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString scenario(const char* name) {
  return QStringLiteral("--simulate=" KY_TEST_DATA "/sensortest/") + name + ".json";
}

} // namespace

class TestKyctlTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  QString config() const { return dir_->filePath("config"); }
  KyctlRun kyctl(QStringList args) {
    args.prepend(config());
    args.prepend("--config-dir");
    return runKyctl(args, dir_->path());
  }
  QJsonObject testJson(const char* name, const QString& barcode, int* code = nullptr) {
    const KyctlRun r = kyctl({scenario(name), "--json", "test", "--barcode", barcode});
    if (code)
      *code = r.code;
    return QJsonDocument::fromJson(r.out).object();
  }

private slots:
  void init() { dir_ = std::make_unique<QTemporaryDir>(); }

  void exitStatusAndJson_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("good") << "good" << 0 << "OK";
    QTest::newRow("open") << "open_tx" << 3 << "Open ciruit";
    QTest::newRow("failed") << "failed_detection" << 3 << "Failed";
  }
  void exitStatusAndJson() {
    QFETCH(QString, name);
    int code = -1;
    const QJsonObject o = testJson(name.toLatin1().constData(), "B-1", &code);
    QTEST(code, "code");
    QTEST(o["resultText"].toString(), "text");
    QCOMPARE(o["method"].toString(), QStringLiteral("single-pass"));
    QCOMPARE(o["ticks"].toInt(), 18);
    QVERIFY(o["filed"].toString().endsWith("/B-1"));
    QVERIFY(QFile::exists(dir_->filePath(o["report"].toString())));
    QVERIFY(QFile::exists(dir_->filePath(o["record"].toString())));
    QVERIFY(o.contains("resultReason"));
    QVERIFY(QFile::exists(dir_->filePath("test/Upload.csv")));
    QVERIFY(QFile::exists(dir_->filePath("config/Test.ini")));
  }

  void textOutput() {
    const KyctlRun r = kyctl({scenario("short_rx"), "test"});
    QCOMPARE(r.code, 3);
    QVERIFY2(r.out.startsWith("result: Short ciruit\nreason: Short circuit:RX6-7, ;\nreport: "),
             r.out.constData());
    QVERIFY(r.err.contains("configuration folder"));
  }

  // A barcode the length rule refuses is a usage error.
  void barcodeLengthRule() {
    QDir().mkpath(config());
    QFile soft(config() + "/Soft.ini");
    QVERIFY(soft.open(QIODevice::WriteOnly));
    soft.write("[Software]\nBarcodeLen\\Enable=true\nBarcodeLen\\Min%20Len=2\n"
               "BarcodeLen\\Max%20Len=4\n");
    soft.close();
    KyctlRun r = kyctl({scenario("good"), "test", "--barcode", "TOO-LONG"});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("Length out of range!"));
    QVERIFY(!QDir(dir_->filePath("test")).exists());
    r = kyctl({scenario("good"), "test", "--barcode", "OK1"});
    QCOMPARE(r.code, 0);
  }

  // A Test.ini with a line that cannot be read: the test runs with the values that can
  // be, a warning names the file and line, and the file is left as it was written.
  void damagedTestIniKept() {
    QDir().mkpath(config());
    const QByteArray text = "[W516]\nrx\\Open%20Low=105\nOpen High 170\n";
    QFile ini(config() + "/Test.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text);
    ini.close();
    const KyctlRun r = kyctl({scenario("good"), "test"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains("kyctl: warning: " + config().toUtf8() +
                            "/Test.ini line 3: no \"key=value\" line"),
             r.err.constData());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), text);
    QVERIFY(QFile::exists(config() + "/Test.ini.new"));
  }

  void cannotRun() {
    KyctlRun r = kyctl({QStringLiteral("--simulate=" KY_TEST_DATA "/unplugged.json"), "test"});
    QCOMPARE(r.code, 1);
    const QString faulty = dir_->filePath("faulty.json");
    QFile f(faulty);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"tx": 24, "rx": 33, "faults": [{"op": "GET", "command": "0x55", "after": 2}]})");
    f.close();
    r = kyctl({"--simulate=" + faulty, "test"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("test aborted (Disconnect)") && r.err.contains("U frame (0x55)"),
             r.err.constData());
    r = kyctl({scenario("good"), "test", "--max-ticks", "4"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("time-out"));
    QCOMPARE(kyctl({scenario("good"), "test", "--max-ticks", "x"}).code, 2);
    QCOMPARE(kyctl({scenario("good"), "test", "extra"}).code, 2);
  }

  // analyse: the verdicts of the records, the yield; --json; another Test.ini.
  void analyse() {
    const QString good = testJson("good", "G")["record"].toString();
    const QString open = testJson("open_rx", "O")["record"].toString();
    KyctlRun r = kyctl({"analyse", good, open});
    QCOMPARE(r.code, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines[0], good.toUtf8() + ": OK");
    QCOMPARE(lines[1], open.toUtf8() + ": Open ciruit (Open circuit:RX11, ;)");
    QVERIFY(r.out.contains("\nOK: 1\nOpen ciruit: 1\nyield: 50.0 % OK of 2 record(s)\n"));

    r = kyctl({"--json", "analyse", open});
    const QJsonArray list = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(list.size(), 1);
    const QJsonObject o = list[0].toObject();
    for (const char* key : {"record", "resultText", "resultReason", "result", "uniformityText",
                            "baseline", "flu", "rxLow", "rxHigh", "backEndPin", "paritySpread"})
      QVERIFY2(o.contains(key), key);
    QCOMPARE(o["result"].toArray().size(), 24);
    QCOMPARE(o["result"].toArray()[0].toArray().size(), 33);
    QCOMPARE(o["result"].toArray()[3].toArray()[10].toInt(), 1);

    // Thresholds from another Test.ini: an "Open Low" above the panel's level opens it all.
    const QString ini = dir_->filePath("strict.ini");
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[W516]\nrx\\Open%20Low=150\n");
    f.close();
    r = kyctl({"analyse", "--config", ini, good});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(good.toUtf8() + ": Open ciruit"), r.out.constData());
  }

  // The two-pass and KYM tests from kyctl: the verdict of each panel, the exit status,
  // the method; then analyse gives every verdict again from the records alone.
  void twoPassAndKym() {
    struct Case {
      const char* scenario;
      int code;
      const char* text;
      const char* method;
      int ticks;
    };
    const Case cases[] = {
        {"two_pass_good", 0, "OK", "two-pass", 36},
        {"two_pass_short_tx", 3, "Short ciruit", "two-pass", 36},
        {"two_pass_short_rx", 3, "Short ciruit", "two-pass", 36},
        {"two_pass_open_rx", 3, "Failed", "two-pass", 36},
        {"two_pass_open_tx", 3, "Failed", "two-pass", 36},
        {"kym_good", 0, "OK", "kym", 1},
        {"kym_open_rx", 3, "Open ciruit", "kym", 1},
        {"kym_open_tx", 3, "Open ciruit", "kym", 1},
        {"kym_short_rx", 3, "Short ciruit", "kym", 1},
        {"kym_short_tx", 3, "Short ciruit", "kym", 1},
    };
    QStringList records;
    QList<QByteArray> expected;
    for (const Case& c : cases) {
      int code = -1;
      const QJsonObject o = testJson(c.scenario, c.scenario, &code);
      QCOMPARE(code, c.code);
      QCOMPARE(o["resultText"].toString(), QLatin1String(c.text));
      QCOMPARE(o["method"].toString(), QLatin1String(c.method));
      QCOMPARE(o["ticks"].toInt(), c.ticks);
      QVERIFY(QFile::exists(dir_->filePath(o["record"].toString())));
      records << o["record"].toString();
      QByteArray line = o["record"].toString().toUtf8() + ": " + c.text;
      if (!o["resultReason"].toString().isEmpty())
        line += " (" + o["resultReason"].toString().toUtf8() + ")";
      expected << line;
    }
    const KyctlRun r = kyctl(QStringList{"analyse"} + records);
    QCOMPARE(r.code, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    for (int i = 0; i < expected.size(); ++i)
      QCOMPARE(lines[i], expected[i]);
    QVERIFY(r.out.contains("\nOK: 2\nShort ciruit: 4\nFailed: 2\nOpen ciruit: 2\n"
                           "yield: 20.0 % OK of 10 record(s)\n"));
    // The built-in profile is a good KYM panel; so is the built-in KY one.
    QCOMPARE(kyctl({"--simulate=kym", "test"}).code, 0);
  }

  // A KYM record analysed with another Test.ini takes its KYM section and the fields only
  // W516 holds ("Planeness Bad" decides between slight and severe unevenness).
  void analyseKymWithConfig_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cell");
    QTest::newRow("its own thresholds") << QByteArray() << "OK" << 0;
    QTest::newRow("flatness on") << QByteArray(
                                        "[KYM]\nrx\\Plan%20On=1\nrx\\Plan%20Thresh%20On=30\n")
                                 << "Out Flatness" << 3;
    QTest::newRow("W516 Planeness Bad 35")
        << QByteArray("[W516]\nrx\\Planeness%20Bad=35\n[KYM]\nrx\\Plan%20On=1\n"
                      "rx\\Plan%20Thresh%20On=30\n")
        << "Out Flatness" << 4;
  }
  void analyseKymWithConfig() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, text);
    QFETCH(int, cell);
    const QString record = testJson("kym_uneven", "U")["record"].toString();
    QStringList args = {"--json", "analyse", record};
    if (!ini.isEmpty()) {
      const QString path = dir_->filePath("other.ini");
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(ini);
      f.close();
      args << "--config" << path;
    }
    const KyctlRun r = kyctl(args);
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).array()[0].toObject();
    QCOMPARE(o["resultText"].toString(), text);
    QCOMPARE(o["result"].toArray()[12].toArray()[23].toInt(), cell);
  }

  void analyseErrors() {
    const QString bad = dir_->filePath("bad.panel.json");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"format":"kycontroller-panel-record","version":1,"variant":"KY","tx":2,"rx":2,
                "uframe":[[1,2],[3,999]]})");
    f.close();
    KyctlRun r = kyctl({"analyse", bad});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("uframe holds a value that is not 0..255"), r.err.constData());
    QCOMPARE(kyctl({"analyse"}).code, 2);
    QCOMPARE(kyctl({"analyse", "--config", dir_->filePath("none.ini"), bad}).code, 1);
    r = runKyctl({"--help"});
    QVERIFY(r.out.contains("  test ") && r.out.contains("  analyse "));
  }
};

QTEST_MAIN(TestKyctlTest)
#include "tst_kyctl_test.moc"
