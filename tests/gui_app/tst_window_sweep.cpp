// The window's fault sweep: every flow of the desktop tool on the virtual controller, once
// cleanly and then once per failed exchange (each index of each kind: set, get, output,
// input) in a fresh window and controller. A step in which an exchange failed must not end
// in its success text; no run may crash, block the GUI thread over 2 s, write the controller
// a block of the other variant's layout, or file a verdict other than the clean run's.
//
// By default a slice runs: every index of a short flow, else the first, a middle and the
// last index of each kind. KY_WINDOW_SWEEP=full sweeps every index (scripts/window-sweep
// --full); KY_WINDOW_SWEEP_SHARD=i/n runs every n-th row from the i-th (ctest runs shards).
#include "core/link/device_clock.h"
#include "core/link/protocol.h"
#include "core/link/usb_hid.h"
#include "gui/widgets/table_design.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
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
constexpr qint64 kBlockedMs = 2000;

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
};

struct Flow {
  QString name;
  QString profile;
  std::vector<Step> steps;
  // Run before the window opens (files the flow needs).
  std::function<void(WindowRig&)> prepare;
  // Faults from the controller's start (the start-up is part of the flow) or after it.
  bool includesStartUp = false;
};

// What one run of a flow showed.
struct Outcome {
  std::vector<Counts> stepEnds; // exchange counts at the end of each step
  QVector<QStringList> successShown;
  QVector<bool> failureShown; // a warning or error message in the step
  std::vector<VirtualController::SimParam> finalBlock;
  qint64 longestBlock = 0;
  bool startUpReady = false;
  int injected = 0;         // exchanges the fault failed
  int foreignPages = 0;     // KY-layout parameter pages a KYM controller was asked for
  bool hostNoticed = false; // the host took a failed exchange as one (not a send it ignores)
};

struct Run {
  WindowRig& rig;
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

std::vector<Flow> flows() {
  std::vector<Flow> out;
  for (const char* profile : {"ky", "kym"}) {
    const QString p = QString::fromLatin1(profile);
    out.push_back(Flow{QStringLiteral("start-up ") + p,
                       p,
                       {Step{QStringLiteral("start-up"), [](Run&) {}, {}, statusOk, false}},
                       {},
                       true});
    out.push_back(Flow{QStringLiteral("parameter set ") + p,
                       p,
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
                       p,
                       {importStep(QStringLiteral("in.ini"))},
                       // bsType as the controller has it: a changed board type makes the
                       // refilled table write the block once more (the board-type flow).
                       [](WindowRig& rig) {
                         writeFile(rig, QStringLiteral("in.ini"), "threshold = 40\nbsType = B\n");
                       },
                       false});
    out.push_back(
        Flow{QStringLiteral("export ") + p, p, {exportStep(QStringLiteral("out.ini"))}, {}, false});
    out.push_back(Flow{QStringLiteral("board type ") + p,
                       p,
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
             p,
             {Step{QStringLiteral("touch off"), [](Run& r) { r.click("enable_checkbox"); }, {}, {}},
              Step{QStringLiteral("touch on"), [](Run& r) { r.click("enable_checkbox"); }, {}, {}}},
             {},
             false});
    // Reconnects: a status poll whose device-information get fails, then the next poll
    // finds the controller again; an unplug and replug between an export and an import.
    out.push_back(
        Flow{QStringLiteral("reconnect after a failed poll ") + p,
             p,
             {pollStep(QStringLiteral("poll")), pollStep(QStringLiteral("poll again")),
              importStep(QStringLiteral("in.ini"))},
             [](WindowRig& rig) { writeFile(rig, QStringLiteral("in.ini"), "threshold = 40\n"); },
             false});
    out.push_back(Flow{QStringLiteral("replug between export and import ") + p,
                       p,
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
  WindowRig rig(catalogueScenario(flow.profile), false);
  if (flow.prepare)
    flow.prepare(rig);
  SimFault fault;
  if (kind >= 0) {
    fault.op = faultOp(kKinds[static_cast<size_t>(kind)]);
    fault.after = index;
  }
  // A KYM block has 4 pages: a request for a later page is one of the KY layout.
  auto foreignPages = std::make_shared<int>(0);
  if (rig.vc->isKym())
    for (const auto& [command, pageByte] :
         {std::pair<uint8_t, int>{protocol::kParamReadPage, 2}, {protocol::kParamWritePage, 3}}) {
      VirtualController::SetHandler inner = rig.vc->setHandler(command);
      rig.vc->onSet(command, [inner, foreignPages, pageByte = pageByte](VirtualController& c,
                                                                        const Report& req) {
        if (req[static_cast<size_t>(pageByte)] >= 4)
          ++*foreignPages;
        inner(c, req);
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
  Run run{rig};
  for (const Step& step : flow.steps) {
    const int before = rig.prompts->shown.size();
    step.act(run);
    QStringList shown;
    bool failure = false;
    for (int i = before; i < rig.prompts->shown.size(); ++i) {
      const RecordedPrompt& m = rig.prompts->shown[i];
      if (m.kind != QLatin1String("message"))
        continue;
      if (step.successMessages.contains(m.text))
        shown << m.text;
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
  o.injected = rig.vc->injectedFailures();
  o.foreignPages = *foreignPages;
  o.hostNoticed = USB_HID::failedExchanges() != failuresAtStart;
  if (qEnvironmentVariableIsSet("KY_SWEEP_DEBUG")) {
    QStringList seq;
    for (const auto& e : rig.vc->exchanges())
      seq << QStringLiteral("%1%2").arg(QChar(e.kind)).arg(e.command, 2, 16, QChar('0'));
    qInfo("%s", qPrintable(seq.join(' ')));
    for (const Counts& c : o.stepEnds)
      qInfo("step end: S%d G%d O%d I%d", c[0], c[1], c[2], c[3]);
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
    for (const Flow& f : flows())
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
    const QStringList wrong = o.successShown.value(failedStep);
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("step \"%1\" showed its success after a failed exchange: %2")
                            .arg(f.steps[static_cast<size_t>(failedStep)].name,
                                 wrong.join(QStringLiteral(", ")))));
    const Step& step = f.steps[static_cast<size_t>(failedStep)];
    QVERIFY2(
        !step.mustReport || o.failureShown.value(failedStep),
        qPrintable(
            QStringLiteral("step \"%1\" met a failed exchange and said nothing").arg(step.name)));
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
