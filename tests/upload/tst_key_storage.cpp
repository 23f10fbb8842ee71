// The stored key: adapter choice, the cipher's known answers, and the login files on disk.
#include "core/link/diagnostics.h"
#include "core/upload/key_storage.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The list holds ints because a byte such as 0xff in braces would be a narrowing error where char
// is signed; the cast in the loop then keeps the low eight bits.
QByteArray mac(std::initializer_list<int> bytes) {
  QByteArray a;
  for (int b : bytes)
    a.append(static_cast<char>(b));
  return a;
}

// Returns the permission bits without the file type, so a result compares directly with a literal
// such as 0600. stat follows a symbolic link, so for a link this is the mode of its target. A path
// that cannot be examined gives 0, which never equals the 0600 expected below.
mode_t modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return 0;
  return st.st_mode & 0777;
}

} // namespace

// Lets a list of addresses travel through a data column and QFETCH. The macro has to stand outside
// the anonymous namespace.
Q_DECLARE_METATYPE(std::vector<QByteArray>)

class TestKeyStorage : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // Folder the program started in. The login file paths are relative, so each case changes the
  // current folder and cleanup returns here.
  QString home_;

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    home_ = QDir::currentPath();
  }
  void init() {
    // Each case works in an empty folder of its own.
    const QString d = dir_.filePath(QTest::currentTestFunction() +
                                    QString(QTest::currentDataTag()).replace(' ', '_'));
    // The folder name joins function and data tag, as in "addressTextno_leading_zeros", so rows of
    // one function do not see each other's login files. A case without data has an empty tag.
    QDir().mkpath(d);
    QVERIFY(QDir::setCurrent(d));
    // One fixed adapter makes the encryption key the same on any machine; storedKeyFile relies on
    // it for its expected ciphertext. The return value tells whether the list could be read, not
    // whether it holds anything.
    setAdapterListSource([](std::vector<QByteArray>* a) {
      *a = {mac({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})};
      return true;
    });
  }
  // Runs after each case and each data row, so an adapter list set by one case cannot leak into
  // the next.
  void cleanup() {
    setAdapterListSource(nullptr);
    QDir::setCurrent(home_);
  }

  // The text writes each byte in hexadecimal without a leading zero, so 00 1a becomes "01a". The
  // value shifts each byte left by 8 times its index, modulo 32, and ORs the results: in the usual
  // row bytes 0 and 4 give 00|4d = 4d, bytes 1 and 5 give 1a|5e = 5e, and with 2b and 3c that
  // makes 0x3c2b5e4d.
  void addressText_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("value");
    QTest::newRow("usual") << mac({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}) << "01a2b3c4d5e"
                           << quint64(0x3c2b5e4d);
    QTest::newRow("no leading zeros") << mac({0x0a, 0x00}) << "a0" << quint64(0x0a);
    // 0x80 shifted by 24 sets the sign bit of a 32-bit number, and widening it to 64 bits copies
    // that bit into the upper half.
    QTest::newRow("bit 31 fills the high half")
        << mac({0x00, 0x00, 0x00, 0x80}) << "00080" << quint64(0xffffffff80000000ull);
    QTest::newRow("all ones") << mac({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}) << "ffffffffffff"
                              << quint64(0xffffffffffffffffull);
    // Bytes 5 to 8 land on bytes 1 to 4: 1|5 = 5, 2|6 = 6, 3|7 = 7 and 4|8 = 0c. Adding instead of
    // ORing would give 6 in the lowest byte.
    QTest::newRow("shifts wrap at 32 bits")
        << mac({1, 2, 3, 4, 5, 6, 7, 8}) << "12345678" << quint64(0x0c070605);
  }
  void addressText() {
    QFETCH(QByteArray, address);
    QFETCH(QString, text);
    QFETCH(quint64, value);
    QCOMPARE(adapterText(address), text);
    QCOMPARE(adapterSelectionValue(address), value);
  }

  // The adapter with the greatest selection value wins, and its text becomes the result. The
  // expected texts show which one was taken.
  void adapterChoice_data() {
    QTest::addColumn<std::vector<QByteArray>>("adapters");
    QTest::addColumn<QString>("text");
    const QByteArray a = mac({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}); // 0x3c2b5e4d
    const QByteArray b = mac({0x0a, 0x00});                         // 0x0a
    const QByteArray c = mac({0x00, 0x00, 0x00, 0x80});             // high half set
    // Bytes 0 and 4 of the first address are swapped. They are ORed into the same place, so the
    // value stays 0x3c2b5e4d while the text differs, which makes the tie visible.
    const QByteArray sameAsA = mac({0x4d, 0x1a, 0x2b, 0x3c, 0x00, 0x5e});
    QTest::newRow("greater first") << std::vector<QByteArray>{a, b} << "01a2b3c4d5e";
    QTest::newRow("greater later") << std::vector<QByteArray>{b, a} << "01a2b3c4d5e";
    // As signed numbers the second value would be negative and lose; the comparison has to be
    // unsigned for it to win.
    QTest::newRow("unsigned 64-bit compare") << std::vector<QByteArray>{a, c} << "00080";
    QTest::newRow("a tie keeps the first") << std::vector<QByteArray>{sameAsA, a} << "4d1a2b3c05e";
    // Both have the value 0, which does not beat the starting point, so no adapter is chosen and
    // the text stays empty.
    QTest::newRow("empty and zero addresses")
        << std::vector<QByteArray>{QByteArray(), mac({0, 0, 0, 0, 0, 0})} << "";
    QTest::newRow("no adapters") << std::vector<QByteArray>{} << "";
  }
  void adapterChoice() {
    QFETCH(std::vector<QByteArray>, adapters);
    QFETCH(QString, text);
    setAdapterListSource([adapters](std::vector<QByteArray>* out) {
      *out = adapters;
      return true;
    });
    QString got;
    // A list that was read counts as success even when it is empty or yields no text; -1 is kept
    // for a list that could not be read.
    QCOMPARE(readAdapterAddress(&got), 1);
    QCOMPARE(got, text);
  }

  // Without an adapter list there is no encryption key. Both directions then give an empty text,
  // and storing has to fail with a message before any login file appears.
  void adapterListFailure() {
    setAdapterListSource([](std::vector<QByteArray>*) { return false; });
    QString got;
    QCOMPARE(readAdapterAddress(&got), -1);
    QCOMPARE(encryptKey("K"), QString());
    QCOMPARE(decryptKey("63EFC642738E51E14ED66AA47E998153"), QString());
    QString error;
    QVERIFY(!storeSensorKey("K", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(loginFiles::kLogin));
  }

  // Known answers made with an independent AES implementation (openssl enc
  // -aes-128-ecb, key = the adapter text padded with zero bytes to 16).
  void knownAnswers_data() {
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("hex");
    // Padding is added even to an empty text, so the result is one whole block of 32 digits.
    QTest::newRow("empty key text") << "1a2b3c4d5e6f"
                                    << ""
                                    << "6AEEA503F2643E9B078BFC399231529A";
    QTest::newRow("one block") << "1a2b3c4d5e6f"
                               << "AbC123secretKey"
                               << "63EFC642738E51E14ED66AA47E998153";
    // Sixteen bytes fill a block, so a second block of pure padding follows. Its digits equal
    // those of the empty text, because ECB encrypts equal blocks under one key to equal results.
    QTest::newRow("full block pads a block")
        << "1a2b3c4d5e6f"
        << "0123456789abcdef"
        << "AD138D716A20C7D22D554CBC17C176366AEEA503F2643E9B078BFC399231529A";
    QTest::newRow("two blocks")
        << "1a2b3c4d5e6f"
        << "sk-7f3a9c21e4b8d065"
        << "936AD7CD2A5ED22246304FB6ECBDC80FB063169EDFAAEB5050351A1024DA752D";
    QTest::newRow("short adapter text") << "0"
                                        << "AbC123secretKey"
                                        << "774418F1B789F2D4C61150B6F44553A0";
    QTest::newRow("16 characters") << "0123456789abcdef"
                                   << "AbC123secretKey"
                                   << "24DE9A791E230F6A182D978945EEC2C2";
    // The text is cut after 16 characters, so the trailing "0123" changes nothing and the digits
    // match the row above.
    QTest::newRow("only 16 characters are used") << "0123456789abcdef0123"
                                                 << "AbC123secretKey"
                                                 << "24DE9A791E230F6A182D978945EEC2C2";
  }
  void knownAnswers() {
    QFETCH(QString, adapter);
    QFETCH(QString, plain);
    QFETCH(QString, hex);
    QCOMPARE(encryptKeyWith(adapter, plain), hex);
    QCOMPARE(decryptKeyWith(adapter, hex), plain);
    // Stored digits are written in upper case but have to be read in either case.
    QCOMPARE(decryptKeyWith(adapter, hex.toLower()), plain);
  }

  // What cannot be a stored key is "fail" or at least no usable key; never an exception.
  void undecryptable_data() {
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("hex");
    QTest::newRow("another PC") << "ffffffffffff"
                                << "63EFC642738E51E14ED66AA47E998153";
    // The hyphen replaces one digit, so the length is still 32 and the character alone makes the
    // text invalid.
    QTest::newRow("not hexadecimal") << "1a2b3c4d5e6f"
                                     << "63EFC642738E51E1-ED66AA47E998153";
    // 30 digits are 15 bytes, one short of an AES block.
    QTest::newRow("not whole blocks") << "1a2b3c4d5e6f"
                                      << "63EFC642738E51E14ED66AA47E9981";
    QTest::newRow("odd digit count") << "1a2b3c4d5e6f"
                                     << "63EFC642738E51E14ED66AA47E99815";
    QTest::newRow("empty") << "1a2b3c4d5e6f"
                           << "";
  }
  void undecryptable() {
    QFETCH(QString, adapter);
    QFETCH(QString, hex);
    // The result is judged through usableKey and not compared with "fail", since decrypting under
    // a wrong key may also end in garbage.
    QVERIFY(!usableKey(decryptKeyWith(adapter, hex)));
  }

  void usableKeys_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usable");
    QTest::newRow("key") << "sk-7f3a9c21" << true;
    QTest::newRow("unicode") << QString::fromUtf8("键-1") << true;
    // Decryption reports failure with this very word, so it can never count as a key.
    QTest::newRow("fail") << "fail" << false;
    QTest::newRow("empty") << "" << false;
    // The literal is split because "\x01c" would be read as one longer hexadecimal escape.
    QTest::newRow("control character") << QString("ab\x01"
                                                  "c")
                                       << false;
    // Conversion from UTF-8 turns the bad bytes into replacement characters, and their presence
    // makes the text unusable.
    QTest::newRow("invalid utf-8") << QString::fromUtf8("a\xff\xfe") << false;
  }
  void usableKeys() {
    QFETCH(QString, text);
    QFETCH(bool, usable);
    QCOMPARE(usableKey(text), usable);
  }

  // login.ini: folder created, one line of upper-case hexadecimal, owner-only, replaced.
  void storedKeyFile() {
    QVERIFY(!QDir("config").exists());
    QString error;
    QVERIFY2(storeSensorKey("AbC123secretKey", &error), qPrintable(error));
    // The adapter text "01a2b3c4d5e" keys it (openssl enc -aes-128-ecb).
    QCOMPARE(readFile(loginFiles::kLogin, "<missing>"),
             QByteArray("921F57C41F19885E29AF2223DFEDF0AB\n"));
    QCOMPARE(modeOf(loginFiles::kLogin), mode_t(0600));
    QCOMPARE(readStoredKeyLine().value_or("<none>"), QString("921F57C41F19885E29AF2223DFEDF0AB"));
    QCOMPARE(decryptKey(*readStoredKeyLine()), QString("AbC123secretKey"));
    QVERIFY(storeSensorKey("second", &error));
    // Storing again replaces the line and does not add one, so reading it back gives the newer
    // key.
    QCOMPARE(decryptKey(*readStoredKeyLine()), QString("second"));
    // Nothing but the file itself is left in the folder (no temporary files).
    QCOMPARE(QDir("config").entryList(QDir::Files | QDir::Hidden), QStringList({"login.ini"}));
    QVERIFY(!readFile(loginFiles::kLogin, "<missing>").contains("second"));
  }

  // A link planted under a login file's name is replaced by the file (owner-only where the
  // file is); the file it pointed to is never touched.
  void plantedLinkReplaced_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");
    // The mode column holds the expected permissions; -1 means that the mode is not checked.
    QTest::newRow("login.ini") << loginFiles::kLogin << 0600;
    QTest::newRow("loginInfo.ini") << loginFiles::kLoginInfo << 0600;
    QTest::newRow("classify.ini") << loginFiles::kClassify << -1;
  }
  void plantedLinkReplaced() {
    QFETCH(QString, file);
    QFETCH(int, mode);
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    QFile v(victim);
    QVERIFY(v.open(QIODevice::WriteOnly) && v.write("not the program's") > 0);
    v.close();
    QVERIFY(QDir().mkpath("config"));
    // The link bears the login file's own name. A writer that opened that name in place would
    // follow it and overwrite the victim.
    QVERIFY(QFile::link(victim, file));
    QString error;
    QVERIFY2(storeSensorKey("K", &error), qPrintable(error));
    QVERIFY2(writeLoginInfo("C", "e@x.cn", &error), qPrintable(error));
    QVERIFY2(writeClassify("1", &error), qPrintable(error));
    QCOMPARE(readFile(victim, "<missing>"), QByteArray("not the program's"));
    // This has to come before the mode check, because modeOf follows links and would otherwise
    // describe the victim.
    QVERIFY(!QFileInfo(file).isSymLink());
    QVERIFY(readFile(file, "<missing>").size() > 0);
    if (mode >= 0)
      QCOMPARE(modeOf(file), mode_t(mode));
  }

  void failedWriteIsReported() {
    QFile blocker("config"); // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!storeSensorKey("K", &error));
    QVERIFY(error.contains("config"));
    QVERIFY(!writeLoginInfo("C", "e@x.cn", &error));
    QVERIFY(!writeClassify("1", &error));
  }

  void failedWriteKeepsTheOldKey() {
    if (::geteuid() == 0)
      QSKIP("permissions do not bind the superuser");
    QString error;
    QVERIFY(storeSensorKey("old", &error));
    // The folder loses its write permission while login.ini itself stays writable. Overwriting the
    // file in place would still succeed, so the expected failure shows that a new file is created
    // in the folder first.
    QVERIFY(QFile::setPermissions("config", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(!storeSensorKey("new", &error));
    // Write permission has to return, or the temporary folder could not be emptied at the end.
    QFile::setPermissions("config",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(decryptKey(*readStoredKeyLine()), QString("old"));
  }

  void loginInfoRoundTrip() {
    QString error;
    // The company holds an equals sign, so a reader has to split each line at the first one and
    // keep the rest as the value.
    QVERIFY(writeLoginInfo("A=B Co", "x@y.cn", &error));
    QCOMPARE(readFile(loginFiles::kLoginInfo, "<missing>"),
             QByteArray("company =A=B Co\nemail =x@y.cn\n"));
    QCOMPARE(modeOf(loginFiles::kLoginInfo), mode_t(0600));
    QString company = "-", email = "-";
    QVERIFY(readLoginInfo(&company, &email));
    QCOMPARE(company, QString("A=B Co"));
    QCOMPARE(email, QString("x@y.cn"));
  }

  void loginInfoAsWrittenElsewhere() {
    QDir().mkpath("config");
    QFile f(loginFiles::kLoginInfo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Covers a line without an equals sign, names in the other order, an unknown name and CRLF
    // line ends; the carriage return must not end up in a value.
    f.write("# no name here\r\nemail =a@b.cn\r\ncompany =ACME\r\nother=1\r\n");
    f.close();
    QString company, email;
    QVERIFY(readLoginInfo(&company, &email));
    QCOMPARE(company, QString("ACME"));
    QCOMPARE(email, QString("a@b.cn"));
    QFile::remove(loginFiles::kLoginInfo);
    QVERIFY(!readLoginInfo(&company, &email));
  }

  void classifyFile() {
    QString error;
    QVERIFY(writeClassify("2", &error));
    QCOMPARE(readFile(loginFiles::kClassify, "<missing>"), QByteArray("2\n"));
    QCOMPARE(readClassifyLines(), QStringList({"2"}));
  }

  // Diagnostics of a failed decryption say why, never what the key was.
  void noSecretsInDiagnostics() {
    QTemporaryFile log;
    QVERIFY(log.open());
    FILE* f = std::fopen(QFile::encodeName(log.fileName()).constData(), "w");
    QVERIFY(f);
    setDiagnosticStream(f);
    // Encrypted for one adapter and decrypted with another, so the attempt fails after real
    // decryption; the next call fails earlier, on text that is not hexadecimal.
    decryptKeyWith("ffffffffffff", encryptKeyWith("01a2b3c4d5e", "topsecret-key"));
    decryptKeyWith("1a2b", "zz");
    // Diagnostics are detached before the stream is closed, so nothing can write to a closed file.
    // Closing also flushes the text that is read next.
    setDiagnosticStream(nullptr);
    std::fclose(f);
    const QByteArray text = readFile(log.fileName(), "<missing>");
    // An empty log would satisfy both checks below without proving anything.
    QVERIFY(!text.isEmpty());
    QVERIFY(!text.contains("topsecret"));
    QVERIFY(!text.contains("01a2b3c4d5e"));
  }
};

// Runs the cases with a core application, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKeyStorage)
#include "tst_key_storage.moc"
