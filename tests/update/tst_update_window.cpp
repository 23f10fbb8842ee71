// The main window's firmware update: Online and Offline with progress and results, a
// failed update and the controller shown in its loader, the key-region editor's update,
// closing during an update, the online check enabling "Online".
#include "core/config/config_dir.h"
#include "core/history/station_history.h"
#include "gui/keyregions/key_region_editor.h"
#include "gui/widgets/table_design.h"
#include "support/device_rig.h"
#include "support/https_stub.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"
#include "update/update_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidgetItem>
#include <QToolButton>

namespace {

// A KYM controller whose loader and restart come back quickly (the device thread waits in
// real time: the hand-off's 2 s and two 1 s restart waits remain).
QByteArray kym(const QString& updateKeys = QString()) {
  return QStringLiteral(R"({"variant": "KYM", "loaderName": "M3", "identity": "Mirelvatone2021.5",
    "userFirmware": {"name": "kym_u", "major": 3, "minor": 2},
    "update": {"loaderMs": 300, "restartMs": 500%1}})")
      .arg(updateKeys)
      .toLatin1();
}

// The key-region dialog as the firmware update sees it.
class FakeEditor : public QDialog, public KeyRegionEditor {
public:
  FakeEditor() : button(new QPushButton(QStringLiteral("Update"), this)) {}
  QAbstractButton* updateButton() const override { return button; }
  void Update_LCbutton_CSV() override { ++reloads; }
  QPushButton* button;
  int reloads = 0;
};

constexpr int kUpdateTimeoutMs = 20000;

} // namespace

class TestUpdateWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;

  // A window whose configuration names the stand-in firmware server and the firmware.
  KYController& windowAskingServer(const HttpsStub& standIn, const QTemporaryDir& config,
                                   bool polling = false) {
    setConfigDirectoryOverride(config.path());
    {
      QSettings s(config.filePath("Soft.ini"), QSettings::IniFormat);
      s.setValue("Software/Network/Firmware Server", "127.0.0.1");
      s.setValue("Software/Network/Firmware Port", standIn.port());
      s.setValue("Software/Network/CA File", standIn.caFile());
    }
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(kym().constData()), false, polling);
    QFile conf(rig_->path("kyctrl.conf"));
    if (conf.open(QIODevice::WriteOnly))
      conf.write("USER_NAME=std\nUSER_VER=3.9\n");
    conf.close();
    return rig_->open();
  }

  WindowRig& simulate(const QByteArray& json, bool polling = false) {
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(json.constData()), true, polling);
    return *rig_;
  }
  template <typename T = QWidget> T* child(const char* name) {
    return requireChild<T>(rig_->w(), name);
  }
  void userFile(int minor = 9) {
    writeImageFile(rig_->path(""), "M3_KYM_user.bin", simFirmware("kym_v", 3, minor, 9000));
  }
  // A shown window whose Soft.ini asks before firmware is written (or not).
  KYController& shownWindow(const QTemporaryDir& config, bool confirm) {
    setConfigDirectoryOverride(config.path());
    QSettings(config.filePath("Soft.ini"), QSettings::IniFormat)
        .setValue("Software/Station/Confirm Firmware Write", confirm ? "true" : "false");
    QFile::setPermissions(config.filePath("Soft.ini"), QFile::ReadOwner | QFile::WriteOwner);
    simulate(kym());
    KYController& w = rig_->w();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
      qFatal("the window is not shown");
    return w;
  }
  // "Offline" as the operator clicks it: its tab first, then the button shown there.
  void clickOffline() {
    auto* button = child<QToolButton>("toolButton_OfflineUpdate");
    auto* tabs = child<QTabWidget>("tabWidget");
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i)->isAncestorOf(button))
        tabs->setCurrentIndex(i);
    QVERIFY(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  std::vector<UpdateAttempt> attempts() {
    QString error;
    const std::vector<UpdateAttempt> list =
        stationUpdateAttempts(HistorySettings::load(), 0, &error);
    if (!error.isEmpty())
      qWarning("%s", qPrintable(error));
    return list;
  }
  QString cell(const char* name) {
    QTableWidgetItem* item = child<Table_design>("InfoTable")->findCell(name);
    return item ? item->text() : QString();
  }

private slots:
  void cleanup() {
    rig_.reset();
    setConfigDirectoryOverride(QString());
  }

  // Offline: the buttons wait and the bar shows each step while the update runs; then
  // "Update Success", the buttons are back and the next poll shows the new firmware.
  void offlineUpdateShowsProgressAndResult() {
    simulate(kym());
    userFile();
    KYController& w = rig_->w();
    QSignalSpy progress(w.deviceThread(), &DeviceThread::operationProgress);
    child<QToolButton>("toolButton_OfflineUpdate")->click();
    QVERIFY(w.updateRunning());
    QVERIFY(!child("toolButton_OfflineUpdate")->isEnabled());
    QVERIFY(!child("toolButton_Update")->isEnabled());
    QCOMPARE(child<QStackedWidget>("tab_display")->currentIndex(), 5);
    QVERIFY(child<QProgressBar>("progressBar_Update")->isHidden() == false);
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QCOMPARE(rig_->prompts->shown.size(), 1);
    QCOMPARE(rig_->prompts->shown[0].title, QString("Prompt"));
    QCOMPARE(rig_->prompts->shown[0].text.section('\n', 0, 0), QString("Update Success"));
    QVERIFY(child("toolButton_OfflineUpdate")->isEnabled());
    QVERIFY(child("toolButton_Update")->isEnabled());
    QVERIFY(child<QProgressBar>("progressBar_Update")->isHidden());
    QStringList steps;
    for (const QList<QVariant>& args : progress)
      steps << QString::fromStdString(args[1].value<OperationProgress>().step);
    QVERIFY(steps.contains("hand-off"));
    QVERIFY(steps.contains("user part 100 %"));
    QVERIFY(steps.contains("restart"));
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(w.deviceState()->ready);
    QCOMPARE(cell("UserFW"), QString("kym_v 3.9"));
  }

  // With "Confirm Firmware Write" the operator is asked first, with the files, their sizes
  // and what runs now; "No" writes nothing and is no attempt. Without it the update starts
  // at once, as it always did.
  void confirmationNamesThePlan_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("runs");
    QTest::newRow("not asked") << false << int(QMessageBox::NoButton) << true;
    QTest::newRow("asked, yes") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("asked, no") << true << int(QMessageBox::No) << false;
  }
  void confirmationNamesThePlan() {
    QFETCH(bool, confirm);
    QFETCH(int, answer);
    QFETCH(bool, runs);
    QTemporaryDir config;
    KYController& w = shownWindow(config, confirm);
    userFile();
    const QString bytes = QString::number(QFileInfo(rig_->path("M3_KYM_user.bin")).size());
    if (confirm)
      rig_->prompts->buttons.enqueue(QMessageBox::StandardButton(answer));
    clickOffline();
    if (confirm) {
      QVERIFY(!rig_->prompts->shown.isEmpty());
      const RecordedPrompt q = rig_->prompts->shown[0];
      QCOMPARE(q.icon, QMessageBox::Question);
      QVERIFY2(q.text.contains("M3_KYM_user.bin (" + bytes + " bytes)"), qPrintable(q.text));
      QVERIFY2(q.text.contains("Running now: user 3.2"), qPrintable(q.text));
    } else {
      QVERIFY(w.updateRunning());
    }
    QCOMPARE(w.updateRunning(), runs);
    if (!runs) {
      QCOMPARE(rig_->prompts->shown.size(), 1);
      QCOMPARE(rig_->count('S', 0x59), 0);
      QVERIFY(attempts().empty());
      QVERIFY(child("toolButton_OfflineUpdate")->isEnabled());
      return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QCOMPARE(attempts().size(), size_t(1));
  }

  // While it runs the window says what is written over what and not to unplug; the bar is
  // the whole update and its text names the part with the bar's own figure; after it the
  // success names the versions before and after, and the attempt is in the history.
  void runningUpdateSaysWhatAndAfterwardsTheVersions_data() {
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("down");
    QTest::newRow("upgrade 3.2 to 3.9") << 9 << "3.9" << false;
    QTest::newRow("downgrade 3.2 to 3.0") << 0 << "3.0" << true;
  }
  void runningUpdateSaysWhatAndAfterwardsTheVersions() {
    QFETCH(int, minor);
    QFETCH(QString, after);
    QFETCH(bool, down);
    QTemporaryDir config;
    KYController& w = shownWindow(config, false);
    userFile(minor);
    auto* bar = child<QProgressBar>("progressBar_Update");
    int writes = 0;
    QStringList disagreeing;
    bool warned = true;
    connect(w.deviceThread(), &DeviceThread::operationProgress, this,
            [&](int, const OperationProgress& p) {
              const auto* u = dynamic_cast<const UpdateProgress*>(p.data.get());
              if (!u || u->phase != UpdatePhase::Write)
                return;
              ++writes;
              const QString want = QString("writing the user part: %1 %").arg(bar->value());
              if (bar->format() != want || bar->value() != p.percent)
                disagreeing << bar->format() + " / bar " + QString::number(bar->value());
              warned = warned && child("label_DoNotUnplug")->isVisible();
            });
    clickOffline();
    QVERIFY(w.updateRunning());
    auto* note = child<QLabel>("label_DoNotUnplug");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QString("Do not unplug the controller"));
    auto* plan = child<QLabel>("label_UpdatePlan");
    QVERIFY(plan->isVisible());
    QVERIFY2(plan->text().contains("M3_KYM_user.bin (") && plan->text().contains("bytes)"),
             qPrintable(plan->text()));
    QVERIFY2(plan->text().contains("Running now: user 3.2"), qPrintable(plan->text()));
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QVERIFY(writes > 2);
    QVERIFY2(disagreeing.isEmpty(), qPrintable(disagreeing.join('\n')));
    QVERIFY(warned);
    QVERIFY(!note->isVisible());
    QVERIFY(!plan->isVisible());
    QCOMPARE(rig_->prompts->messages().size(), 1);
    const QString text = rig_->prompts->messages()[0];
    QVERIFY2(text.startsWith("Update Success\nBefore: user 3.2. Now: user " + after + "."),
             qPrintable(text));
    QCOMPARE(text.contains("The user firmware went down from 3.2 to 3.0."), down);
    const std::vector<UpdateAttempt> list = attempts();
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].outcome, QString("success"));
    QCOMPARE(list[0].userBefore, QString("3.2"));
    QCOMPARE(list[0].userAfter, after);
    QVERIFY(list[0].files.contains("M3_KYM_user.bin"));
    QCOMPARE(list[0].step, QString());
  }

  // Nothing to update with: said at once, nothing starts, nothing pauses.
  void preparationFailureIsShownAtOnce() {
    simulate(kym());
    KYController& w = rig_->w();
    child<QToolButton>("toolButton_OfflineUpdate")->click();
    QVERIFY(!w.updateRunning());
    QCOMPARE(rig_->prompts->messages().size(), 1);
    const QString shown = rig_->prompts->messages().first();
    QVERIFY2(shown.startsWith("Update Fail:\nNo User\n"), qPrintable(shown));
    // It names the folder it searched and the names it looked for.
    QVERIFY2(shown.contains(QDir::currentPath()), qPrintable(shown));
    QVERIFY2(shown.contains("_user.bin"), qPrintable(shown));
    QCOMPARE(rig_->prompts->shown[0].title, QString("Fail"));
    QVERIFY(child("toolButton_OfflineUpdate")->isEnabled());
    QVERIFY(w.deviceState()->ready);
  }

  // A failed update names its reason; the controller left in its loader is shown as such
  // and the next update restores it.
  void failedUpdateLeavesALoaderThatIsShownAndRecovered() {
    simulate(kym(R"(, "faults": [{"fault": "badAck", "after": 1}])"), true);
    userFile();
    KYController& w = rig_->w();
    child<QToolButton>("toolButton_OfflineUpdate")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QCOMPARE(rig_->prompts->shown.size(), 1);
    QCOMPARE(rig_->prompts->shown[0].title, QString("Fail"));
    const QString text = rig_->prompts->shown[0].text;
    QVERIFY2(text.startsWith("Update Fail:\nUpdated Failed\n"), qPrintable(text));
    QVERIFY2(text.contains("acknowledgement of block 1 differs"), qPrintable(text));
    QVERIFY(text.contains("loader"));
    // The failed attempt is in the history with the step it stopped at.
    QCOMPARE(attempts().size(), size_t(1));
    QCOMPARE(attempts()[0].outcome, QString("failed"));
    QCOMPARE(attempts()[0].step, QString("writing"));
    QCOMPARE(attempts()[0].userBefore, QString("3.2"));
    // The status poll finds the controller in its loader and shows it.
    QTRY_VERIFY_WITH_TIMEOUT(w.deviceState()->ready && w.deviceState()->loader, 5000);
    QTRY_VERIFY(child<QLabel>("label_LoaderMode")->isHidden() == false);
    QCOMPARE(cell("Status"), QString("Loader"));
    QCOMPARE(w.deviceState()->foundPid, 0x5003);
    QVERIFY(child("toolButton_OfflineUpdate")->isEnabled());
    // Nothing that needs the firmware can start from the loader; the window says why.
    for (const char* n : {"toolButton_Test", "CalibBu", "RotateBu", "Button_2D"})
      QVERIFY2(!child(n)->isEnabled(), n);
    QVERIFY(!child<QLabel>("label_DeviceNote")->isHidden());

    rig_->prompts->clear();
    child<QToolButton>("toolButton_OfflineUpdate")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QCOMPARE(rig_->prompts->messages()[0].section('\n', 0, 0), QString("Update Success"));
    QTRY_VERIFY_WITH_TIMEOUT(w.deviceState()->ready && !w.deviceState()->loader, 5000);
    QTRY_VERIFY(child<QLabel>("label_LoaderMode")->isHidden());
    QCOMPARE(cell("UserFW"), QString("kym_v 3.9"));
    for (const char* n : {"toolButton_Test", "CalibBu", "RotateBu", "Button_2D"})
      QVERIFY2(child(n)->isEnabled(), n);
    QVERIFY(child<QLabel>("label_DeviceNote")->isHidden());
  }

  // The key-region editor's update: "Wait.." while it runs; after a success no message,
  // the parameter file and the editor's keys reload, the button reads "Update" again.
  void editorUpdateReloadsWithoutAMessage() {
    simulate(kym());
    userFile();
    QFile param(rig_->path("KYParam.ini"));
    QVERIFY(param.open(QIODevice::WriteOnly));
    param.write("threshold = 40\n");
    param.close();
    KYController& w = rig_->w();
    FakeEditor editor;
    w.keysPage().keyRegionDialog = &editor;
    w.LCUpdateStart();
    QVERIFY(w.updateRunning());
    QCOMPARE(editor.button->text(), QString("Wait.."));
    QVERIFY(!editor.button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QVERIFY(rig_->waitForDevice());
    QVERIFY2(rig_->prompts->shown.isEmpty(), qPrintable(rig_->prompts->messages().join('|')));
    QCOMPARE(editor.reloads, 1);
    QCOMPARE(editor.button->text(), QString("Update"));
    QVERIFY(editor.button->isEnabled());
    QVERIFY(child("toolButton_OfflineUpdate")->isEnabled());
    QCOMPARE(w.session()
                 .params()
                 ->params[static_cast<size_t>(w.session().params()->find("threshold"))]
                 .value,
             40);
  }

  // The real key-region dialog from the main window: its Update button runs the offline
  // update; afterwards the parameter file and LCButton.csv are applied to the controller.
  void keyRegionDialogUpdatesEndToEnd() {
    simulate(kym());
    userFile();
    for (const auto& f :
         {std::make_pair("KYParam.ini", QByteArray("threshold = 41\n")),
          std::make_pair("LCButton.csv",
                         QByteArray("PlateNum=L,\r\n0010,0100,0020,0200,win,d,\r\n"))}) {
      QFile file(rig_->path(f.first));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(f.second);
    }
    KYController& w = rig_->w();
    w.showUserInterface();
    auto* editor = dynamic_cast<KeyRegionEditor*>(w.keysPage().keyRegionDialog.data());
    QVERIFY(editor);
    editor->updateButton()->click();
    QVERIFY(w.updateRunning());
    QCOMPARE(editor->updateButton()->text(), QString("Wait.."));
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(editor->updateButton()->text(), QString("Update"), 5000);
    // The key table went to the controller (the dialog says "Success" as its Apply does).
    QTRY_VERIFY_WITH_TIMEOUT(rig_->prompts->messages().contains("Success"), 5000);
    {
      std::lock_guard<std::recursive_mutex> l(rig_->vc->lock());
      QCOMPARE(rig_->vc->blobs["keyRegions.plate"], std::vector<uint8_t>{'L'});
      QCOMPARE(rig_->vc->blobs["keyRegions.records"].size(), size_t(10));
    }
    QCOMPARE(w.session()
                 .params()
                 ->params[static_cast<size_t>(w.session().params()->find("threshold"))]
                 .value,
             41);
    QCOMPARE(rig_->vc->paramValue("threshold"), 41);
    QVERIFY2(!rig_->prompts->messages().join('|').contains("Fail"),
             qPrintable(rig_->prompts->messages().join('|')));
    delete w.keysPage().keyRegionDialog.data();
  }

  // When the editor's update cannot start, the editor gets its button back and the next
  // update reports to the main window again.
  void editorUpdateThatCannotStartGivesTheButtonBack() {
    simulate(kym());
    KYController& w = rig_->w();
    FakeEditor editor;
    w.keysPage().keyRegionDialog = &editor;
    w.LCUpdateStart();
    QVERIFY(!w.updateRunning());
    QCOMPARE(rig_->prompts->messages().size(), 1);
    const QString shown = rig_->prompts->messages().first();
    QVERIFY2(shown.startsWith("Update Fail:\nNo User\n"), qPrintable(shown));
    // It names the folder it searched and the names it looked for.
    QVERIFY2(shown.contains(QDir::currentPath()), qPrintable(shown));
    QVERIFY2(shown.contains("_user.bin"), qPrintable(shown));
    QCOMPARE(editor.button->text(), QString("Update"));
    QVERIFY(editor.button->isEnabled());
    rig_->prompts->clear();
    writeImageFile(rig_->path(""), "M3_KYM_user.bin", simFirmware("kym_v", 3, 9, 9000));
    // Straight from the loader: no hand-off wait.
    w.OfflineUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QCOMPARE(rig_->prompts->messages()[0].section('\n', 0, 0), QString("Update Success"));
    QCOMPARE(editor.reloads, 0);
  }

  // Closing during an update asks, keeps the window open, and closes it once it has ended.
  void closingDuringAnUpdateWaitsForIt() {
    simulate(kym());
    userFile();
    KYController& w = rig_->w();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    child<QToolButton>("toolButton_OfflineUpdate")->click();
    QVERIFY(w.updateRunning());
    rig_->prompts->buttons.enqueue(QMessageBox::Yes);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(rig_->prompts->shown.size(), 1);
    QCOMPARE(rig_->prompts->shown[0].icon, QMessageBox::Question);
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(rig_->prompts->messages().last().section('\n', 0, 0), QString("Update Success"));
  }

  // A close question still open when the update ends is withdrawn: the window stays,
  // a later update does not close it, and closing after the update asks nothing.
  void closeQuestionOpenWhenTheUpdateEnds() {
    simulate(kym());
    userFile();
    KYController& w = rig_->w();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    child<QToolButton>("toolButton_OfflineUpdate")->click();
    QVERIFY(w.updateRunning());
    rig_->prompts->buttons.enqueue(QMessageBox::Yes);
    rig_->prompts->whileOpen = [&] {
      QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    };
    QVERIFY(!w.close());
    QVERIFY(rig_->prompts->withdrawals > 0);
    QTest::qWait(200);
    QVERIFY(w.isVisible());

    child<QToolButton>("toolButton_OfflineUpdate")->click();
    QVERIFY(w.updateRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!w.updateRunning(), kUpdateTimeoutMs);
    QTest::qWait(200);
    QVERIFY(w.isVisible());
    QCOMPARE(rig_->prompts->messages().last().section('\n', 0, 0), QString("Update Success"));
    const int asked = rig_->prompts->messages().size();
    QVERIFY(w.close());
    QCOMPARE(rig_->prompts->messages().size(), asked);
  }

  // The online check after each set-up: the server's version enables "Online", no
  // version disables it.
  void onlineCheckSettlesTheOnlineButton_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("offered") << R"({"ver":"3.9"})" << true;
    QTest::newRow("nothing") << R"({"ver":"0.0"})" << false;
  }
  void onlineCheckSettlesTheOnlineButton() {
    QFETCH(QString, reply);
    QFETCH(bool, enabled);
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
    HttpsStub standIn(QJsonObject{
        {"routes",
         QJsonObject{{"/?q=kyfirmware/jsonget", QJsonArray{QJsonObject{{"body", reply}}}}}}});
    QVERIFY(standIn.started());
    QTemporaryDir config;
    KYController& w = windowAskingServer(standIn, config);
    QTRY_COMPARE_WITH_TIMEOUT(standIn.requests().size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(child("toolButton_Update")->isEnabled(), enabled, 10000);
    QVERIFY(standIn.requests()[0].toObject()["body"].toString().contains(
        "REQ:VERSION,PRODUCTLINE:KYM,LOADER:M3,FIRMWARENAME:KYMM3_std,TYPE:user"));
    QVERIFY(child("toolButton_OfflineUpdate")->isEnabled());
    (void)w;
  }

  // A check still waiting for its answer ends when the controller goes away; its answer
  // never speaks for the controller that comes next. Closing the window ends it too.
  void checkEndsWithTheControllerAndTheWindow() {
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
    HttpsStub standIn(QJsonObject{
        {"routes",
         QJsonObject{{"/?q=kyfirmware/jsonget",
                      QJsonArray{QJsonObject{{"body", R"({"ver":"3.9"})"}, {"delayMs", 8000}},
                                 QJsonObject{{"body", R"({"ver":"0.0"})"}}}}}}});
    QVERIFY(standIn.started());
    QTemporaryDir config;
    KYController& w = windowAskingServer(standIn, config, true);
    QTRY_COMPARE_WITH_TIMEOUT(standIn.requests().size(), 1, 10000);
    rig_->vc->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!w.deviceState()->ready, 5000);
    // Ended by the loss, long before the server's answer would have come.
    QTRY_VERIFY_WITH_TIMEOUT(!w.updatePage().updateCheckThread()->isRunning(), 3000);
    // The controller comes back: its own check answers "nothing offered".
    rig_->vc->replug();
    QTRY_VERIFY_WITH_TIMEOUT(w.deviceState()->ready, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(standIn.requests().size(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!child("toolButton_Update")->isEnabled(), 10000);
    QVERIFY(child("toolButton_OfflineUpdate")->isEnabled());
    // A window closed while a check waits ends it (and is gone without waiting for it).
    rig_.reset();
    HttpsStub slow(QJsonObject{
        {"routes", QJsonObject{{"/?q=kyfirmware/jsonget",
                                QJsonArray{QJsonObject{{"body", "{}"}, {"delayMs", 30000}}}}}}});
    QVERIFY(slow.started());
    windowAskingServer(slow, config);
    QTRY_COMPARE_WITH_TIMEOUT(slow.requests().size(), 1, 10000);
    QElapsedTimer closing;
    closing.start();
    rig_.reset();
    QVERIFY(closing.elapsed() < 20000); // not held until the server's answer
  }
};

QTEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
