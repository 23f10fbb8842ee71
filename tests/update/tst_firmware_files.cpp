// Image files and their trailer, the offline file rules, the firmware server's request
// body and answer scanner, the identity backup: no controller involved.
#include "core/device/device_info.h"
#include "core/link/firmware_constants.h"
#include "core/update/firmware_image.h"
#include "core/update/firmware_server.h"
#include "core/update/offline_files.h"
#include "core/update/run_update.h"
#include "support/test_files.h"
#include "update/update_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QString writeText(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  writeFixture(dir.filePath(name), text);
  return dir.filePath(name);
}

QByteArray imageTextOf(const std::vector<uint8_t>& bytes, int perLine = 16) {
  return QByteArray::fromStdString(imageText(bytes.data(), bytes.size(), perLine));
}

FirmwareServerSettings account() {
  FirmwareServerSettings s;
  s.account = "pvlnfetchacc";
  s.password = "Wd4kRmz7HbLs2NcY";
  return s;
}

FirmwareQuery query() {
  FirmwareQuery q;
  q.kind = "FIRMWARE";
  q.productLine = "KYM";
  q.loaderName = "L1";
  q.firmwareName = "KYML1_std";
  q.partType = "user";
  q.version = "2.1";
  q.pcbId = "0123";
  return q;
}

// Feeds the answer to a fresh scanner in pieces of `piece` characters.
FirmwareImage scan(const QByteArray& answer, int32_t* major, int32_t* minor, int piece = 7,
                   bool* ok = nullptr) {
  FirmwareImage img;
  ServerAnswerScanner s(img, major, minor);
  bool fine = true;
  for (int i = 0; i < answer.size(); i += piece)
    fine =
        s.feed(answer.constData() + i, static_cast<size_t>(std::min(piece, answer.size() - i))) &&
        fine;
  if (ok)
    *ok = fine;
  return img;
}

} // namespace

class TestFirmwareFiles : public QObject {
  Q_OBJECT

private slots:
  // The trailer: marker 32 bytes from the end, then the XOR fold of everything before the
  // fold. For 16 firmware bytes the fold is each firmware byte XOR the marker byte.
  void trailerByHand() {
    std::vector<uint8_t> fw(16);
    for (int i = 0; i < 16; ++i)
      fw[static_cast<size_t>(i)] = static_cast<uint8_t>(0x10 + i);
    const std::vector<uint8_t> img = appendTrailer(fw);
    QCOMPARE(img.size(), size_t(48));
    for (int k = 0; k < 16; ++k) {
      QCOMPARE(img[static_cast<size_t>(16 + k)], firmware::kTrailerMarker[static_cast<size_t>(k)]);
      QCOMPARE(
          img[static_cast<size_t>(32 + k)],
          uint8_t(fw[static_cast<size_t>(k)] ^ firmware::kTrailerMarker[static_cast<size_t>(k)]));
    }
    FirmwareImage image;
    image.imageBytes = img;
    image.imageLength = 48;
    QVERIFY(checkTrailer(image));
    QCOMPARE(image.imageLength, 16);
  }

  void trailerFaults_data() {
    QTest::addColumn<int>("flip"); // position flipped, from the start of the 40-byte image
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("state");
    QTest::newRow("intact") << -1 << 40 << int(TrailerState::Ok);
    QTest::newRow("firmware byte") << 3 << 40 << int(TrailerState::FoldDiffers);
    QTest::newRow("marker byte") << 10 << 40 << int(TrailerState::NoMarker);
    QTest::newRow("fold byte") << 39 << 40 << int(TrailerState::FoldDiffers);
    QTest::newRow("31 bytes") << -1 << 31 << int(TrailerState::TooShort);
  }
  void trailerFaults() {
    QFETCH(int, flip);
    QFETCH(int, length);
    QFETCH(int, state);
    std::vector<uint8_t> img = appendTrailer(simFirmware("t", 1, 0, 8));
    if (flip >= 0)
      img[static_cast<size_t>(flip)] ^= 0x20;
    img.resize(static_cast<size_t>(length));
    QCOMPARE(int(examineTrailer(img.data(), img.size())), state);
    FirmwareImage image;
    image.imageBytes = img;
    image.imageLength = length;
    QCOMPARE(checkTrailer(image), state == int(TrailerState::Ok));
    QCOMPARE(image.imageLength, state == int(TrailerState::Ok) ? length - 32 : length);
  }

  // Image files: the firmware size limits (trailer not counted), the record's capacity,
  // lower-case digits, the first item that is not a number.
  void imageFileLimits_data() {
    QTest::addColumn<int>("firmwareBytes");
    QTest::addColumn<int>("status");
    QTest::newRow("4095") << 4095 << int(ImageLoad::SizeOutOfRange);
    QTest::newRow("4096") << 4096 << int(ImageLoad::Loaded);
    QTest::newRow("121856") << 121856 << int(ImageLoad::Loaded);
    QTest::newRow("121857") << 121857 << int(ImageLoad::SizeOutOfRange);
    QTest::newRow("122849, more than a record") << 122849 << int(ImageLoad::TooManyNumbers);
  }
  void imageFileLimits() {
    QFETCH(int, firmwareBytes);
    QFETCH(int, status);
    QTemporaryDir dir;
    writeImageFile(dir.path(), "a_user.bin", simFirmware("t", 1, 0, firmwareBytes));
    FirmwareImage image;
    const ImageFileCheck c = loadImageFile(dir.filePath("a_user.bin").toStdString(), image);
    QCOMPARE(int(c.status), status);
    QVERIFY(image.imageBytes.size() <= size_t(firmware::kImageCapacity));
    if (status == int(ImageLoad::Loaded)) {
      QCOMPARE(image.imageLength, firmwareBytes);
      QCOMPARE(c.numbers, firmwareBytes + 32);
    }
  }

  void imageFileText() {
    QTemporaryDir dir;
    const std::vector<uint8_t> img = appendTrailer(simFirmware("t", 1, 0, 5000));
    // Lower case, no leading zeros, several blanks and line ends: all read alike.
    QByteArray text;
    for (size_t i = 0; i < img.size(); ++i)
      text += QByteArray::number(img[i], 16) + (i % 7 == 0 ? "\r\n" : "   ");
    FirmwareImage a;
    QVERIFY(loadImageFile(writeText(dir, "lower.bin", text).toStdString(), a).ok());
    QCOMPARE(a.imageLength, 5000);
    // Reading ends at the first item that is not a number: the trailer is then missing.
    FirmwareImage b;
    const QByteArray cut = imageTextOf(img).replace(30, 2, "zz");
    const ImageFileCheck c = loadImageFile(writeText(dir, "cut.bin", cut).toStdString(), b);
    QCOMPARE(int(c.status), int(ImageLoad::BadTrailer));
    QCOMPARE(c.numbers, 10);
    FirmwareImage none;
    QCOMPARE(int(loadImageFile(dir.filePath("missing.bin").toStdString(), none).status),
             int(ImageLoad::CannotOpen));
    QVERIFY(loadImageFile(std::string(), none).ok()); // no file: the image stays empty
    QCOMPARE(none.imageLength, 0);
  }

  // The offline folder rules.
  void offlineFolders_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("productLine");
    QTest::addColumn<QStringList>("productLines");
    QTest::newRow("KYM user") << QStringList{"L1_KYM_user.bin"} << true << ""
                              << "L1"
                              << "KYM" << QStringList{"KYM"};
    QTest::newRow("two-letter line")
        << QStringList{"L2_KY_user.bin", "L2_KY_core.bin"} << true << ""
        << "L2"
        << "KY" << QStringList{"KY_", "KY"};
    QTest::newRow("longer line") << QStringList{"M3_KYMv2_user.bin"} << true << ""
                                 << "M3"
                                 << "KYMv2" << QStringList{"KYM", "KYMv2"};
    QTest::newRow("longer user line, KYM core")
        << QStringList{"M3_KYMv2_user.bin", "M3_KYM_core.bin"} << true << ""
        << "M3"
        << "KYMv2" << QStringList{"KYM"};
    QTest::newRow("core of another line")
        << QStringList{"L2_KY_user.bin", "L2_KYX_core.bin"} << false << "Core User iInconsistency"
        << ""
        << "" << QStringList{};
    QTest::newRow("two users") << QStringList{"a_KYM_user.bin", "b_KYM_user.bin"} << false
                               << "User Duplication"
                               << ""
                               << "" << QStringList{};
    QTest::newRow("two cores") << QStringList{"L1_KYM_user.bin", "L1_KYM_core.bin",
                                              "L1_KYM_b_core.bin"}
                               << false << "Core Duplication"
                               << ""
                               << "" << QStringList{};
    QTest::newRow("core only") << QStringList{"L1_KYM_core.bin"} << false << "No User"
                               << ""
                               << "" << QStringList{};
    QTest::newRow("empty folder") << QStringList{} << false << "No User"
                                  << ""
                                  << "" << QStringList{};
    QTest::newRow("upper-case name") << QStringList{"X1_KYM_USER.BIN"} << false << "No User"
                                     << ""
                                     << "" << QStringList{};
    QTest::newRow("other core") << QStringList{"L1_KYM_user.bin", "L2_KYM_core.bin"} << false
                                << "Core User iInconsistency"
                                << ""
                                << "" << QStringList{};
  }
  void offlineFolders() {
    QFETCH(QStringList, files);
    QFETCH(bool, ok);
    QFETCH(QString, errorText);
    QFETCH(QString, loader);
    QFETCH(QString, productLine);
    QFETCH(QStringList, productLines);
    QTemporaryDir dir;
    for (const QString& f : files)
      writeImageFile(dir.path(), f, simFirmware("t", 1, 0, 4096));
    const OfflineImages o = prepareOfflineImages(dir.path().toStdString());
    QCOMPARE(o.ok, ok);
    QCOMPARE(QString::fromStdString(updateErrorText(o.error)), errorText);
    if (ok) {
      QCOMPARE(QString::fromStdString(o.fileLoaderName), loader);
      QCOMPARE(QString::fromStdString(o.fileProductLine), productLine);
      QStringList lines;
      for (const std::string& l : o.fileProductLines)
        lines << QString::fromStdString(l);
      QCOMPARE(lines, productLines);
      QCOMPARE(o.userImage.imageLength, 4096);
    }
  }

  // A file that fails its check names itself (outcome 5 trailer, 7 size).
  void offlineFileFailuresNameTheFile() {
    QTemporaryDir dir;
    writeImageFile(dir.path(), "L1_KYM_user.bin", simFirmware("t", 1, 0, 4000));
    OfflineImages o = prepareOfflineImages(dir.path().toStdString());
    QVERIFY(!o.ok);
    QCOMPARE(o.outcome, UpdateCode::SizeError);
    QCOMPARE(updateErrorText(o.error), std::string("L1_KYM_user.bin Size Error"));
    const std::vector<uint8_t> img = appendTrailer(simFirmware("t", 1, 0, 5000));
    std::vector<uint8_t> bad = img;
    bad[100] ^= 1;
    writeText(dir, "L1_KYM_user.bin", imageTextOf(bad));
    o = prepareOfflineImages(dir.path().toStdString());
    QCOMPARE(o.outcome, UpdateCode::Failed);
    QCOMPARE(updateErrorText(o.error), std::string("L1_KYM_user.bin Check Error"));
    QVERIFY(QString::fromStdString(o.detail).contains("trailer check bytes differ"));
  }

  void composeFirmwareNames() {
    QCOMPARE(composeFirmwareName("KYM", "L1", "std"), std::string("KYML1_std"));
    QCOMPARE(composeFirmwareName("KYM", "L1", ""), std::string("KYML1"));
  }

  // The request body, piece by piece, with no blanks or line ends.
  void requestBody() {
    std::string body;
    std::string error;
    QVERIFY(buildRequestBody(account(), query(), &body, &error));
    QCOMPARE(body, std::string("USERNAME:pvlnfetchacc,PASSWORD:Wd4kRmz7HbLs2NcY,REQ:FIRMWARE,"
                               "PRODUCTLINE:KYM,LOADER:L1,FIRMWARENAME:KYML1_std,TYPE:user,"
                               "PCBID:0123,VERSION:2.1"));
    FirmwareQuery q = query();
    q.pcbId.clear();
    q.version.clear();
    QVERIFY(buildRequestBody(account(), q, &body, &error));
    QVERIFY(QString::fromStdString(body).endsWith(",TYPE:user,PCBID:ffff"));
  }

  // A value that would change the body's structure, or a body longer than its buffer, is
  // refused; the reason names the field, never its value.
  void requestBodyRefusals_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("comma in the password") << "password"
                                           << "a,b"
                                           << "password";
    QTest::newRow("line end in the version") << "version"
                                             << "2\n1"
                                             << "version";
    QTest::newRow("too long") << "name" << QString(960, 'n') << "longer than 999 bytes";
  }
  void requestBodyRefusals() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    FirmwareServerSettings s = account();
    FirmwareQuery q = query();
    if (field == "password")
      s.password = value.toStdString();
    else if (field == "name")
      q.firmwareName = value.toStdString();
    else
      q.version = value.toStdString();
    std::string body = "untouched";
    std::string error;
    QVERIFY(!buildRequestBody(s, q, &body, &error));
    QCOMPARE(body, std::string("untouched"));
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    QVERIFY(!QString::fromStdString(error).contains(value));
    QVERIFY(!QString::fromStdString(error).contains("Wd4kRmz7HbLs2NcY"));
  }

  // A colon inside a value is carried: the server splits each piece at its first colon.
  void colonsAreCarried() {
    FirmwareServerSettings s = account();
    s.account = "acc:1";
    FirmwareQuery q = query();
    q.pcbId = "00:1A:2B:3C";
    q.loaderName = "L:1";
    std::string body;
    std::string error;
    QVERIFY2(buildRequestBody(s, q, &body, &error), error.c_str());
    QVERIFY(QString::fromStdString(body).startsWith("USERNAME:acc:1,PASSWORD:"));
    QVERIFY(QString::fromStdString(body).contains(",LOADER:L:1,"));
    QVERIFY(QString::fromStdString(body).contains(",PCBID:00:1A:2B:3C,VERSION:2.1"));
  }

  // A file name stands for the product line of its characters 3-5 and for the run from
  // character 3 up to the next "_".
  void fileNameProductLines_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("controller");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("KYM") << "M3_KYM_user.bin"
                         << "KYM" << true;
    QTest::newRow("KYMv2 for KYM") << "M3_KYMv2_user.bin"
                                   << "KYM" << true;
    QTest::newRow("KYMv2 for KYMv2") << "M3_KYMv2_user.bin"
                                     << "KYMv2" << true;
    QTest::newRow("KYM-2024 for KYM") << "M3_KYM-2024_user.bin"
                                      << "KYM" << true;
    QTest::newRow("two-letter line") << "L2_KY_user.bin"
                                     << "KY" << true;
    QTest::newRow("KYM file for KY") << "M3_KYM_user.bin"
                                     << "KY" << false;
    QTest::newRow("KY file for KYM") << "L2_KY_user.bin"
                                     << "KYM" << false;
    QTest::newRow("KYX file for KY") << "L2_KYX_user.bin"
                                     << "KY" << false;
    QTest::newRow("no product line") << "L2_user.bin"
                                     << "" << false;
  }
  void fileNameProductLines() {
    QFETCH(QString, name);
    QFETCH(QString, controller);
    QFETCH(bool, accepted);
    QCOMPARE(
        productLineAccepted(::fileNameProductLines(name.toStdString()), controller.toStdString()),
        accepted);
  }

  // The answer scanner's "ver" and "data" rules, fed in small pieces.
  void scannerVersions_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::newRow("2.10") << QByteArray(R"({"ver":"2.10"})") << 2 << 10;
    QTest::newRow("3") << QByteArray(R"({"ver": "3"})") << 3 << 3;
    QTest::newRow("1.0") << QByteArray(R"({"code":1,"ver":"1.0"})") << 1 << 0;
    QTest::newRow("no ver") << QByteArray(R"({"code":"none"})") << 41 << 42;
    QTest::newRow("long ver ignored") << QByteArray(R"({"ver":"1234567890"})") << 41 << 42;
  }
  void scannerVersions() {
    QFETCH(QByteArray, answer);
    QFETCH(int, major);
    QFETCH(int, minor);
    int32_t ma = 41;
    int32_t mi = 42;
    scan(answer, &ma, &mi, 3);
    QCOMPARE(ma, major);
    QCOMPARE(mi, minor);
  }

  void scannerData() {
    int32_t ma = -1;
    int32_t mi = -1;
    // Lower-case digits of the data string are dropped; every later string is filtered in.
    FirmwareImage a = scan(R"({"data":"0A 1b FF","x":"C D"})", &ma, &mi);
    QCOMPARE(QString::fromStdString(a.hexText), QString("0A 1 FFC D"));
    QCOMPARE(a.textLength, 10);
    // "ver" before "data": the long data string is not collected in version mode (short
    // strings such as the key "data" still are).
    const std::vector<uint8_t> img = appendTrailer(simFirmware("t", 1, 0, 5000));
    const QByteArray text = imageTextOf(img, 0);
    FirmwareImage b = scan("{\"ver\":\"1.0\",\"data\":\"" + text + "\"}", &ma, &mi, 1000);
    QCOMPARE(QString::fromStdString(b.hexText), QString("1.0data"));
    // The image text arrives whole however it is cut, and converts back to the image.
    FirmwareImage c = scan("{\"data\":\"" + text + "\"}", &ma, &mi, 997);
    QCOMPARE(QByteArray::fromStdString(c.hexText), text);
    QVERIFY(hexTextToImage(c));
    QVERIFY(checkTrailer(c));
    QCOMPARE(c.imageLength, 5000);
    // A string of 30,000 characters without a blank does not overflow the token buffer.
    FirmwareImage d = scan("{\"data\":\"" + QByteArray(30000, 'A') + "\"}", &ma, &mi, 4096);
    QCOMPARE(d.textLength, 30000);
    // An image text beyond the record's capacity fails the scan.
    bool ok = true;
    scan("{\"data\":\"" + QByteArray(firmware::kHexTextCapacity + 1, '0') + "\"}", &ma, &mi, 65536,
         &ok);
    QVERIFY(!ok);
  }

  // The backup's stamp and its names: an existing backup of the same second is kept.
  void backupFiles() {
    QCOMPARE(backupStamp(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))), std::string("202435789"));
    QTemporaryDir dir;
    DeviceInfo info;
    info.userFwMajor = 2;
    info.userFwMinor = 7;
    info.coreFwMajor = -1;
    info.coreFwMinor = 4;
    const QDateTime when(QDate(2024, 11, 20), QTime(13, 45, 0));
    std::string error;
    const QString folder = dir.filePath("confback");
    const std::string first =
        writeIdentityBackup(folder.toStdString(), "touch_a", "c1", info, when, &error);
    const std::string second =
        writeIdentityBackup(folder.toStdString(), "touch_b", "", info, when, &error);
    QCOMPARE(QString::fromStdString(first), folder + "/qvctrl2024112013450.conf");
    QCOMPARE(QString::fromStdString(second), folder + "/qvctrl2024112013450_2.conf");
    QFile f(QString::fromStdString(first));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(),
             QByteArray("USER_NAME = touch_a\nUSER_VER = 2.7\nCORE_NAME = c1\nCORE_VER = -1.4"));
    // A link planted under the next name counts as taken; its target stays untouched.
    QTemporaryDir elsewhere;
    writeText(elsewhere, "victim", "not the program's");
    QVERIFY(QFile::link(elsewhere.filePath("victim"), folder + "/qvctrl2024112013450_3.conf"));
    const std::string third =
        writeIdentityBackup(folder.toStdString(), "touch_c", "", info, when, &error);
    QCOMPARE(QString::fromStdString(third), folder + "/qvctrl2024112013450_4.conf");
    QFile victim(elsewhere.filePath("victim"));
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("not the program's"));
    // A folder that cannot be made is a reported failure, not a silent one.
    writeText(dir, "blocked", "x");
    QVERIFY(writeIdentityBackup(dir.filePath("blocked").toStdString(), "u", "c", info, when, &error)
                .empty());
    QVERIFY(!error.empty());
  }
};

QTEST_GUILESS_MAIN(TestFirmwareFiles)
#include "tst_firmware_files.moc"
