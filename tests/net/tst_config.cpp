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

class TestConfig : public QObject {
  Q_OBJECT

private slots:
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
    QDir::setCurrent(old);
    QCOMPARE(configDirectory(), QDir(d.path()).filePath("cfg"));
  }

  // The test program's folder is writable (the build tree): "<folder>/config".
  void programFolderWhenWritable() {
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
    const QByteArray text = "[Software]\nNetwork\\Firmware%20Port=2443\nour own note\n";
    {
      QFile f(ini);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
    NetworkSettings n = NetworkSettings::load(ini);
    QCOMPARE(n.firmwarePort, 2443);
    QCOMPARE(n.firmwareHost, QString(networkDefaults::kFirmwareHost));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text);
    const QString fifo = d.filePath("fifo.ini");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    n = NetworkSettings::load(fifo);
    QCOMPARE(n.firmwarePort, 1443);
  }

  void networkDefaultsWrittenOnce() {
    QTemporaryDir d;
    const QString ini = d.filePath("Soft.ini");
    {
      QSettings s(ini, QSettings::IniFormat);
      s.setValue("Software/BarcodeLen/Max Len", 20); // another group stays as it is
      s.setValue("Software/Network/Firmware Port", "abc");
      s.setValue("Software/Network/Data Service", "https://svc.test:8443/");
    }
    const NetworkSettings n = NetworkSettings::load(ini);
    QCOMPARE(n.dataServiceUrl, QString("https://svc.test:8443"));
    QCOMPARE(n.firmwarePort, 1443); // not a port: the default, the file keeps its text
    QCOMPARE(n.firmwareHost, QString(networkDefaults::kFirmwareHost));
    QCOMPARE(n.firmwareAccount, QString("pvlnfetchacc"));
    QCOMPARE(n.firmwarePassword, QString("Wd4kRmz7HbLs2NcY"));
    QVERIFY(n.caFile.isEmpty());
    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.value("Software/BarcodeLen/Max Len").toInt(), 20);
    QCOMPARE(s.value("Software/Network/Firmware Server").toString(),
             QString(networkDefaults::kFirmwareHost));
    QCOMPARE(s.value("Software/Network/Firmware Port").toString(), QString("abc"));
    QVERIFY(s.contains("Software/Network/CA File"));
  }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
