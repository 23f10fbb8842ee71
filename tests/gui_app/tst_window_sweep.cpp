// The window's fault sweep: every flow of the desktop tool on the virtual controller, once
// cleanly and then once per failed exchange (each index of each kind: set, get, output,
// input) in a fresh window and controller. A step in which an exchange failed must not end
// in its success text; no run may crash, block the GUI thread over 2 s, write the controller
// a block of the other variant's layout, or file a verdict other than the clean run's.
//
// By default a slice runs: every index of a short flow, else the first, a middle and the
// last index of each kind. KY_WINDOW_SWEEP=full sweeps every index (scripts/window-sweep
// --full); KY_WINDOW_SWEEP_SHARD=i/n runs every n-th row from the i-th (ctest runs four
// shards); KY_WINDOW_SWEEP_VERBOSE=1 prints each run's exchanges and messages.
#include "core/config/config_dir.h"
#include "core/link/device_clock.h"
#include "core/link/protocol.h"
#include "core/link/usb_hid.h"
#include "gui/calibration/calibration_page.h"
#include "gui/calibration/calwindow.h"
#include "gui/keyregions/keys_page.h"
#include "gui/keyregions/userinterface.h"
#include "gui/sensortest/test_page.h"
#include "gui/sensortest/testdialog.h"
#include "gui/widgets/table_design.h"
#include "support/device_rig.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"
#include "ui_userinterface.h"
#include "update/update_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>

namespace {

constexpr std::array<char, 4> kKinds{{'S', 'G', 'O', 'I'}};
const char* kindName(char k) {
  switch (k) {
  case 'S':
    return "SET";
  case 'G':
    return "GET";
  case 'O':
    return "OUT";
  default:
    return "IN";
  }
}
SimFault::Op faultOp(char k) {
  switch (k) {
  case 'S':
    return SimFault::Set;
  case 'G':
    return SimFault::Get;
  case 'O':
    return SimFault::Out;
  default:
    return SimFault::In;
  }
}

// A flow of this many exchanges in all is swept at every index in the slice too.
constexpr int kShortFlow = 60;
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer everything runs several times slower: that run looks for memory
// faults; the plain run holds the GUI thread to its 2 s.
constexpr qint64 kBlockedMs = 10000;
#else
constexpr qint64 kBlockedMs = 2000;
#endif

using Counts = std::array<int, 4>;

Counts countsOf(const VirtualController& vc) {
  Counts c{};
  for (size_t k = 0; k < kKinds.size(); ++k)
    for (int cmd = 0; cmd < 256; ++cmd)
      c[k] += vc.exchangeCount(kKinds[k], static_cast<uint8_t>(cmd));
  return c;
}

// Notices when the GUI thread does not come back to its event loop for over 2 s.
class Watchdog : public QObject {
public:
  Watchdog() {
    clock_.start();
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, this,
                     [this] { longest_ = std::max(longest_, clock_.restart()); });
    timer_.start();
  }
  qint64 longest() { return std::max(longest_, clock_.elapsed()); }

private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 longest_ = 0;
};

struct Run;

// One user step of a flow and the texts that say it succeeded.
struct Step {
  QString name;
  std::function<void(Run&)> act;
  QStringList successMessages;
  // Status texts on the window that say success (read after the step).
  std::function<QStringList(Run&)> statusTexts;
  // A user's step that meets a failed exchange ends in a warning or error message.
  bool mustReport = true;
  // The step tries a failed exchange again by design (the calibration's status polls, the
  // update's wait for the restarted controller): it may succeed after one when the
  // controller ends as in the clean run.
  bool retries = false;
};

struct Flow {
  QString name;
  std::function<Scenario()> scenario;
  std::vector<Step> steps;
  // Run before the window opens (files the flow needs).
  std::function<void(WindowRig&)> prepare;
  // Faults from the controller's start (the start-up is part of the flow) or after it.
  bool includesStartUp = false;
  // Whatever failed before the last step, the window ends with the controller set up, its
  // block as the clean run's.
  bool endsReady = false;
};

// What one run of a flow showed.
struct Outcome {
  std::vector<Counts> stepEnds; // exchange counts at the end of each step
  QVector<QStringList> successShown;
  QVector<bool> failureShown; // a warning or error message in the step
  std::vector<VirtualController::SimParam> finalBlock;
  QByteArray finalState; // what the controller keeps (simStateJson)
  qint64 longestBlock = 0;
  bool startUpReady = false;
  bool endReady = false;              // set up, Status "OK", at the end
  std::vector<ParamEntry> shownBlock; // the block the window holds at the end
  QString verdict;
  int injected = 0;         // exchanges the fault failed
  int foreignPages = 0;     // KY-layout parameter pages a KYM controller was asked for
  bool hostNoticed = false; // the host took a failed exchange as one (not a send it ignores)
};

struct Run {
  WindowRig& rig;
  QString verdict;         // the sensor test dialog's last verdict
  bool testWarned = false; // and whether it showed warnings with it
  KYController& w() { return rig.w(); }
  template <typename T = QWidget> T* child(const char* name) {
    T* c = requireChild<T>(rig.w(), name);
    return c;
  }
  // Waits for the device thread after a user action.
  void settle() {
    if (!rig.waitForDevice())
      QFAIL("the device thread did not answer within 30 s");
  }
  // Brings the tab that holds w to the front, as a user clicks its tab.
  static void reveal(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(
              p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr)) {
        const int i = tabs->indexOf(p);
        if (i >= 0)
          tabs->setCurrentIndex(i);
      }
  }
  // A button as a user meets it: visible and enabled, or the step cannot be taken.
  bool click(const char* name) {
    auto* b = child<QAbstractButton>(name);
    reveal(b);
    if (!b->isVisible() || !b->isEnabled())
      return false;
    // A check box takes the click on its box, at its left end.
    const QPoint at = qobject_cast<QCheckBox*>(b) ? QPoint(6, b->height() / 2) : b->rect().center();
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    return true;
  }
};

QString infoCell(KYController& w, const char* name) {
  QTableWidgetItem* item = requireChild<Table_design>(w, "InfoTable")->findCell(name);
  return item ? item->text() : QString();
}

QStringList statusOk(Run& r) {
  return infoCell(r.w(), "Status") == QLatin1String("OK") ? QStringList{"Status OK"}
                                                          : QStringList();
}

// The row of the named parameter in the shown table, or -1.
int paramRow(KYController& w, const QString& name) {
  auto* t = requireChild<QTableWidget>(w, "tableWidget_Param");
  for (int r = 0; r < t->rowCount(); ++r)
    if (t->item(r, 0) && t->item(r, 0)->text() == name)
      return r;
  return -1;
}

void statusPoll(Run& r) {
  r.w().RefreshUSBStatus(); // the status thread's tick
  r.settle();
}

Step pollStep(const QString& name) {
  return Step{name, statusPoll, {}, {}, false};
}

Step importStep(const QString& file) {
  return Step{QStringLiteral("import"),
              [file](Run& r) {
                r.rig.prompts->paths.enqueue(r.rig.path(file));
                r.click("toolButton_Import");
              },
              {QStringLiteral("Read Configuration File Success")},
              {}};
}

Step exportStep(const QString& file) {
  return Step{QStringLiteral("export"),
              [file](Run& r) {
                r.rig.prompts->paths.enqueue(r.rig.path(file));
                r.click("toolButton_Export");
              },
              {QStringLiteral("Save Configuration File Success")},
              {}};
}

void writeFile(WindowRig& rig, const QString& name, const QByteArray& text) {
  QFile f(rig.path(name));
  if (!f.open(QIODevice::WriteOnly))
    qFatal("cannot write %s", qPrintable(name));
  f.write(text);
}

Scenario sensorTestScenario(const char* name) {
  Scenario s;
  std::string error;
  const QString path = QStringLiteral(KY_TEST_DATA "/sensortest/") + name + ".json";
  if (!loadScenario(path.toStdString(), &s, &error))
    qFatal("%s", error.c_str());
  return s;
}

// Barcode, Test, the dialog until its close button is on; the verdict it showed.
Step sensorTestStep() {
  Step s;
  s.name = QStringLiteral("sensor test");
  s.act = [](Run& r) {
    auto* barcode = r.child<QLineEdit>("lineEdit");
    Run::reveal(barcode);
    barcode->clear();
    QTest::keyClicks(barcode, QStringLiteral("SWEEP-0001"));
    r.w().testPage().runTestModal = [&r](QDialog* d) {
      auto* dialog = qobject_cast<TestDialog*>(d);
      if (!dialog)
        return;
      // The test page's live picture reads frames on a real-time timer: between the test's
      // own exchanges they would shift the indices of the faults with the machine's speed.
      // The sweep is about the test's exchanges, so the picture reads nothing meanwhile.
      r.w().deviceThread()->setFrameReads(false);
      dialog->show();
      if (QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 30000)) {
        r.verdict = dialog->resultLabel()->text();
        r.testWarned = dialog->warningText()->isVisible();
      } else
        r.verdict = QStringLiteral("<the test did not end>");
      QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    };
    r.click("toolButton_Test");
  };
  // "OK" without a warning, and Upload offered for the panel: the test's success. (A
  // verdict from complete passes stays; a failure after them, such as the scan direction
  // not restored, is a warning beside it.)
  s.statusTexts = [](Run& r) {
    QStringList out;
    if (r.verdict == QLatin1String("OK") && !r.testWarned)
      out << QStringLiteral("verdict OK");
    if (r.child("UploadButton")->isEnabled() && r.verdict != QLatin1String("OK"))
      out << QStringLiteral("Upload offered after ") + r.verdict;
    return out;
  };
  // The dialog's verdict is its report ("Disconnect" when the test could not finish).
  s.mustReport = false;
  return s;
}

Step calibrationStep() {
  Step s;
  s.name = QStringLiteral("calibration");
  s.act = [](Run& r) {
    if (!r.click("CalibBu"))
      return;
    QPointer<QDialog> cal = r.w().calibrationPage().calWindow;
    if (!QTest::qWaitFor([&] { return cal.isNull(); }, 20000))
      QFAIL("the calibration window did not close");
    r.settle();
  };
  s.retries = true;
  return s;
}

std::vector<Step> keyRegionSteps() {
  auto dialog = [](Run& r) {
    return qobject_cast<UserInterface*>(r.w().keysPage().keyRegionDialog.data());
  };
  auto transfer = [dialog](Run& r, QAbstractButton* button) {
    UserInterface* d = dialog(r);
    QSignalSpy done(d, &UserInterface::transferFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    if (done.isEmpty() && !done.wait(10000))
      QFAIL("the key-table transfer did not end");
    r.settle();
  };
  Step read;
  read.name = QStringLiteral("read key table");
  read.act = [dialog, transfer](Run& r) {
    r.w().activateWindow();
    if (!QTest::qWaitForWindowActive(&r.w()))
      QFAIL("the window did not become active");
    QTest::keyClick(&r.w(), Qt::Key_K, Qt::ControlModifier);
    UserInterface* d = dialog(r);
    if (!d)
      QFAIL("Ctrl+K opened no key-region editor");
    transfer(r, d->form()->LCButton);
  };
  read.statusTexts = [dialog](Run& r) {
    UserInterface* d = dialog(r);
    const QString text = d ? d->form()->msgLa->text() : QString();
    static const QRegularExpression readDone(QStringLiteral("^\\d+ region\\(s\\) read$"));
    return readDone.match(text).hasMatch() ? QStringList{text} : QStringList();
  };

  read.mustReport = false; // the dialog's message line says it
  Step write;
  write.name = QStringLiteral("write key table");
  write.act = [dialog, transfer](Run& r) {
    UserInterface* d = dialog(r);
    if (!d || !d->isVisible())
      return;
    QTableWidget* t = d->form()->tableWidget;
    const QStringList cells{"1a0", "400", "20", "100", "ctrl", "c"};
    for (int c = 0; c < cells.size(); ++c) {
      if (QTableWidgetItem* item = t->item(0, c))
        item->setText(cells[c]);
      else
        t->setItem(0, c, new QTableWidgetItem(cells[c]));
    }
    transfer(r, d->form()->ApplyButton);
  };
  write.successMessages = QStringList{QStringLiteral("Success")};
  return {read, write};
}

Step offlineUpdateStep() {
  Step s;
  s.name = QStringLiteral("offline update");
  s.act = [](Run& r) {
    if (!r.click("toolButton_OfflineUpdate"))
      return;
    if (!QTest::qWaitFor([&] { return !r.w().updateRunning(); }, 60000))
      QFAIL("the update did not end");
    r.settle();
  };
  s.successMessages = QStringList{QStringLiteral("Update Success")};
  s.retries = true;
  return s;
}

std::vector<Flow> flows() {
  std::vector<Flow> out;
  for (const char* profile : {"ky", "kym"}) {
    const QString p = QString::fromLatin1(profile);
    const auto device = [p] { return catalogueScenario(p); };
    out.push_back(Flow{QStringLiteral("start-up ") + p,
                       device,
                       // A start-up that failed is set up by the next status poll.
                       {Step{QStringLiteral("start-up"), [](Run&) {}, {}, statusOk, false},
                        pollStep(QStringLiteral("poll after the start-up")),
                        pollStep(QStringLiteral("the next poll"))},
                       {},
                       true,
                       true});
    out.push_back(Flow{QStringLiteral("parameter set ") + p,
                       device,
                       {Step{QStringLiteral("edit threshold"),
                             [](Run& r) {
                               auto* t = r.child<QTableWidget>("tableWidget_Param");
                               Run::reveal(t);
                               const int row = paramRow(r.w(), QStringLiteral("threshold"));
                               if (row < 0 || !t->isVisible())
                                 return;
                               t->item(row, 1)->setText(QStringLiteral("40"));
                               r.settle();
                             },
                             {QStringLiteral("Successfully changed threshold from %1 to 40")
                                  .arg(p == "ky" ? 30 : 25)},
                             {}}},
                       {},
                       false});
    out.push_back(Flow{QStringLiteral("import ") + p,
                       device,
                       {importStep(QStringLiteral("in.ini"))},
                       // bsType as the controller has it: a changed board type makes the
                       // refilled table write the block once more (the board-type flow).
                       [](WindowRig& rig) {
                         writeFile(rig, QStringLiteral("in.ini"), "threshold = 40\nbsType = B\n");
                       },
                       false});
    out.push_back(Flow{
        QStringLiteral("export ") + p, device, {exportStep(QStringLiteral("out.ini"))}, {}, false});
    out.push_back(Flow{QStringLiteral("board type ") + p,
                       device,
                       {Step{QStringLiteral("board type Side"),
                             [](Run& r) {
                               const int row = paramRow(r.w(), QStringLiteral("bsType"));
                               auto* t = r.child<QTableWidget>("tableWidget_Param");
                               Run::reveal(t);
                               auto* box = row < 0
                                               ? nullptr
                                               : qobject_cast<QComboBox*>(t->cellWidget(row, 1));
                               if (!box || !box->isEnabled())
                                 return;
                               box->setCurrentIndex(1);
                               r.settle();
                             },
                             {},
                             {}}},
                       {},
                       false});
    out.push_back(
        Flow{QStringLiteral("touch off and on ") + p,
             device,
             {Step{QStringLiteral("touch off"), [](Run& r) { r.click("enable_checkbox"); }, {}, {}},
              Step{QStringLiteral("touch on"), [](Run& r) { r.click("enable_checkbox"); }, {}, {}}},
             {},
             false});
    // Reconnects: a status poll whose device-information get fails, then the next poll
    // finds the controller again; an unplug and replug between an export and an import.
    out.push_back(
        Flow{QStringLiteral("reconnect after a failed poll ") + p,
             device,
             {pollStep(QStringLiteral("poll")), pollStep(QStringLiteral("poll again")),
              importStep(QStringLiteral("in.ini"))},
             [](WindowRig& rig) { writeFile(rig, QStringLiteral("in.ini"), "threshold = 40\n"); },
             false});
    out.push_back(Flow{QStringLiteral("replug between export and import ") + p,
                       device,
                       {exportStep(QStringLiteral("out.ini")),
                        Step{QStringLiteral("unplug"),
                             [](Run& r) {
                               r.rig.vc->unplug();
                               statusPoll(r);
                             },
                             {},
                             {},
                             false},
                        Step{QStringLiteral("replug"),
                             [](Run& r) {
                               r.rig.vc->replug();
                               statusPoll(r);
                             },
                             {},
                             {},
                             false},
                        importStep(QStringLiteral("out.ini"))},
                       {},
                       false});
  }
  // The sensor test of each method: single pass and two passes on a KY controller, the
  // KYM variant; and a panel with a defect, whose verdict a failed exchange must not change.
  for (const char* panel : {"good", "two_pass_good", "kym_good", "open_rx"})
    out.push_back(Flow{QStringLiteral("sensor test ") + QLatin1String(panel),
                       [panel] { return sensorTestScenario(panel); },
                       {sensorTestStep()},
                       [](WindowRig& rig) { setConfigDirectoryOverride(rig.path("config")); },
                       false});
  // Calibration from the Calib button to its end (the controller asks for two targets).
  out.push_back(
      Flow{QStringLiteral("calibration"),
           [] {
             return scenarioFromJson(
                 R"({"resolution": 0, "calibration": {"targets": [1, 5], "pollsPerTarget": 4}})");
           },
           {calibrationStep()},
           [](WindowRig&) {
             setCalScreenProvider([](const QWidget*) {
               return CalScreenInfo{QGuiApplication::primaryScreen()->geometry(), 0, {}};
             });
           },
           false});
  // The key-region editor (Ctrl+K): read the controller's table, then write an edited one.
  out.push_back(Flow{QStringLiteral("key regions"),
                     [] { return catalogueScenario(QStringLiteral("ky")); },
                     keyRegionSteps(),
                     {},
                     false});
  // An offline update of a KYM controller from the image in the working folder.
  out.push_back(Flow{QStringLiteral("offline update"),
                     [] {
                       return scenarioFromJson(
                           R"({"variant": "KYM", "loaderName": "M3",
                               "identity": "Mirelvatone2021.5",
                               "userFirmware": {"name": "kym_u", "major": 3, "minor": 2},
                               "update": {"loaderMs": 300, "restartMs": 500}})");
                     },
                     {offlineUpdateStep()},
                     [](WindowRig& rig) {
                       writeImageFile(rig.path(QString()), QStringLiteral("M3_KYM_user.bin"),
                                      simFirmware("kym_v", 3, 9, 9000));
                     },
                     false});
  return out;
}

const Flow* findFlow(const std::vector<Flow>& all, const QString& name) {
  for (const Flow& f : all)
    if (f.name == name)
      return &f;
  return nullptr;
}

// Runs a flow in a fresh window; with `fault`, one exchange fails: the index counts from
// the controller's start for a flow that includes the start-up, else from the end of it.
// `kind` -1: the clean run.
Outcome runFlow(const Flow& flow, int kind = -1, int index = 0) {
  Outcome o;
  Watchdog watchdog;
  const uint64_t failuresAtStart = USB_HID::failedExchanges();
  WindowRig rig(flow.scenario(), false);
  if (flow.prepare)
    flow.prepare(rig);
  SimFault fault;
  if (kind >= 0) {
    fault.op = faultOp(kKinds[static_cast<size_t>(kind)]);
    fault.after = index;
  }
  // A KYM block has 4 pages, the last one marked in byte 2 of its write: a request for a
  // later page, or a write of page 4 not marked last, is one of the KY layout (6 pages).
  auto foreignPages = std::make_shared<int>(0);
  if (rig.vc->isKym()) {
    VirtualController::SetHandler read = rig.vc->setHandler(protocol::kParamReadPage);
    rig.vc->onSet(protocol::kParamReadPage,
                  [read, foreignPages](VirtualController& c, const Report& req) {
                    *foreignPages += req[2] >= 4;
                    read(c, req);
                  });
    VirtualController::SetHandler write = rig.vc->setHandler(protocol::kParamWritePage);
    rig.vc->onSet(protocol::kParamWritePage,
                  [write, foreignPages](VirtualController& c, const Report& req) {
                    *foreignPages += req[3] >= 4 || (req[3] == 3) != (req[2] == 1);
                    write(c, req);
                  });
  }
  if (kind >= 0 && flow.includesStartUp)
    rig.vc->updateScenario([&](Scenario& s) { s.faults = {fault}; });
  rig.open();
  rig.w().show();
  o.startUpReady = rig.w().deviceState()->ready;
  Counts base = countsOf(*rig.vc);
  if (kind >= 0 && !flow.includesStartUp) {
    fault.after += base[static_cast<size_t>(kind)];
    rig.vc->updateScenario([&](Scenario& s) { s.faults = {fault}; });
  }
  Run run{rig, QString(), false};
  for (const Step& step : flow.steps) {
    const int before = rig.prompts->shown.size();
    step.act(run);
    QStringList shown;
    bool failure = false;
    for (int i = before; i < rig.prompts->shown.size(); ++i) {
      const RecordedPrompt& m = rig.prompts->shown[i];
      if (m.kind != QLatin1String("message"))
        continue;
      // A success text may carry lines after it (the update's versions).
      const QString first = m.text.section(QLatin1Char('\n'), 0, 0);
      if (step.successMessages.contains(m.text) || step.successMessages.contains(first))
        shown << (step.successMessages.contains(m.text) ? m.text : first);
      failure |= m.icon == QMessageBox::Warning || m.icon == QMessageBox::Critical;
    }
    o.failureShown.push_back(failure);
    if (step.statusTexts)
      shown += step.statusTexts(run);
    o.successShown.push_back(shown);
    Counts c = countsOf(*rig.vc);
    if (!flow.includesStartUp)
      for (size_t k = 0; k < c.size(); ++k)
        c[k] -= base[k];
    o.stepEnds.push_back(c);
  }
  o.finalBlock = rig.vc->paramBlock();
  o.endReady = rig.w().deviceState()->ready && infoCell(rig.w(), "Status") == QLatin1String("OK");
  if (const ParamSnapshotPtr shown = rig.w().session().params())
    o.shownBlock = shown->params;
  o.finalState = simStateJson(*rig.vc);
  o.verdict = run.verdict;
  setConfigDirectoryOverride(QString());
  setCalScreenProvider(nullptr);
  o.injected = rig.vc->injectedFailures();
  o.foreignPages = *foreignPages;
  o.hostNoticed = USB_HID::failedExchanges() != failuresAtStart;
  if (qEnvironmentVariableIsSet("KY_WINDOW_SWEEP_VERBOSE")) {
    QStringList seq;
    for (const auto& e : rig.vc->exchanges())
      seq << QStringLiteral("%1%2").arg(QChar(e.kind)).arg(e.command, 2, 16, QChar('0'));
    qInfo("%s", qPrintable(seq.join(' ')));
    for (const Counts& c : o.stepEnds)
      qInfo("step end: S%d G%d O%d I%d", c[0], c[1], c[2], c[3]);
    for (const RecordedPrompt& m : rig.prompts->shown)
      qInfo("prompt %s: %s", qPrintable(m.kind), qPrintable(m.text));
  }
  o.longestBlock = watchdog.longest();
  return o;
}

struct Clean {
  Outcome outcome;
  Counts total{};
};
QMap<QString, Clean>& cleanRuns() {
  static QMap<QString, Clean> runs;
  return runs;
}

bool fullSweep() {
  return qEnvironmentVariable("KY_WINDOW_SWEEP") == QLatin1String("full");
}

// The indices of one kind that the sweep runs.
QVector<int> indices(int count, int flowTotal) {
  QVector<int> out;
  if (count <= 0)
    return out;
  if (fullSweep() || flowTotal <= kShortFlow) {
    for (int i = 0; i < count; ++i)
      out << i;
    return out;
  }
  out << 0;
  if (count > 2)
    out << count / 2;
  if (count > 1)
    out << count - 1;
  return out;
}

bool inShard(int row) {
  const QString shard = qEnvironmentVariable("KY_WINDOW_SWEEP_SHARD");
  const int slash = shard.indexOf(QLatin1Char('/'));
  if (slash < 0)
    return true;
  const int i = shard.left(slash).toInt();
  const int n = shard.mid(slash + 1).toInt();
  return n <= 1 || row % n == i;
}

bool sameBlock(const std::vector<VirtualController::SimParam>& a,
               const std::vector<VirtualController::SimParam>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.valid == y.valid && x.value == y.value;
  });
}

} // namespace

class TestWindowSweep : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { deviceClock().setVirtual(true); }

  // Each flow cleanly: every step shows its success, and the flow has exchanges to sweep.
  void clean_data() {
    QTest::addColumn<QString>("flow");
    int row = 0;
    for (const Flow& f : flows())
      if (inShard(row++))
        QTest::newRow(qPrintable(f.name)) << f.name;
  }
  void clean() {
    QFETCH(QString, flow);
    const std::vector<Flow> all = flows();
    const Flow& f = *findFlow(all, flow);
    const Outcome o = runFlow(f);
    QVERIFY(o.startUpReady);
    for (size_t i = 0; i < f.steps.size(); ++i) {
      const Step& s = f.steps[i];
      if (!s.successMessages.isEmpty() || s.statusTexts)
        QVERIFY2(!o.successShown[static_cast<int>(i)].isEmpty(), qPrintable(s.name));
    }
    QVERIFY(o.longestBlock < kBlockedMs);
    QCOMPARE(o.foreignPages, 0);
    const Counts& total = o.stepEnds.back();
    QVERIFY(std::accumulate(total.begin(), total.end(), 0) > 0);
  }

  // One failed exchange at a time.
  void faulted_data() {
    QTest::addColumn<QString>("flow");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    int row = 0;
    for (const Flow& f : flows()) {
      Clean c;
      c.outcome = runFlow(f);
      c.total = c.outcome.stepEnds.back();
      cleanRuns()[f.name] = c;
      const int flowTotal = std::accumulate(c.total.begin(), c.total.end(), 0);
      for (size_t k = 0; k < kKinds.size(); ++k)
        for (int i : indices(c.total[k], flowTotal))
          if (inShard(row++))
            QTest::newRow(qPrintable(
                QStringLiteral("%1 %2 %3").arg(f.name, QLatin1String(kindName(kKinds[k]))).arg(i)))
                << f.name << static_cast<int>(k) << i;
    }
  }
  void faulted() {
    QFETCH(QString, flow);
    QFETCH(int, kind);
    QFETCH(int, index);
    const std::vector<Flow> all = flows();
    const Flow& f = *findFlow(all, flow);
    const Clean& clean = cleanRuns()[flow];
    const Outcome o = runFlow(f, kind, index);

    QVERIFY2(
        o.longestBlock < kBlockedMs,
        qPrintable(QStringLiteral("the GUI thread was blocked for %1 ms").arg(o.longestBlock)));
    // The step in which the exchange failed: the first whose clean count passes the index.
    int failedStep = -1;
    for (size_t i = 0; i < clean.outcome.stepEnds.size(); ++i)
      if (clean.outcome.stepEnds[i][static_cast<size_t>(kind)] > index) {
        failedStep = static_cast<int>(i);
        break;
      }
    QVERIFY2(failedStep >= 0, "the sweep's count of exchanges went wrong");
    // Up to the failure the run is the clean one: the failure was reached.
    QVERIFY2(o.injected == 1, "the injected failure was not reached");
    QVERIFY2(o.foreignPages == 0, "a KYM controller was asked for a page of the KY layout");
    // A send whose outcome the protocol ignores fails nothing.
    if (!o.hostNoticed)
      return;
    const Step& step = f.steps[static_cast<size_t>(failedStep)];
    const bool recovered = step.retries && o.finalState == clean.outcome.finalState;
    const QStringList wrong = recovered ? QStringList() : o.successShown.value(failedStep);
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("step \"%1\" showed its success after a failed exchange: %2")
                            .arg(step.name, wrong.join(QStringLiteral(", ")))));
    QVERIFY2(
        !step.mustReport || recovered || o.failureShown.value(failedStep),
        qPrintable(
            QStringLiteral("step \"%1\" met a failed exchange and said nothing").arg(step.name)));
    // (A failure in the last step is seen by no later poll.)
    if (f.endsReady && failedStep < static_cast<int>(f.steps.size()) - 1) {
      QVERIFY2(o.endReady, "the window did not set the controller up again");
      QVERIFY2(std::equal(o.shownBlock.begin(), o.shownBlock.end(),
                          clean.outcome.shownBlock.begin(), clean.outcome.shownBlock.end(),
                          [](const ParamEntry& a, const ParamEntry& b) {
                            return a.name == b.name && a.valid == b.valid && a.value == b.value;
                          }),
               "the window holds another parameter block than in the clean run");
    }
    // A failed exchange never files another verdict than the clean run's.
    QVERIFY2(o.verdict == clean.outcome.verdict || o.verdict == QLatin1String("Disconnect"),
             qPrintable(QStringLiteral("the sensor test said \"%1\", the clean run \"%2\"")
                            .arg(o.verdict, clean.outcome.verdict)));
    // Whatever the failure, the controller never keeps a block the clean run did not
    // write, once the last step showed success (a reconnect reads the identity first).
    if (!o.successShown.last().isEmpty() && failedStep < static_cast<int>(f.steps.size()) - 1)
      QVERIFY2(sameBlock(o.finalBlock, clean.outcome.finalBlock),
               "the controller's parameter block differs from the clean run's");
    // A block of the other variant's layout leaves a KYM controller with invalid entries
    // (txCount and rxCount 0): the block keeps the flags it had.
    int validBefore = 0, validAfter = 0;
    for (const auto& e : clean.outcome.finalBlock)
      validBefore += e.valid;
    for (const auto& e : o.finalBlock)
      validAfter += e.valid;
    QCOMPARE(validAfter, validBefore);
  }
};

QTEST_MAIN(TestWindowSweep)
#include "tst_window_sweep.moc"
