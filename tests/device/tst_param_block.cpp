// Parameter block: page counts, layouts, flags, 16-bit KYM values and the KYM read result.
#include "support/device_rig.h"

#include "core/link/device_error.h"

#include "core/device/collect.h"
#include "core/params/param_block.h"
#include "core/params/param_edit.h"
#include "support/device_catalogue.h"

#include <QtTest>

#include <limits>

namespace {

// The facade of the scenario's variant; its parameter block reads itself. It is identified
// as the session identifies it before any write (a block goes only to an identified
// controller of its variant).
std::unique_ptr<Collect> facadeFor(const Scenario& s) {
  std::unique_ptr<Collect> f = makeFacade(s.variant == "KYM");
  if (f->readIdentity() <= 0)
    qFatal("the controller did not answer its identity");
  return f;
}

// What the controller keeps of a value: KYM entries travel as 16 bits.
int32_t asKept(bool kym, int64_t v) {
  return kym ? int32_t(int16_t(uint16_t(v & 0xFFFF))) : int32_t(v);
}

// Edited text of a value: lower-case hexadecimal for hexadecimal entries.
std::string textOf(const ParamEntry& e, int64_t v) {
  if (e.type == ParamHex && v >= 0)
    return QString::number(v, 16).toStdString();
  return std::to_string(v);
}

} // namespace

class TestParamBlock : public QObject {
  Q_OBJECT

private slots:
  void init() { deviceClock().setVirtual(true); }

  void readPages_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("entries");
    QTest::newRow("KY") << "ky" << 6 << 61;
    QTest::newRow("KYM") << "kym" << 4 << 44;
  }
  void readPages() {
    QFETCH(QString, profile);
    QFETCH(int, pages);
    QFETCH(int, entries);
    const bool kym = profile == "kym";
    Scenario s = builtinScenario(profile.toStdString());
    s.params["threshold"] = 77;
    s.params["sencon3"] = 0xAB;
    auto vc = freshSimulator(s);
    QTemporaryDir dir;
    const QString trace = dir.filePath("t");
    wiretrace::open(trace.toStdString());
    std::unique_ptr<Param> p =
        kym ? std::unique_ptr<Param>(new Param_KYM) : std::make_unique<Param>();
    wiretrace::close();
    QCOMPARE(int(p->params.size()), entries);
    QCOMPARE(p->params[size_t(findParamEntry(p->params, "threshold"))].value, 77);
    QCOMPARE(p->params[size_t(findParamEntry(p->params, "sencon3"))].value, 0xAB);
    // The requests carry page numbers 0 .. pages-1, one each.
    QStringList pageBytes;
    for (const WireEvent& e : wireReports(readWireTrace(trace), "SET"))
      pageBytes << e.data.mid(2, 4);
    QStringList expected;
    for (int i = 0; i < pages; ++i)
      expected << QString("5e%1").arg(i, 2, 16, QChar('0'));
    QCOMPARE(pageBytes, expected);
  }

  void kymWriteMarksLastPage() {
    auto vc = freshSimulator(builtinScenario("kym"));
    Param_KYM p;
    QTemporaryDir dir;
    const QString trace = dir.filePath("t");
    wiretrace::open(trace.toStdString());
    QCOMPARE(p.writeBlock(p.params), 1);
    wiretrace::close();
    const QStringList sets = wireHex(wireReports(readWireTrace(trace), "SET"));
    QCOMPARE(sets.size(), 4);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(sets[i].mid(2, 2), QString("0f"));
      QCOMPARE(sets[i].mid(4, 2), QString(i == 3 ? "01" : "00"));
      QCOMPARE(sets[i].mid(6, 2), QString("%1").arg(i, 2, 10, QChar('0')));
    }
    QCOMPARE(sets[3].mid(8), QString(120, '0')); // the fourth page carries no entries
  }

  void invalidEntryWrittenBackWithOldValue() {
    Scenario s = builtinScenario("ky");
    s.invalidParams = {"eraserArea"};
    s.params["eraserArea"] = 200;
    auto vc = freshSimulator(s);
    Param p;
    const int i = findParamEntry(p.params, "eraserArea");
    QVERIFY(!p.params[size_t(i)].valid);
    QCOMPARE(p.params[size_t(i)].value, 0); // not reported: the value stays that of a new entry
    p.params[size_t(i)].value = 12;
    QCOMPARE(p.writeBlock(p.params), 1);
    QCOMPARE(vc->paramBlock()[size_t(i)].valid, false);
    QCOMPARE(vc->paramBlock()[size_t(i)].value, 12);
  }

  void kymValuesAreSixteenBit() {
    auto vc = freshSimulator(builtinScenario("kym"));
    Param_KYM p;
    const size_t i = size_t(findParamEntry(p.params, "MouseRBCount"));
    p.params[i].value = 60000;
    QCOMPARE(p.writeBlock(p.params), 1);
    QCOMPARE(vc->paramBlock()[i].value, -5536); // 0xEA60 as the controller keeps it
    std::vector<ParamEntry> back;
    QVERIFY(p.readBlock(back) >= 0);
    QCOMPARE(back[i].value, -5536);
  }

  // A KYM controller that refuses the read says so in byte 2 of the last answer: the
  // result is that byte, and the pages give no block (nothing to edit or write back).
  void kymRefusedReadGivesNoBlock() {
    Scenario s = builtinScenario("kym");
    s.kymReadStatus = 0x80;
    freshSimulator(s);
    Param_KYM p;
    QVERIFY(p.params.empty());
    std::vector<ParamEntry> list;
    const DeviceStep step("reading the parameter block");
    QCOMPARE(p.readBlock(list), -128);
    QVERIFY(list.empty());
    QCOMPARE(QString::fromStdString(lastDeviceError()),
             QString("reading the parameter block: the controller refused the read (status -128)"));
  }

  void failedGetKeepsList() {
    auto vc = freshSimulator(scenarioFromJson(R"({"faults":[{"op":"GET","after":9,"count":1}]})"));
    Param p; // pages 0..5 read: gets 0..5
    std::vector<ParamEntry> list(3);
    QCOMPARE(p.readBlock(list), -1); // fails on page 3
    QCOMPARE(int(list.size()), 3);
    QVERIFY(!connection().connected);
    QCOMPARE(countExchanges(*vc, 'S', 0x5E), 10);
  }

  void notConnected() {
    auto vc = freshSimulator(builtinScenario("ky"));
    vc->unplug();
    Param p;
    QVERIFY(p.params.empty());
    QCOMPARE(p.writeBlock(p.params), -1);
    QVERIFY(vc->exchanges().empty());
  }

  // A facade's block goes only to an identified controller of its own variant: a KY-layout
  // block written to a KYM controller would leave most of its entries invalid (txCount and
  // rxCount 0), and the other way round. Refused writes and reads send no page.
  void blockOfTheOtherLayoutIsRefused_data() {
    QTest::addColumn<QString>("controller");
    QTest::addColumn<bool>("kymFacade");
    QTest::addColumn<bool>("identified");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("error");
    QTest::newRow("KY block, KYM controller")
        << "kym" << false << true << false
        << "the block has the KY layout, the controller is a KYM: nothing written";
    QTest::newRow("KYM block, KY controller")
        << "ky" << true << true << false
        << "the block has the KYM layout, the controller is a KY: nothing written";
    QTest::newRow("not identified")
        << "kym" << true << false << false
        << "the controller was not identified: no block is written to it";
    QTest::newRow("KYM block, KYM controller") << "kym" << true << true << true << "";
    QTest::newRow("KY block, KY controller") << "ky" << false << true << true << "";
  }
  void blockOfTheOtherLayoutIsRefused() {
    QFETCH(QString, controller);
    QFETCH(bool, kymFacade);
    QFETCH(bool, identified);
    QFETCH(bool, written);
    QFETCH(QString, error);
    auto vc = freshSimulator(builtinScenario(controller.toStdString()));
    std::unique_ptr<Collect> facade = makeFacade(kymFacade, false);
    if (identified)
      QCOMPARE(facade->readIdentity(), 1);
    Param& p = *currentParam();
    std::vector<ParamEntry> list = p.table();
    for (ParamEntry& e : list) {
      e.valid = true;
      e.value = e.min;
    }
    const auto before = vc->paramBlock();
    vc->clearExchanges();
    {
      // A step of its own: an earlier row's failure is not this write's.
      const ScopedStep step("writing the block");
      QCOMPARE(p.writeBlock(list), written ? 1 : -1);
      QCOMPARE(QString::fromStdString(step.errorOr(std::string())),
               error.isEmpty() ? error : "writing the block: " + error);
    }
    QCOMPARE(countExchanges(*vc, 'S', 0x0F), written ? p.pageCount() : 0);
    if (!written) {
      QVERIFY(std::equal(
          before.begin(), before.end(), vc->paramBlock().begin(),
          [](const auto& a, const auto& b) { return a.valid == b.valid && a.value == b.value; }));
      // Nor is a block of the other layout read from an identified controller.
      if (identified) {
        std::vector<ParamEntry> read;
        QCOMPARE(p.readBlock(read), -1);
        QCOMPARE(countExchanges(*vc, 'S', 0x5E), 0);
      }
    }
  }

  // ---- Every controller of the catalogue ----

  // The block reads page by page with the variant's layout; values and flags are
  // the controller's (KYM values sign-extended from 16 bits).
  void catalogueRead_data() { addCatalogueRows(); }
  void catalogueRead() {
    QFETCH(QString, device);
    Scenario s = catalogueScenario(device);
    const bool kym = s.variant == "KYM";
    s.params["threshold"] = 77;
    s.params["sencon3"] = 0xAB;
    s.params["MouseRBCount"] = 60000;
    s.params["edgeEnhanceLeft"] = -9;
    s.invalidParams = {"userP1"};
    auto vc = freshSimulator(s);
    auto facade = facadeFor(s);
    Param& p = *currentParam();
    QCOMPARE(int(p.params.size()), kym ? 44 : 61);
    const auto& block = vc->paramBlock();
    QCOMPARE(block.size(), p.params.size());
    for (size_t i = 0; i < block.size(); ++i) {
      QCOMPARE(p.params[i].valid, block[i].valid);
      QCOMPARE(p.params[i].value, block[i].valid ? asKept(kym, block[i].value) : 0);
    }
    QCOMPARE(p.params[size_t(findParamEntry(p.params, "MouseRBCount"))].value, kym ? -5536 : 60000);
    vc->clearExchanges();
    std::vector<ParamEntry> again;
    QVERIFY(p.readBlock(again) >= 0);
    QCOMPARE(countExchanges(*vc, 'S', 0x5E), kym ? 4 : 6);
    QCOMPARE(countExchanges(*vc, 'G', 0x5E), kym ? 4 : 6);
  }

  // Each entry takes its lowest and highest value (a KYM 60000 is kept as 0xEA60
  // and reads back negative); a value outside the range is refused and never
  // reaches the controller.
  void catalogueEditRanges_data() { addCatalogueRows(); }
  void catalogueEditRanges() {
    QFETCH(QString, device);
    const Scenario s = catalogueScenario(device);
    const bool kym = s.variant == "KYM";
    auto vc = freshSimulator(s);
    auto facade = facadeFor(s);
    Param& p = *currentParam();
    QCOMPARE(int(p.params.size()), p.blockSize());
    for (int i = 0; i < p.blockSize(); ++i) {
      const ParamEntry e = p.params[size_t(i)];
      for (const int64_t v : {int64_t(e.min), int64_t(e.max)}) {
        const ParamEdit edit = checkParamText(e, textOf(e, v));
        QCOMPARE(int(edit.check), int(ParamEditCheck::Ok));
        const ParamApplyResult r = applyParamValue(p, i, edit.value);
        QVERIFY(r.written);
        QCOMPARE(vc->paramBlock()[size_t(i)].value, asKept(kym, v));
      }
      const int32_t held = vc->paramBlock()[size_t(i)].value;
      for (const int64_t v : {int64_t(e.min) - 1, int64_t(e.max) + 1}) {
        QCOMPARE(int(checkParamText(e, textOf(e, v)).check), int(ParamEditCheck::OutOfRange));
        QCOMPARE(vc->paramBlock()[size_t(i)].value, held);
      }
    }
    // Read back: every entry holds its highest value as the controller keeps it.
    std::vector<ParamEntry> back;
    QVERIFY(p.readBlock(back) >= 0);
    for (size_t i = 0; i < back.size(); ++i)
      QCOMPARE(back[i].value, asKept(kym, back[i].max));
  }

  void valueText_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("decimal") << 1 << -5 << "-5";
    QTest::newRow("hex") << 2 << 255 << "ff";
    QTest::newRow("hex negative") << 2 << -1 << "ffffffff";
    QTest::newRow("char") << 3 << 83 << "S";
  }
  void valueText() {
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(QString, text);
    ParamEntry e;
    e.type = type;
    e.value = value;
    QCOMPARE(QString::fromStdString(paramValueText(e)), text);
  }
};

QTEST_GUILESS_MAIN(TestParamBlock)
#include "tst_param_block.moc"
