// The account window: pages, buttons and texts by the service's answers, the stored key,
// registration and approval, the upload of the last test, and the main window's button.
#include "core/config/config_dir.h"
#include "core/link/diagnostics.h"
#include "core/upload/key_storage.h"
#include "core/upload/upload_thread.h"
#include "gui/upload/loginwidget.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"
#include "upload/upload_fixture.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

using namespace uploadtest;

namespace {

// Both literals are distinctive on purpose: cleanupTestCase searches the whole diagnostic log for
// them, so a short or common word here could match by accident.
const QString kKey = "sk-WIDGET-5e1d";
const QString kEmail = "lab@panel-maker.cn";
// The plain successful answer: 20000 is the lowest code that counts as a login, and the company
// name is what CompanyLa must show afterwards.
const QByteArray kWelcome = R"({"code":20000,"company":"ACME","msg":"welcome"})";

// Gives the PC one network adapter with a chosen last byte. The stored key is tied to this
// address, so changing the byte makes the same folder look like another PC. With 0x5e the address
// is 001a2b3c4d5e, which uploadSucceeds expects in the form as 01a2b3c4d5e, one leading zero
// shorter.
void useAdapter(int lastByte) {
  // The byte is captured by copy because the source is called after useAdapter has returned.
  setAdapterListSource([lastByte](std::vector<QByteArray>* a) {
    a->push_back(QByteArray::fromHex("001a2b3c4d") + char(lastByte));
    return true;
  });
}

} // namespace

// Each case, and each data row, runs in its own temporary folder, which is also the current
// directory, so relative names such as config and test/Upload.csv land there. Logins,
// registrations and the check of a stored key are finished when click() or open() returns, so
// their results are compared at once. Uploads run in the background and need the QTRY macros.
class TestLoginWidget : public QObject {
  Q_OBJECT
  StandIns standIns_; // one stand-in per certificate, rescripted for every case

  // Replaced by init, which deletes the previous case's folder; cleanup has to leave that folder
  // first.
  std::unique_ptr<QTemporaryDir> dir_;
  QString home_;
  // Supplies the name and lifetime of the log file; the writing goes through diag_, a separate C
  // stream on the same file.
  QTemporaryFile diagLog_;
  FILE* diag_ = nullptr;
  // Borrowed: init passes ownership to setUserPrompts. It is good from init to cleanup, and not
  // after a case installs other prompts, as mainWindowUploadsItsLastTest does.
  RecordingPrompts* prompts_ = nullptr;

  // The window on the folder's files, with the service at `standIn` (none: an address
  // that refuses every connection).
  std::unique_ptr<LoginWidget> open(const HttpsStub* standIn,
                                    std::optional<TestOutcome> test = std::nullopt,
                                    std::function<DeviceStatePtr()> state = nullptr) {
    // The settings have to be on disk before the window is built, since a stored key makes it call
    // the service while opening.
    writeSoftIni(dir_->filePath("cfg"), standIn ? standIn->url() : "https://127.0.0.1:1",
                 standIn ? standIn->caFile() : "");
    // pcbIdRead matters here: without it the upload is refused, as
    // uploadWithoutPcbIdentifierRefused shows, and the cases that pass no state of their own would
    // fail for that reason.
    if (!state) // a controller set up with every value read
      state = [] {
        auto s = std::make_shared<DeviceState>();
        s->ready = true;
        s->pcbIdRead = true;
        return DeviceStatePtr(s);
      };
    auto w = std::make_unique<LoginWidget>(std::move(test), std::move(state));
    w->show();
    return w;
  }
  template <typename T = QWidget> static T* at(const QWidget& w, const char* name) {
    return requireChild<T>(w, name);
  }
  // Page indexes used by the cases: 0 login, 1 upload in progress, 2 waiting for approval, 3 ready
  // to upload.
  static int page(const QWidget& w) {
    return at<QStackedWidget>(w, "stackedWidget")->currentIndex();
  }
  static QString label(const QWidget& w, const char* name) { return at<QLabel>(w, name)->text(); }
  static bool enabled(const QWidget& w, const char* name) { return at(w, name)->isEnabled(); }
  // Replaces the whole text in one step and works on fields of a page or tab that is not shown.
  static void type(const QWidget& w, const char* name, const QString& text) {
    at<QLineEdit>(w, name)->setText(text);
  }
  // QPushButton::click() does nothing on a disabled button, so a case that gets no reaction should
  // first check whether the button was enabled.
  static void click(const QWidget& w, const char* name) { at<QPushButton>(w, name)->click(); }

  // Call it after useAdapter, because the key is stored for the current adapter. QVERIFY2 returns
  // from this helper only: on failure the case is marked failed, but its remaining lines still
  // run.
  void storeKey(const QString& key) {
    QString error;
    QVERIFY2(storeSensorKey(key, &error), qPrintable(error));
  }
  // Writes the test's files into the case's folder, test/Upload.csv among them, and returns the
  // matching outcome.
  TestOutcome finishedTest() { return writeFinishedTest(dir_->path()); }

private slots:
  void initTestCase() {
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
    home_ = QDir::currentPath();
    // QTemporaryFile has no name until it is opened, so this must come before the fopen that uses
    // the name.
    QVERIFY(diagLog_.open());
    diag_ = std::fopen(QFile::encodeName(diagLog_.fileName()).constData(), "w");
    QVERIFY(diag_);
  }
  // Qt Test runs this before every case and every data row, so nothing set here carries over from
  // the one before.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // The folder must be current before a key, a setting or a test is written, since several paths
    // are relative to it.
    QVERIFY(dir_->isValid() && QDir::setCurrent(dir_->path()));
    setConfigDirectoryOverride(dir_->filePath("cfg"));
    useAdapter(0x5e);
    resetServiceState();
    auto p = std::make_unique<RecordingPrompts>();
    // The raw pointer is taken before the move, after which p is empty.
    prompts_ = p.get();
    setUserPrompts(std::move(p));
    setDiagnosticStream(diag_);
  }
  void cleanup() {
    // An upload still running would go on into the next case, with its adapter source and prompts
    // taken away. The longest scripted stall is 3500 ms, well inside the 15 seconds. This also
    // runs after a case that failed halfway.
    QTRY_COMPARE_WITH_TIMEOUT(Upload_thread::running(), 0, 15000);
    setAdapterListSource(nullptr);
    setUserPrompts(nullptr);
    // Leaves the temporary folder before the next init deletes it.
    QDir::setCurrent(home_);
  }
  void cleanupTestCase() {
    // The stream is detached before it is closed, so that no later message is written to a closed
    // FILE. Closing also flushes the buffer, without which the search below could miss the last
    // lines.
    setDiagnosticStream(nullptr);
    if (diag_)
      std::fclose(diag_);
    QFile log(diagLog_.fileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // One check for all the cases together: keys and e-mails were typed, stored and sent
    // throughout the run, and a trace of either in the log fails here.
    QVERIFY2(!text.contains(kKey.toUtf8()), "the key reached the diagnostics");
    QVERIFY2(!text.contains(kEmail.toUtf8()), "the e-mail reached the diagnostics");
  }

  // ---- The login page ----
  void opensOnTheLoginPageWithoutFiles() {
    auto w = open(nullptr, finishedTest());
    QCOMPARE(page(*w), 0);
    QCOMPARE(at<QTabWidget>(*w, "LoginTab")->currentIndex(), 0);
    QCOMPARE(w->windowTitle(), QString("Login to sensor data service"));
    QVERIFY(!enabled(*w, "LoginBu"));
    QVERIFY(!enabled(*w, "RegisterBu"));
    // One character is enough for Login on the key tab; Register stays off there whatever is
    // typed.
    type(*w, "KeyEdit", "k");
    QVERIFY(enabled(*w, "LoginBu"));
    QVERIFY(!enabled(*w, "RegisterBu"));
    // Changing the tab judges the buttons anew: the key typed on the other tab does not count
    // here, and the e-mail alone switches both on although the company is still empty.
    at<QTabWidget>(*w, "LoginTab")->setCurrentIndex(1);
    QVERIFY(!enabled(*w, "LoginBu"));
    type(*w, "emailEdit", kEmail);
    QVERIFY(enabled(*w, "LoginBu"));
    QVERIFY(enabled(*w, "RegisterBu"));
    // The name field starts with the folder name of the finished test.
    QCOMPARE(at<QLineEdit>(*w, "FileNameEdit")->text(), QString("BC-0042"));
  }

  // The key is masked while it is typed; the visible show button reveals it to the one
  // who types it, and masks it again.
  void keyFieldIsMaskedWithAShowButton() {
    auto w = open(nullptr, finishedTest());
    // Real key and mouse events follow instead of setText, so the window has to be on the screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* key = at<QLineEdit>(*w, "KeyEdit");
    auto* show = at<QToolButton>(*w, "ShowKeyBu");
    QTest::keyClicks(key, kKey);
    QCOMPARE(key->text(), kKey);
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    // Looks for the first four characters only, so that a partly masked key fails as well.
    QVERIFY(!key->displayText().contains(kKey.left(4)));
    QVERIFY(show->isVisible() && show->isEnabled());
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(key->echoMode(), QLineEdit::Normal);
    QCOMPARE(key->displayText(), kKey);
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QVERIFY(!key->displayText().contains(kKey.left(4)));
  }

  // A code outside 20000..20099 is no login: the window says so and keeps no key.
  void failingCodeIsNoLogin_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("code");
    // 19999 and 20100 are the nearest codes on either side of the accepted range, 40001 one far
    // from it. With two tabs that makes six rows.
    for (int code : {40001, 19999, 20100})
      for (int tab : {0, 1})
        QTest::addRow("tab %d, code %d", tab, code) << tab << code;
  }
  void failingCodeIsNoLogin() {
    QFETCH(int, tab);
    QFETCH(int, code);
    // The answer carries a company and even a key, so the code alone tells it from a successful
    // login. A window that went by the other fields would store K9 or change the page.
    const QByteArray answer =
        QString(R"({"code":%1,"company":"ACME","msg":"m","sensorKey":"K9"})").arg(code).toUtf8();
    // The key tab asks the first path and the account tab the second; both are scripted so that
    // one setup serves either row.
    HttpsStub& standIn = standIns_.with(routes({{"/client/verify_sensorKey/", {reply(answer)}},
                                                {"/client/login_company/", {reply(answer)}}}));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    at<QTabWidget>(*w, "LoginTab")->setCurrentIndex(tab);
    if (tab == 0) {
      type(*w, "KeyEdit", kKey);
    } else {
      type(*w, "CompanyEdit", "ACME");
      type(*w, "emailEdit", kEmail);
    }
    click(*w, "LoginBu");
    QCOMPARE(page(*w), 0);
    QCOMPARE(label(*w, "LoginLa"), QString("The service refused the request (code %1)").arg(code));
    QVERIFY(!readStoredKeyLine());
  }

  // Something other than the stored key in its place is named, and the window asks for a
  // login.
  void unusableKeyFileIsNamed_data() {
    // The second column is only the part of the message that names the problem; the case looks for
    // it inside LoginLa.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file (a FIFO)";
    QTest::newRow("folder") << "folder"
                            << "not a regular file (a folder)";
    QTest::newRow("huge") << "huge"
                          << "larger than 65536 bytes";
  }
  void unusableKeyFileIsNamed() {
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QVERIFY(QDir().mkpath("config"));
    const QString path = loginFiles::kLogin;
    if (kind == "fifo") {
      // Opening a FIFO for reading blocks until someone writes to it. If the window opened the
      // file before looking at its kind, this row would hang instead of failing.
      QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "folder") {
      QVERIFY(QDir().mkpath(path));
    } else {
      QFile f(path);
      // 1 << 20 is 1048576 bytes, sixteen times the limit of 65536 named in the message.
      QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(1 << 20));
    }
    auto w = open(nullptr, finishedTest());
    QCOMPARE(page(*w), 0);
    QVERIFY2(label(*w, "LoginLa").contains(what), qPrintable(label(*w, "LoginLa")));
  }

  // The rows ask for a dot after the @ with something behind it: ops@acmecn has no such dot, and
  // ops@acme. has nothing after it.
  void emailPattern_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("name@label.label") << "ops@acme.cn" << true;
    QTest::newRow("dots and dashes") << "a.b-c@x-y.z.cn" << true;
    QTest::newRow("no dot after @") << "ops@acmecn" << false;
    QTest::newRow("no @") << "ops.acme.cn" << false;
    QTest::newRow("ends with a dot") << "ops@acme." << false;
    QTest::newRow("empty") << "" << false;
  }
  void emailPattern() {
    QFETCH(QString, email);
    QFETCH(bool, accepted);
    auto w = open(nullptr);
    at<QTabWidget>(*w, "LoginTab")->setCurrentIndex(1);
    // The company is filled in so that the e-mail is the one thing that differs between the rows.
    type(*w, "CompanyEdit", "ACME");
    type(*w, "emailEdit", email);
    QCOMPARE(enabled(*w, "LoginBu"), accepted);
    QCOMPARE(enabled(*w, "RegisterBu"), accepted);
  }

  // Without a test the login page still works, but the upload page is blocked. Its widgets can be
  // read here although page 0 is showing.
  void noTestBlocksTheUpload() {
    auto w = open(nullptr);
    QCOMPARE(label(*w, "UploadLa"), QString("Please Test!"));
    QVERIFY(!enabled(*w, "UploadBu"));
    QVERIFY(!enabled(*w, "FileNameEdit"));
    QVERIFY(!enabled(*w, "ClassifyCBox"));
  }

  void loginWithKey() {
    HttpsStub& standIn = standIns_.with(routes({{"/client/verify_sensorKey/", {reply(kWelcome)}}}));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    type(*w, "KeyEdit", kKey);
    click(*w, "LoginBu");
    QCOMPARE(page(*w), 3);
    QCOMPARE(w->windowTitle(), QString("Login successfully!Upload now"));
    QCOMPARE(label(*w, "CompanyLa"), QString("ACME"));
    QVERIFY(enabled(*w, "UploadBu"));
    // The file's line is decrypted before it is compared. A missing file gives an empty line, so
    // the case fails on the comparison instead of reading an empty optional.
    QCOMPARE(decryptKey(readStoredKeyLine().value_or("")), kKey);
  }

  // An empty field means that no entry is to blame, as when the answer is not JSON.
  // registerEnabled is true only for the company that is not registered yet, where registering is
  // the next step.
  void loginRefusals_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("registerEnabled");
    QTest::newRow("wrong key") << 0
                               << routes({{"/client/verify_sensorKey/",
                                           {reply(R"({"code":4003,"msg":"x"})")}}})
                               << "Secret Key Error"
                               << "KeyEdit" << false;
    QTest::newRow("html page") << 0
                               << routes({{"/client/verify_sensorKey/",
                                           {reply("<html>502</html>", 502)}}})
                               << "Connection Fail"
                               << "" << false;
    QTest::newRow("not registered")
        << 1 << routes({{"/client/login_company/", {reply(R"({"code":4003,"msg":"x"})")}}})
        << "The company is not registered"
        << "CompanyEdit" << true;
    // 20008 lies inside 20000..20099 and still is no login: the range alone does not decide.
    // Register goes off too, although the e-mail has a valid form.
    QTest::newRow("mailbox mismatch")
        << 1 << routes({{"/client/login_company/", {reply(R"({"code":20008,"msg":"x"})")}}})
        << "Mailbox mismatch registration"
        << "emailEdit" << false;
  }
  void loginRefusals() {
    QFETCH(int, tab);
    QFETCH(QJsonObject, script);
    QFETCH(QString, message);
    QFETCH(QString, field);
    QFETCH(bool, registerEnabled);
    HttpsStub& standIn = standIns_.with(script);
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    at<QTabWidget>(*w, "LoginTab")->setCurrentIndex(tab);
    // All three fields are filled whatever the tab, so a red field comes from the service's answer
    // and not from an empty entry.
    type(*w, "KeyEdit", kKey);
    type(*w, "CompanyEdit", "ACME");
    type(*w, "emailEdit", kEmail);
    click(*w, "LoginBu");
    QCOMPARE(page(*w), 0);
    QCOMPARE(label(*w, "LoginLa"), message);
    if (!field.isEmpty())
      QVERIFY(at(*w, field.toLatin1())->styleSheet().contains("red"));
    QCOMPARE(enabled(*w, "RegisterBu"), registerEnabled);
    QVERIFY(enabled(*w, "LoginBu")); // LoginStart gives the button back
    // A refused login must leave no key file, or the next opening would check that key again.
    QVERIFY(!QFile::exists(loginFiles::kLogin));
    if (message.startsWith("Mailbox"))
      QVERIFY(label(*w, "HttpLa_2").contains("Login CRM to retrieve the email"));
  }

  void emptyKeyAsksForOne() {
    auto w = open(nullptr);
    // A character is typed and removed again because Login starts disabled, and a click on a
    // disabled button would do nothing. It stays enabled after the text is cleared, so the press
    // can give its hint.
    type(*w, "KeyEdit", "x");
    type(*w, "KeyEdit", "");
    click(*w, "LoginBu");
    QCOMPARE(label(*w, "LoginLa"), QString("Please Enter Your Secret Key"));
  }

  // ---- A stored key is checked when the window opens ----
  void storedKey_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<int>("certificate");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("uploadText");
    QTest::addColumn<bool>("support");
    QTest::newRow("valid") << reply(kWelcome) << 0 << 3 << "" << false;
    QTest::newRow("withdrawn") << reply(R"({"code":4003,"msg":"x"})") << 0 << 0 << "" << false;
    QTest::newRow("failing code") << reply(R"({"code":40001,"company":"ACME","msg":"x"})") << 0 << 0
                                  << "" << false;
    // U+FEFF in front of the JSON must not make the answer unreadable.
    QTest::newRow("byte-order mark")
        << QJsonObject{{"status", 200}, {"body", QString(QChar(0xFEFF)) + kWelcome}} << 0 << 3 << ""
        << false;
    QTest::newRow("html page") << reply("<html>oops</html>", 500) << 0 << 3 << "Connection Fail"
                               << false;
    QTest::newRow("untrusted certificate")
        << reply(kWelcome) << int(TestCertificates::Untrusted) << 3 << "Connection Fail" << false;
    // The answer itself is good but comes after 3.5 seconds, longer than the window waits for the
    // key check.
    QTest::newRow("slow service") << QJsonObject{{"body", QString(kWelcome)}, {"delayMs", 3500}}
                                  << 0 << 3 << "Connection Fail" << false;
    // 20010 counts as a login, yet the service's text is shown, the support panel appears and the
    // upload stays blocked. The tags must come out as typed characters.
    QTest::newRow("needs attention, rich text stays text")
        << reply(R"({"code":20010,"company":"ACME","msg":"<b>held</b>"})") << 0 << 3
        << "<b>held</b>.Please contact the marketing department" << true;
  }
  void storedKey() {
    QFETCH(QJsonObject, answer);
    QFETCH(int, certificate);
    QFETCH(int, page);
    QFETCH(QString, uploadText);
    QFETCH(bool, support);
    storeKey(kKey);
    QString error;
    // The file gets one line with 1 and then, below, one with 3. The box must show 3, which proves
    // that the last line is taken rather than the first.
    QVERIFY(writeClassify("1", &error));
    {
      QFile f(loginFiles::kClassify);
      QVERIFY(f.open(QIODevice::Append));
      f.write("3\n");
    }
    HttpsStub& standIn = standIns_.with(routes({{"/client/verify_sensorKey/", {answer}}}),
                                        TestCertificates::Kind(certificate));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    QCOMPARE(w->windowTitle(), QString("Upload"));
    // The fetched variable page hides the method of the same name, so the method needs this->.
    QCOMPARE(this->page(*w), page);
    QCOMPARE(label(*w, "UploadLa"), uploadText);
    QCOMPARE(at(*w, "SupportPa")->isVisibleTo(w.get()), support);
    // Rows that end on page 0 have an empty text as well, so there the button is expected to be
    // enabled on a page that is not showing.
    QCOMPARE(enabled(*w, "UploadBu"), uploadText.isEmpty());
    if (page == 3 && uploadText.isEmpty())
      QCOMPARE(at<QComboBox>(*w, "ClassifyCBox")->currentText(), QString("3")); // last line
    // A QLabel guesses the format by default and would render markup sent by the service, so every
    // label that can show such text is checked.
    for (const char* name : {"LoginLa", "UploadLa", "ApprovalProLa", "CompanyLa", "ProgressLa"})
      QCOMPARE(at<QLabel>(*w, name)->textFormat(), Qt::PlainText);
  }

  // A key stored on another PC is not sent anywhere.
  void storedKeyOfAnotherPc() {
    storeKey(kKey);
    // The adapter changes between storing and opening, from 5e to 5f in the last byte, as if the
    // folder had been copied to another PC.
    useAdapter(0x5f);
    HttpsStub& standIn = standIns_.with(routes({{"/client/verify_sensorKey/", {reply(kWelcome)}}}));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    QCOMPARE(page(*w), 0);
    QCOMPARE(standIn.requests().size(), 0);
    QVERIFY(!label(*w, "LoginLa").isEmpty());
  }

  // ---- Registration and approval ----
  void registrationAwaitsApproval() {
    // The two replies are given in order: 20006 answers the button press, 20007 the second opening
    // of the window.
    HttpsStub& standIn = standIns_.with(routes({{"/client/register/",
                                                 {reply(R"({"code":20006,"msg":"again"})"),
                                                  reply(R"({"code":20007,"msg":"refused"})")}}}));
    QVERIFY(standIn.started());
    {
      auto w = open(&standIn, finishedTest());
      at<QTabWidget>(*w, "LoginTab")->setCurrentIndex(1);
      // The name contains an equals sign and a space, so the comparison further down shows that it
      // survives being written to the file and read back whole.
      type(*w, "CompanyEdit", "A=B Co");
      type(*w, "emailEdit", kEmail);
      click(*w, "RegisterBu");
      QCOMPARE(page(*w), 2);
      QCOMPARE(label(*w, "ApprovalProLa"),
               QString("Re-register Successfully!\nWaiting for the approval"));
      QVERIFY(QFile::exists(loginFiles::kLoginInfo));
    }
    // The next opening fills the fields from the file and asks again at once.
    auto w = open(&standIn, finishedTest());
    // One request from the press and one from the second opening; no button was pressed in the
    // second window.
    QCOMPARE(standIn.requests().size(), 2);
    QCOMPARE(page(*w), 2);
    QCOMPARE(label(*w, "ApprovalProLa"), QString("Approval Failed"));
    QCOMPARE(at<QLineEdit>(*w, "CompanyEdit")->text(), QString("A=B Co"));
    QCOMPARE(at<QLineEdit>(*w, "emailEdit")->text(), kEmail);
    // Re-register leads back to the filled account tab.
    click(*w, "ReuploadBu");
    QCOMPARE(page(*w), 0);
    QCOMPARE(at<QTabWidget>(*w, "LoginTab")->currentIndex(), 1);
    QVERIFY(enabled(*w, "RegisterBu"));
  }

  // Registering with code 20000 brings a key, which is checked at once with a second request. The
  // last two rows differ only in the answer to that check.
  void registrationOutcomes_data() {
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("existing company")
        << routes({{"/client/register/", {reply(R"({"code":4003,"msg":"x"})")}}}) << 0 << "LoginLa"
        << "Cannot register an existing company!";
    QTest::newRow("no answer") << routes({{"/client/register/", {reply("<html/>", 503)}}}) << 0
                               << "LoginLa"
                               << "Connection Fail";
    QTest::newRow("key that does not verify")
        << routes({{"/client/register/", {reply(R"({"code":20000,"sensorKey":"K","msg":"m"})")}},
                   {"/client/verify_sensorKey/", {reply(R"({"code":4003,"msg":"x"})")}}})
        << 2 << "ApprovalProLa"
        << "Failed to get correct secret key.Use key in your E-mail";
    QTest::newRow("registered with a key")
        << routes({{"/client/register/", {reply(R"({"code":20000,"sensorKey":"K","msg":"m"})")}},
                   {"/client/verify_sensorKey/", {reply(kWelcome)}}})
        << 3 << "CompanyLa"
        << "ACME";
  }
  void registrationOutcomes() {
    QFETCH(QJsonObject, script);
    QFETCH(int, page);
    QFETCH(QString, label);
    QFETCH(QString, text);
    HttpsStub& standIn = standIns_.with(script);
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    at<QTabWidget>(*w, "LoginTab")->setCurrentIndex(1);
    type(*w, "CompanyEdit", "ACME");
    type(*w, "emailEdit", kEmail);
    click(*w, "RegisterBu");
    QCOMPARE(this->page(*w), page);
    QCOMPARE(this->label(*w, label.toLatin1()), text);
    // The key is stored only after it has been verified: the row whose key is rejected ends on
    // page 2 without a key file.
    QCOMPARE(QFile::exists(loginFiles::kLogin), page == 3);
    // None of these outcomes is waiting for an approval, so no registration may be left on disk
    // for the next opening to repeat.
    QCOMPARE(QFile::exists(loginFiles::kLoginInfo), false);
    if (page == 3)
      QCOMPARE(w->windowTitle(), QString("Register successfully!Upload now"));
  }

  // A key that cannot be stored is said so; the login itself goes on.
  void keyThatCannotBeStored() {
    // An ordinary file named config takes the place of the folder, so the key file cannot be
    // created below it. Unlike a permission bit, this also holds when the tests run as root.
    QFile blocker("config");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HttpsStub& standIn = standIns_.with(routes({{"/client/verify_sensorKey/", {reply(kWelcome)}}}));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    type(*w, "KeyEdit", kKey);
    click(*w, "LoginBu");
    QCOMPARE(page(*w), 3);
    // The failure is told once, in a prompt, and the page has still moved on to the upload.
    QCOMPARE(prompts_->messages().size(), 1);
    QVERIFY(prompts_->messages()[0].contains("cannot be stored"));
  }

  // ---- The upload ----
  void uploadSucceeds() {
    storeKey(kKey);
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/", {reply(kWelcome)}},
                               {"/authority_upload/", {reply(R"({"code":20000,"msg":"ok"})")}}}));
    QVERIFY(standIn.started());
    // Each value set here comes back in the form below, for example KY and L2 joined to the board
    // model KYL2.
    auto state = std::make_shared<DeviceState>();
    state->ready = true;
    state->pcbIdRead = true;
    state->pcbId = "P-7";
    state->productLine = "KY";
    state->loaderName = "L2";
    state->info.fps = 120;
    TestOutcome test = finishedTest();
    // 150 characters are too many: the form must carry the first 97 and three dots, 100 in all,
    // and the window must report the shortening once.
    test.resultReason = QString(150, 'q');
    auto w = open(&standIn, test, [state] { return state; });
    // The spy is connected before the press so that it cannot miss the signal.
    QSignalSpy shortened(w.get(), &LoginWidget::resultReasonShortened);
    // Index 2 is the entry 2, which must reach both the form and the classification file.
    at<QComboBox>(*w, "ClassifyCBox")->setCurrentIndex(2);
    click(*w, "UploadBu");
    QCOMPARE(page(*w), 1);
    QTRY_COMPARE_WITH_TIMEOUT(label(*w, "ProgressLa"), QString("Upload Success"), 10000);
    QCOMPARE(page(*w), 1);
    QVERIFY(label(*w, "HttpLa").contains(" View The Data"));
    QTRY_COMPARE(at<QProgressBar>(*w, "progressBar")->value(), 100);
    QCOMPARE(shortened.size(), 1);
    // Request 0 is the check of the stored key on opening; request 1 is the upload.
    const auto parts = formParts(standIn.requests()[1].toObject());
    QCOMPARE(partNames(parts), uploadPartOrder());
    QCOMPARE(partValue(parts, "sensorKey"), kKey.toUtf8());
    QCOMPARE(partValue(parts, "SNCode"), QByteArray("01a2b3c4d5e"));
    QCOMPARE(partValue(parts, "boardModel"), QByteArray("KYL2"));
    QCOMPARE(partValue(parts, "boardID"), QByteArray("P-7"));
    QCOMPARE(partValue(parts, "FPS"), QByteArray("120"));
    QCOMPARE(partValue(parts, "classify"), QByteArray("2"));
    QCOMPARE(partValue(parts, "resultReson"), QString(97, 'q').toUtf8() + "...");
    QCOMPARE(partValue(parts, "sliceData"), QByteArray(kCsv));
    // The checksum covers the bytes of the data file as they were sent in sliceData.
    QCOMPARE(partValue(parts, "md5sum"),
             QCryptographicHash::hash(kCsv, QCryptographicHash::Md5).toHex());
    QFile classify(loginFiles::kClassify);
    QVERIFY(classify.open(QIODevice::ReadOnly));
    QCOMPARE(classify.readAll(), QByteArray("2\n"));
  }

  // Without the test's Upload.csv nothing is sent: the upload page says why.
  void uploadWithoutTheDataFileIsRefused() {
    storeKey(kKey);
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/", {reply(kWelcome)}},
                               {"/authority_upload/", {reply(R"({"code":20000,"msg":"ok"})")}}}));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    // The file is removed after the window has opened, so it is the press that must notice the
    // loss.
    QVERIFY(QFile::remove("test/Upload.csv"));
    click(*w, "UploadBu");
    QCOMPARE(page(*w), 3);
    QCOMPARE(label(*w, "UploadLa"),
             QString("Uplaod Failed: the test's Upload.csv is missing; run the test again"));
    // The refusal comes before an upload thread is started, so there is nothing to wait for.
    QCOMPARE(Upload_thread::running(), 0);
    QCOMPARE(standIn.requests().size(), 1);        // the key check only
    QVERIFY(QFile::exists(loginFiles::kClassify)); // written on the press
  }

  // A plain-HTTP "Data Service" is refused before the key goes anywhere, naming the setting.
  void plainServiceAddressIsRefused() {
    // The star answers whatever path is asked, so a request sent in spite of the plain address
    // would be answered and counted, not lost.
    HttpsStub& standIn = standIns_.with(routes({{"*", {reply(kWelcome)}}}), TestCertificates::Good,
                                        HttpsStub::PlainHttp);
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    QCOMPARE(page(*w), 0);
    type(*w, "KeyEdit", kKey);
    click(*w, "LoginBu");
    QCOMPARE(page(*w), 0);
    QVERIFY2(label(*w, "LoginLa").startsWith("Connection Fail"), qPrintable(label(*w, "LoginLa")));
    QVERIFY(label(*w, "LoginLa").contains("\"Data Service\""));
    QVERIFY(!readStoredKeyLine());
    QCOMPARE(standIn.requests().size(), 0);
  }

  // A PCB identifier that did not answer is never uploaded as an empty one.
  void uploadWithoutPcbIdentifierRefused() {
    storeKey(kKey);
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/", {reply(kWelcome)}},
                               {"/authority_upload/", {reply(R"({"code":20000,"msg":"ok"})")}}}));
    QVERIFY(standIn.started());
    auto state = std::make_shared<DeviceState>();
    // pcbIdRead stays false and the identifier empty: the window has to tell a failed read from a
    // board whose identifier is simply blank.
    state->ready = true;
    auto w = open(&standIn, finishedTest(), [state] { return state; });
    click(*w, "UploadBu");
    QVERIFY2(label(*w, "UploadLa").contains("PCB identifier (0x57): read failed"),
             qPrintable(label(*w, "UploadLa")));
    QTest::qWait(200);
    for (const QJsonValue& q : standIn.requests())
      QVERIFY(q.toObject()["path"].toString() != "/authority_upload/");
  }

  // A refusal shows the service's text; the next failure does not repeat it.
  void uploadFailsAndTheMessageIsFresh() {
    // The first upload is refused with a text, the second stalls for 3.5 seconds and fails as a
    // connection. If the text of the first were kept, the second message would read denied again.
    storeKey(kKey);
    HttpsStub& standIn = standIns_.with(
        routes({{"/client/verify_sensorKey/", {reply(kWelcome)}},
                {"/authority_upload/",
                 {reply(R"({"code":4003,"msg":"denied"})"),
                  QJsonObject{{"body", R"({"code":20000,"msg":"late"})"}, {"stallMs", 3500}}}}}));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    click(*w, "UploadBu");
    QTRY_COMPARE_WITH_TIMEOUT(page(*w), 3, 10000);
    QCOMPARE(label(*w, "UploadLa"), QString("Uplaod Failed: denied"));
    QVERIFY(QFile::exists(loginFiles::kClassify)); // written on the press
    click(*w, "UploadBu");
    // Page 1 is confirmed first, so that the wait for page 3 cannot be met by the page left over
    // from the first failure.
    QCOMPARE(page(*w), 1);
    QTRY_COMPARE_WITH_TIMEOUT(page(*w), 3, 10000);
    QCOMPARE(label(*w, "UploadLa"), QString("Uplaod Failed: Connection Fail"));
  }

  // The window may go while its upload runs: the upload stops, nothing crashes.
  void closingDuringTheUpload() {
    storeKey(kKey);
    // The stall of 1.5 seconds keeps the upload in progress while the window is closed and
    // destroyed.
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/verify_sensorKey/", {reply(kWelcome)}},
         {"/authority_upload/", {QJsonObject{{"body", R"({"code":20000})"}, {"stallMs", 1500}}}}}));
    QVERIFY(standIn.started());
    auto w = open(&standIn, finishedTest());
    click(*w, "UploadBu");
    // Proves that the upload really had begun; otherwise the case would close an idle window and
    // show nothing.
    QCOMPARE(Upload_thread::running(), 1);
    w->close();
    w.reset();
    // The wait keeps handling events after the window is gone, so a late signal from the upload to
    // the destroyed window would show up here.
    QTRY_COMPARE_WITH_TIMEOUT(Upload_thread::running(), 0, 10000);
  }

  // ---- The main window's Upload button ----
  void mainWindowUploadsItsLastTest() {
    WindowRig rig("ky");
    // The stream, prompts and folder are set again after the rig is built, so they hold whatever
    // building it has set.
    setDiagnosticStream(diag_);
    setUserPrompts(std::make_unique<RecordingPrompts>());
    setConfigDirectoryOverride(rig.path("cfg"));
    QVERIFY(rig.w().deviceState()->ready);
    // Key and settings must be in place before the button is pressed, because the account window
    // checks the key while it opens and is expected on page 3 straight away.
    storeKey(kKey);
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/", {reply(kWelcome)}},
                               {"/authority_upload/", {reply(R"({"code":20000,"msg":"ok"})")}}}));
    QVERIFY(standIn.started());
    writeSoftIni(rig.path("cfg"), standIn.url(), standIn.caFile());
    rig.w().testPage().lastTestOutcome = writeFinishedTest(rig.path(""));
    // Only the copy in memory gets this name. Finding it in the window shows that the outcome is
    // handed over by the main window and not read again from the files.
    rig.w().testPage().lastTestOutcome->folderName = "in-memory";
    // Upload is enabled by a test's verdict; this test put the outcome there itself.
    requireChild<QPushButton>(rig.w(), "UploadButton")->setEnabled(true);
    requireChild<QPushButton>(rig.w(), "UploadButton")->click();
    QWidget* login = rig.w().uploadPage().loginWindow;
    QVERIFY(qobject_cast<LoginWidget*>(login));
    QCOMPARE(page(*login), 3);
    QCOMPARE(at<QLineEdit>(*login, "FileNameEdit")->text(), QString("in-memory"));
    requireChild<QPushButton>(rig.w(), "UploadButton")->click();
    QCOMPARE(rig.w().uploadPage().loginWindow.data(), login); // the open window, not a second one
    click(*login, "UploadBu");
    QTRY_COMPARE_WITH_TIMEOUT(label(*login, "ProgressLa"), QString("Upload Success"), 10000);
    const DeviceStatePtr s = rig.w().deviceState();
    const auto parts = formParts(standIn.requests()[1].toObject());
    // The expected values are taken from the rig's own device state, so the upload must describe
    // the board the main window is connected to.
    QCOMPARE(partValue(parts, "boardModel"),
             QByteArray::fromStdString(s->productLine + s->loaderName));
    QCOMPARE(partValue(parts, "boardID"), QByteArray::fromStdString(s->pcbId));
    // The name shown in FileNameEdit travels to the service as userDefined.
    QCOMPARE(partValue(parts, "userDefined"), QByteArray("in-memory"));
    login->close();
    // The window is deleted after it closes and the pointer then clears itself, which needs the
    // event loop. login must not be used from here on.
    QTRY_VERIFY(!rig.w().uploadPage().loginWindow);
    setDiagnosticStream(diag_);
  }
};

// Supplies main() with a QApplication, which widgets need. The include below it is there because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestLoginWidget)
#include "tst_login_widget.moc"
