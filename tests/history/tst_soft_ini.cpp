// Soft.ini as its three readers share it (test configuration, network and history
// settings): text values read as written and kept through the program's own rewrites,
// numbers of the history group, the history server's TLS default, owner-only access.
#include "core/config/network_settings.h"
#include "core/history/station_history.h"
#include "core/sensortest/configuration.h"
#include "support/test_files.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return 07777;
  return static_cast<unsigned>(st.st_mode) & 0777u;
}

// The value a row asks about, as the program reads it.
QString readBack(const QString& ini, const QString& key, QStringList* warnings) {
  if (key.startsWith("History/"))
    return HistorySettings::load(ini, warnings).server.password;
  const NetworkSettings n = NetworkSettings::load(ini, warnings);
  if (key == "Network/Firmware Server Pin")
    return n.firmwarePin;
  if (key == "Network/Firmware Password")
    return n.firmwarePassword;
  return n.firmwareAccount;
}

} // namespace

class TestSoftIni : public QObject {
  Q_OBJECT

private slots:
  // The station's keys are written with their defaults at the first start; the language
  // then follows the locale (any Chinese one gives Chinese).
  void stationDefaults_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("zh_CN") << "zh_CN"
                           << "zh";
    QTest::newRow("zh_TW") << "zh_TW"
                           << "zh";
    QTest::newRow("en_US") << "en_US"
                           << "en";
    QTest::newRow("de_DE") << "de_DE"
                           << "en";
    QTest::newRow("C") << "C"
                       << "en";
  }
  void stationDefaults() {
    QFETCH(QString, locale);
    QTemporaryDir dir;
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    {
      Configuration c(dir.path(), nullptr);
      QTEST(c.language(), "language");
    }
    QLocale::setDefault(before);
    const QSettings ini(dir.filePath("Soft.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("Software/Station/Scan Starts Test").toString(), QString("1"));
    QCOMPARE(ini.value("Software/Station/Result Close Seconds").toString(), QString("0"));
    QCOMPARE(ini.value("Software/Station/Verdict Sound").toString(), QString("off"));
    QCOMPARE(ini.value("Software/Station/Shift Starts").toString(), QString("00:00"));
    QFETCH(QString, language);
    QCOMPARE(ini.value("Software/Station/Language").toString(), language);
    // Once written, the locale no longer decides.
    QLocale::setDefault(QLocale(language == "zh" ? "en_US" : "zh_CN"));
    QCOMPARE(Configuration(dir.path(), nullptr).language(), language);
    QLocale::setDefault(before);
  }

  // Hand-edited station values: what is no time list, no whole number of seconds or no
  // sound mode is used as its default, with a warning naming the key.
  void stationValues_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("shifts"); // the start times read, "hh:mm" joined by " "
    QTest::addColumn<int>("closeSeconds");
    QTest::addColumn<int>("sound");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("three shifts, unsorted")
        << QByteArray("Station\\Shift%20Starts=22:00 06:00 14:00\nStation\\Result%20Close%20"
                      "Seconds=3\nStation\\Verdict%20Sound=beep\n")
        << "06:00 14:00 22:00" << 3 << int(VerdictSound::Beep) << "";
    QTest::newRow("commas between times, read as written")
        << QByteArray("Station\\Shift%20Starts=6:00,18:30\n") << "06:00 18:30" << 0
        << int(VerdictSound::Off) << "would make it a list";
    QTest::newRow("no time") << QByteArray("Station\\Shift%20Starts=6h\n") << "00:00" << 0
                             << int(VerdictSound::Off) << "Station/Shift Starts";
    QTest::newRow("seconds no number")
        << QByteArray("Station\\Result%20Close%20Seconds=soon\n") << "00:00" << 0
        << int(VerdictSound::Off) << "Station/Result Close Seconds";
    QTest::newRow("negative seconds")
        << QByteArray("Station\\Result%20Close%20Seconds=-2\n") << "00:00" << 0
        << int(VerdictSound::Off) << "Station/Result Close Seconds";
    QTest::newRow("unknown sound") << QByteArray("Station\\Verdict%20Sound=loud\n") << "00:00" << 0
                                   << int(VerdictSound::Off) << "Station/Verdict Sound";
  }
  void stationValues() {
    QFETCH(QByteArray, lines);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Soft.ini"), "[Software]\n" + lines));
    QFile(dir.filePath("Soft.ini")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    Configuration c(dir.path(), nullptr);
    QStringList shifts;
    for (const QTime& t : c.shiftStartTimes())
      shifts << t.toString("hh:mm");
    QTEST(shifts.join(' '), "shifts");
    QTEST(c.resultCloseSeconds(), "closeSeconds");
    QTEST(int(c.verdictSound().mode), "sound");
    const QString warnings = c.warnings().join('\n');
    if (warning.isEmpty())
      QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    else
      QVERIFY2(warnings.contains(warning), qPrintable(warnings));
  }

  // The shift a moment lies in starts at the latest start time at or before it; before the
  // day's first start it is yesterday's last shift.
  void shiftStart_data() {
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("start");
    const QString three = "06:00,14:00,22:00";
    QTest::newRow("midnight") << "00:00"
                              << "2027-01-04 13:10"
                              << "2027-01-04 00:00";
    QTest::newRow("at a start") << three << "2027-01-04 14:00"
                                << "2027-01-04 14:00";
    QTest::newRow("a minute before") << three << "2027-01-04 13:59"
                                     << "2027-01-04 06:00";
    QTest::newRow("night shift, after midnight") << three << "2027-01-04 05:00"
                                                 << "2027-01-03 22:00";
    QTest::newRow("night shift, before midnight") << three << "2027-01-04 23:30"
                                                  << "2027-01-04 22:00";
    QTest::newRow("across the new year") << "08:00"
                                         << "2027-01-01 07:00"
                                         << "2026-12-31 08:00";
  }
  void shiftStart() {
    QFETCH(QString, starts);
    QFETCH(QString, now);
    const auto times = shiftStarts(starts);
    QVERIFY(times);
    const QString format = "yyyy-MM-dd HH:mm";
    const QDateTime at = QDateTime::fromString(now, format);
    QTEST(shiftStartOf(at, *times).toString(format), "start");
  }

  // ";" and "," are text in these values: read as written, warned about while the file
  // holds them bare, and written back in quotes by any of the program's writers, so that
  // the next read gives the same text (and no warning).
  void textRoundTrip_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("written"); // the line's value as the user wrote it
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");   // the program part that opens the file first
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("two pins") << "Network/Firmware Server Pin" << QByteArray("sha256//A;sha256//B")
                              << "sha256//A;sha256//B"
                              << "network"
                              << "the \";\" in its value would start a comment";
    QTest::newRow("two pins, test configuration first")
        << "Network/Firmware Server Pin" << QByteArray("sha256//A;sha256//B")
        << "sha256//A;sha256//B"
        << "configuration"
        << "would start a comment";
    QTest::newRow("password with comma")
        << "History/Server Password" << QByteArray("ab,cd") << "ab,cd"
        << "history"
        << "would make it a list";
    QTest::newRow("password with semicolon")
        << "Network/Firmware Password" << QByteArray("pw;rest") << "pw;rest"
        << "history"
        << "would start a comment";
    QTest::newRow("comma and space") << "Network/Firmware Account" << QByteArray("a, b") << "a, b"
                                     << "network"
                                     << "would make it a list";
    QTest::newRow("password with a lone quote")
        << "Network/Firmware Password" << QByteArray("ab\"cd") << "ab\"cd"
        << "configuration"
        << "the quote in its value would run on to the lines after it";
    QTest::newRow("quoted as the program writes it")
        << "Network/Firmware Server Pin" << QByteArray("\"sha256//A;sha256//B\"")
        << "sha256//A;sha256//B"
        << "network"
        << "";
  }
  void textRoundTrip() {
    QFETCH(QString, key);
    QFETCH(QByteArray, written);
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    QByteArray line = key.toLatin1();
    line.replace('/', '\\').replace(' ', "%20");
    QVERIFY(writeFile(ini, "[Software]\n" + line + "=" + written + "\n"));

    // Each writer of the file rewrites it whole: the test configuration (a barcode
    // length), the network and history settings (their missing keys).
    auto runWriter = [&](const QString& part, QStringList* warnings) {
      if (part == "configuration") {
        Configuration c(dir.path(), nullptr);
        c.setBarcodeMaxLen(20);
        *warnings << c.warnings();
      } else if (part == "history") {
        HistorySettings::load(ini, warnings);
      } else {
        NetworkSettings::load(ini, warnings);
      }
    };
    QStringList warnings;
    runWriter(first, &warnings);
    const QStringList about = warnings.filter(ini + ": [Software] " + key + ": ");
    QCOMPARE(about.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
      QVERIFY2(about[0].contains(warning), qPrintable(about[0]));
    for (const char* part : {"configuration", "history", "network"})
      runWriter(QLatin1String(part), &warnings);

    warnings.clear();
    QCOMPARE(readBack(ini, key, &warnings), text);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    const QSettings after(ini, QSettings::IniFormat);
    QCOMPARE(after.value("Software/" + key).toString(), text);
    QCOMPARE(after.value("Software/BarcodeLen/Max Len").toInt(), 20);
  }

  // A lone quote does not take the lines after it into its value (as the settings store
  // would read it): each key keeps its own line.
  void loneQuoteKeepsTheLinesAfterIt() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    QVERIFY(writeFile(ini, "[Software]\nNetwork\\Firmware%20Password=ab\"cd\n"
                           "Network\\Firmware%20Account=acc\nNetwork\\Firmware%20Port=2443\n"));
    QStringList warnings;
    NetworkSettings n = NetworkSettings::load(ini, &warnings);
    QCOMPARE(n.firmwarePassword, QStringLiteral("ab\"cd"));
    QCOMPARE(n.firmwareAccount, QStringLiteral("acc"));
    QCOMPARE(n.firmwarePort, 2443);
    QCOMPARE(warnings.filter("would run on to the lines after it").size(), 1);
    n = NetworkSettings::load(ini);
    QCOMPARE(n.firmwarePassword, QStringLiteral("ab\"cd"));
    QCOMPARE(n.firmwareAccount, QStringLiteral("acc"));
  }

  // The numbers of the "History" group: no number (or none of the key's range) is taken
  // as missing, with a warning; the time-out is capped at a minute.
  void historyNumbers_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("used");
    QTest::addColumn<bool>("warned");
    QTest::newRow("port 12a") << "Server Port" << QByteArray("12a") << 5432 << true;
    QTest::newRow("port empty") << "Server Port" << QByteArray("") << 5432 << true;
    QTest::newRow("port 70000") << "Server Port" << QByteArray("70000") << 5432 << true;
    QTest::newRow("port spaces around") << "Server Port" << QByteArray(" 6543 ") << 6543 << false;
    QTest::newRow("time-out x5") << "Server Timeout" << QByteArray("x5") << 3 << true;
    QTest::newRow("time-out fraction") << "Server Timeout" << QByteArray("2.5") << 3 << true;
    QTest::newRow("time-out 0") << "Server Timeout" << QByteArray("0") << 3 << true;
    QTest::newRow("time-out 90 capped") << "Server Timeout" << QByteArray("90") << 60 << false;
    QTest::newRow("time-out 1e1") << "Server Timeout" << QByteArray("1e1") << 10 << false;
  }
  void historyNumbers() {
    QFETCH(QString, key);
    QFETCH(QByteArray, text);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    QByteArray name = key.toLatin1();
    name.replace(' ', "%20");
    QVERIFY(writeFile(ini, "[Software]\nHistory\\" + name + "=" + text + "\n"));
    QStringList warnings;
    const HistorySettings h = HistorySettings::load(ini, &warnings);
    QTEST(key == "Server Port" ? h.server.port : h.server.connectTimeoutS, "used");
    QCOMPARE(warnings.filter(ini + ": [Software] History/" + key + " = \"").size(), warned ? 1 : 0);
  }

  // With a password, the history server is reached over TLS unless the file says
  // otherwise; a mode that lets the connection go without TLS is named in a warning.
  void serverTlsDefault_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("password, no mode")
        << QByteArray("History\\Server%20Host=db\nHistory\\Server%20Password=s3\n") << "require"
        << false;
    QTest::newRow("no password") << QByteArray("History\\Server%20Host=db\n") << "prefer" << false;
    QTest::newRow("password, prefer written")
        << QByteArray("History\\Server%20Host=db\nHistory\\Server%20Password=s3\n"
                      "History\\Server%20SSL%20Mode=prefer\n")
        << "prefer" << true;
    QTest::newRow("password, verify-full")
        << QByteArray("History\\Server%20Host=db\nHistory\\Server%20Password=s3\n"
                      "History\\Server%20SSL%20Mode=verify-full\n")
        << "verify-full" << false;
  }
  void serverTlsDefault() {
    QFETCH(QByteArray, lines);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    QVERIFY(writeFile(ini, "[Software]\n" + lines));
    QStringList warnings;
    QTEST(HistorySettings::load(ini, &warnings).server.sslMode, "mode");
    QCOMPARE(warnings.filter("History/Server SSL Mode").size(), warned ? 1 : 0);
    // The default chosen is what the file holds from now on.
    QTEST(QSettings(ini, QSettings::IniFormat).value("Software/History/Server SSL Mode").toString(),
          "mode");
  }

  // Soft.ini holds passwords and says where firmware comes from: after any write by the
  // program only its owner may read or change it, whatever the umask; found open, it is
  // named in a warning.
  void ownerOnlyAfterAnyWrite_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("umask");
    QTest::newRow("first start, umask 000") << "configuration" << -1 << 0;
    QTest::newRow("first start, umask 022") << "configuration" << -1 << 022;
    QTest::newRow("network settings create it") << "network" << -1 << 0;
    QTest::newRow("history settings create it") << "history" << -1 << 0;
    QTest::newRow("barcode length into a 0644 file") << "barcode" << 0644 << 022;
    QTest::newRow("network keys into a 0666 file") << "network" << 0666 << 0;
    QTest::newRow("history keys into a 0640 file") << "history" << 0640 << 022;
  }
  void ownerOnlyAfterAnyWrite() {
    QFETCH(QString, writer);
    QFETCH(int, before);
    QFETCH(int, umask);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    if (before >= 0) {
      // A complete test-configuration part, so that only the writer named adds to it.
      QVERIFY(writeFile(ini, "[Software]\nBarcodeLen\\Enable=0\nBarcodeLen\\Max%20Len=99\n"
                             "BarcodeLen\\Min%20Len=0\n"));
      QCOMPARE(::chmod(QFile::encodeName(ini).constData(), mode_t(before)), 0);
    }
    const mode_t old = ::umask(mode_t(umask));
    QStringList warnings;
    if (writer == "network") {
      NetworkSettings::load(ini, &warnings);
    } else if (writer == "history") {
      HistorySettings::load(ini, &warnings);
    } else {
      Configuration c(dir.path(), nullptr);
      warnings = c.warnings();
      if (writer == "barcode")
        c.setBarcodeMaxLen(12);
    }
    ::umask(old);
    QCOMPARE(modeOf(ini), 0600u);
    const QStringList open = warnings.filter("other users may read or change it");
    QCOMPARE(open.size(), before > 0 ? 1 : 0);
    if (before > 0)
      QVERIFY2(open[0].startsWith(ini) && open[0].contains("passwords"), qPrintable(open[0]));
  }
};

QTEST_GUILESS_MAIN(TestSoftIni)
#include "tst_soft_ini.moc"
