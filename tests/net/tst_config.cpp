// The configuration folder rule and the network settings of Soft.ini.
#include "core/config/config_dir.h"
#include "core/config/network_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Returns false when the file cannot be opened or takes less than the whole text, so a case can
// stop at a broken setup instead of reporting a wrong setting. WriteOnly empties an existing file,
// which lets a case replace its Soft.ini, and the local QFile closes on return, so the text is on
// disk before load() reads it.
bool writeText(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

// The folder cases go through an override kept outside this class, which stays set until it is
// replaced. The settings cases pass load() an explicit path in a temporary folder of their own, so
// they neither depend on that override nor touch a real Soft.ini.
class TestConfig : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this after each case and each data row, failed ones included.
  // programFolderWhenWritable sets no override itself, so it depends on the one from an earlier
  // case being withdrawn here.
  void cleanup() { setConfigDirectoryOverride(QString()); }

  void overrideWins() {
    QTemporaryDir d;
    setConfigDirectoryOverride(d.path());
    QCOMPARE(configDirectory(), QDir(d.path()).absolutePath());
    QCOMPARE(configFile("Test.ini"), QDir(d.path()).filePath("Test.ini"));
    QCOMPARE(configDirectorySource(), QString("--config-dir"));
  }

  void relativeOverrideIsTakenFromTheCurrentFolder() {
    QTemporaryDir d;
    const QString old = QDir::currentPath();
    QDir::setCurrent(d.path());
    setConfigDirectoryOverride("cfg");
    // The old folder is restored before the directory is asked for. The expected path therefore
    // comes out only if "cfg" was made absolute when it was set; resolving it on each query would
    // give a folder below the old one.
    QDir::setCurrent(old);
    QCOMPARE(configDirectory(), QDir(d.path()).filePath("cfg"));
  }

  // The test program's folder is writable (the build tree): "<folder>/config".
  void programFolderWhenWritable() {
    // A build tree below /usr or /opt falls under the rule that systemPrefixes checks, so the
    // program folder is not the expected answer there.
    if (isSystemProgramFolder(QCoreApplication::applicationDirPath()))
      QSKIP("the build tree lies under a system prefix");
    QCOMPARE(configDirectory(), QDir(QCoreApplication::applicationDirPath()).filePath("config"));
    QCOMPARE(configDirectorySource(), QString("program folder"));
  }

  // Installed programs never write beside themselves, even when the folder is writable
  // (root): /usr/bin/config would outlive the package.
  void systemPrefixes_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("system");
    QTest::newRow("/usr/bin") << "/usr/bin" << true;
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
    QTest::newRow("/opt/kycontroller/bin") << "/opt/kycontroller/bin" << true;
    QTest::newRow("/usr itself") << "/usr" << true;
    QTest::newRow("/usr/bin/../bin") << "/usr/bin/../bin" << true;
    // This row and the next share their first letters with /usr and /opt but are other folders. A
    // plain comparison of leading characters would wrongly call them system folders; the match has
    // to end at a path separator.
    QTest::newRow("/usrdata/bin") << "/usrdata/bin" << false;
    QTest::newRow("/optional/x") << "/optional/x" << false;
    QTest::newRow("/home/op/kyc") << "/home/op/kyc" << false;
    QTest::newRow("/tmp/unpacked") << "/tmp/unpacked" << false;
  }
  void systemPrefixes() {
    QFETCH(QString, dir);
    QFETCH(bool, system);
    QCOMPARE(isSystemProgramFolder(dir), system);
  }

  // A Soft.ini with a line the settings store cannot read is read, never completed (the
  // store would drop that line); a FIFO in its place is not opened at all.
  void unreadableSoftIniIsNotRewritten() {
    QTemporaryDir d;
    const QString ini = d.filePath("Soft.ini");
    // In the INI form of QSettings a backslash separates groups and %20 stands for a space, so
    // this line is the key "Software/Network/Firmware Port". The last line has no "=", which makes
    // it the one the store cannot keep.
    const QByteArray text = "[Software]\nNetwork\\Firmware%20Port=2443\nour own note\n";
    {
      // The inner block closes the file, and so flushes it, before load() opens it.
      QFile f(ini);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
    NetworkSettings n = NetworkSettings::load(ini);
    QCOMPARE(n.firmwarePort, 2443);
    // The host is missing from the file, so the default is used in memory even though it may not
    // be added to the file.
    QCOMPARE(n.firmwareHost, QString(networkDefaults::kFirmwareHost));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The comparison is byte for byte: one completed key or one dropped line would fail it.
    QCOMPARE(f.readAll(), text);
    const QString fifo = d.filePath("fifo.ini");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // load() that opened it would hang the test; the expected result is the default port.
    n = NetworkSettings::load(fifo);
    QCOMPARE(n.firmwarePort, 1443);
  }

  void networkDefaultsWrittenOnce() {
    QTemporaryDir d;
    const QString ini = d.filePath("Soft.ini");
    {
      // The block ends the life of this QSettings, whose destructor writes pending changes to the
      // file. Without it load() could find no file or an incomplete one.
      QSettings s(ini, QSettings::IniFormat);
      s.setValue("Software/BarcodeLen/Max Len", 20); // another group stays as it is
      s.setValue("Software/Network/Firmware Port", "abc");
      s.setValue("Software/Network/Data Service", "https://svc.test:8443/");
    }
    const NetworkSettings n = NetworkSettings::load(ini);
    // The address was stored with a slash at its end and is handed out without it.
    QCOMPARE(n.dataServiceUrl, QString("https://svc.test:8443"));
    QCOMPARE(n.firmwarePort, 1443); // not a port: the default, the file keeps its text
    QCOMPARE(n.firmwareHost, QString(networkDefaults::kFirmwareHost));
    QCOMPARE(n.firmwareAccount, QString("pvlnfetchacc"));
    QCOMPARE(n.firmwarePassword, QString("Wd0qZop4MkEc4NzA"));
    QVERIFY(n.caFile.isEmpty());
    // A new store shows what load() left in the file. The missing server name was filled in with
    // its default, while the port keeps "abc" although 1443 is used.
    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.value("Software/BarcodeLen/Max Len").toInt(), 20);
    QCOMPARE(s.value("Software/Network/Firmware Server").toString(),
             QString(networkDefaults::kFirmwareHost));
    QCOMPARE(s.value("Software/Network/Firmware Port").toString(), QString("abc"));
    // Only the presence of the key is checked, because its default is an empty path, as caFile
    // shows above.
    QVERIFY(s.contains("Software/Network/CA File"));
  }

  // The numbers of the "Network" group: a value that is not a number of the key's range
  // is taken as missing (the default, with a warning naming the file, section and key);
  // the file keeps its text.
  void networkNumbers_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("used");
    QTest::addColumn<QString>("problem"); // empty: no warning
    QTest::newRow("port 12a") << "Firmware Port" << QByteArray("12a") << 1443 << "is not a number";
    QTest::newRow("port x5") << "Firmware Port" << QByteArray("x5") << 1443 << "is not a number";
    QTest::newRow("port empty") << "Firmware Port" << QByteArray("") << 1443 << "is not a number";
    // A fraction gets its own message: the text is a number, but not a whole one. The exponent row
    // below shows the other side, where "1e3" is accepted as 1000.
    QTest::newRow("port fraction")
        << "Firmware Port" << QByteArray("2443.5") << 1443 << "is not a whole number";
    QTest::newRow("port 0") << "Firmware Port" << QByteArray("0") << 1443 << "is outside 1..65535";
    QTest::newRow("port negative")
        << "Firmware Port" << QByteArray("-1") << 1443 << "is outside 1..65535";
    // The value does not fit 32 bits, yet it has to be reported as out of range, neither wrapped
    // to some other port nor called "not a number".
    QTest::newRow("port overflow")
        << "Firmware Port" << QByteArray("99999999999") << 1443 << "is outside 1..65535";
    QTest::newRow("port spaces around") << "Firmware Port" << QByteArray(" 2443 ") << 2443 << "";
    QTest::newRow("port exponent") << "Firmware Port" << QByteArray("1e3") << 1000 << "";
    QTest::newRow("limit 12a") << "Firmware Transfer Limit" << QByteArray("12a") << 1800
                               << "is not a number";
    QTest::newRow("limit negative")
        << "Firmware Transfer Limit" << QByteArray("-5") << 1800 << "is outside";
    // Zero is valid for the limit and is kept as 0, whereas for the port it is out of range; each
    // key has its own bounds.
    QTest::newRow("limit 0: none") << "Firmware Transfer Limit" << QByteArray("0") << 0 << "";
    QTest::newRow("limit 90") << "Firmware Transfer Limit" << QByteArray("90") << 90 << "";
  }
  void networkNumbers() {
    QFETCH(QString, key);
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QTemporaryDir d;
    const QString ini = d.filePath("Soft.ini");
    QByteArray name = key.toLatin1();
    // Spaces in INI keys are written as %20, so "Firmware Port" becomes "Firmware%20Port".
    name.replace(' ', "%20");
    QVERIFY(writeText(ini, "[Software]\nNetwork\\" + name + "=" + text + "\n"));
    QStringList warnings;
    const NetworkSettings n = NetworkSettings::load(ini, &warnings);
    // QTEST fetches the expected number from the column "used" itself, which is why that column
    // has no QFETCH above.
    QTEST(key == "Firmware Port" ? n.firmwarePort : n.firmwareTransferLimitSeconds, "used");
    // The filter keeps the warnings that name this file, section and key, up to the quote that
    // opens the value. Warnings about anything else do not disturb the count.
    const QStringList about = warnings.filter(ini + ": [Software] Network/" + key + " = \"");
    if (problem.isEmpty()) {
      QVERIFY2(about.isEmpty(), qPrintable(about.join('\n')));
    } else {
      QCOMPARE(about.size(), 1);
      QVERIFY2(about[0].contains(problem) && about[0].contains("the default"),
               qPrintable(about[0]));
    }
    // QSettings drops the spaces around an unquoted value, so the expected text is trimmed too: "
    // 2443 " is compared as "2443".
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("Software/Network/" + key).toString(),
             QString::fromLatin1(text).trimmed());
  }

  // A relative "CA File" lies beside Soft.ini, whatever folder the program runs in; one
  // that other users may change is named in a warning.
  void relativeCaFileAndItsAccess() {
    QTemporaryDir d;
    const QString ini = d.filePath("Soft.ini");
    QVERIFY(QDir(d.path()).mkpath("certs"));
    QVERIFY(writeText(d.filePath("certs/ca.pem"), "not checked here\n"));
    QVERIFY(writeText(ini, "[Software]\nNetwork\\CA%20File=certs/ca.pem\n"));
    QTemporaryDir elsewhere;
    const QString old = QDir::currentPath();
    // With the current folder moved away, resolving the path against it would give a file below
    // "elsewhere", and the comparison of caFile would fail.
    QDir::setCurrent(elsewhere.path());
    QStringList warnings;
    const NetworkSettings n = NetworkSettings::load(ini, &warnings);
    QCOMPARE(n.caFile, QDir(d.path()).filePath("certs/ca.pem"));
    QVERIFY2(warnings.filter("ca.pem").isEmpty(), qPrintable(warnings.join('\n')));
    // Owner read and write, group read and write, others read: 6, 6 and 4, the 0664 the warning
    // has to show. Write access for the group is what makes the file changeable by other users.
    QVERIFY(QFile::setPermissions(d.filePath("certs/ca.pem"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::WriteGroup | QFile::ReadOther));
    // Emptied so that the count below covers the second load alone.
    warnings.clear();
    NetworkSettings::load(ini, &warnings);
    QDir::setCurrent(old);
    QCOMPARE(warnings
                 .filter("ca.pem holds the trusted CA certificates and other users may "
                         "change it (permissions 0664)")
                 .size(),
             1);
    // An absolute path stays as written.
    QVERIFY(writeText(ini, "[Software]\nNetwork\\CA%20File=/etc/ssl/x.pem\n"));
    QCOMPARE(NetworkSettings::load(ini).caFile, QStringLiteral("/etc/ssl/x.pem"));
  }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
