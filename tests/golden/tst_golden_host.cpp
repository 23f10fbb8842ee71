// The host against the golden fixtures: tables, answers parsed into fields, requests built.
#include "golden/golden.h"
#include "support/device_rig.h"
#include "support/wire_trace_reader.h"

#include "core/params/param_block.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// The fixture's "scenario" object goes back to JSON text because parseScenario takes text; a
// fixture without one yields an empty object. A parse error ends the whole run through qFatal,
// since QVERIFY and QCOMPARE leave with a bare return and so cannot be used in a function that
// returns a value.
Scenario goldenScenario(const QJsonObject& fixture) {
  Scenario s;
  std::string error;
  if (!parseScenario(QJsonDocument(fixture.value("scenario").toObject()).toJson(), &s, &error))
    qFatal("golden scenario: %s", error.c_str());
  return s;
}

// Matches the fixture's type word exactly, case included. Any other word stops the run, so a
// typing slip in a fixture cannot pass as one of the three types; qFatal does not return, which is
// why no value follows it.
int typeCode(const QString& word) {
  if (word == "decimal")
    return ParamDecimal;
  if (word == "hexadecimal")
    return ParamHex;
  if (word == "character")
    return ParamChar;
  qFatal("unknown type word %s", qPrintable(word));
}

// The controller answers `command` with these reports, one per request.
void answerWith(VirtualController& vc, uint8_t command, const std::array<uint8_t, 64>& answer) {
  // The report is captured by value: callers pass a temporary from goldenReport, and the handler
  // runs later, when the host sends its request.
  vc.onSet(command, [answer](VirtualController& c, const Report&) { c.queueAnswers({answer}); });
}

// The SET reports of a trace whose command byte is cmd, as hex text.
QStringList setsOf(const QString& trace, uint8_t cmd) {
  QStringList out;
  // Space-separated lower-case hex is also what hexOf produces, so these strings can be compared
  // directly with golden requests.
  for (const WireEvent& e : wireReports(readWireTrace(trace), "SET", cmd))
    out << QString::fromLatin1(e.report.toHex(' '));
  return out;
}

} // namespace

// Each test loads a fixture, starts a simulator from its scenario, and installs handlers that
// answer with the golden bytes. It then calls the host's own read or write code and compares the
// result with the fixture's fields. Handlers have to be in place before the host call that
// triggers them. The parameter table and packet number tests need no handler: one compares static
// tables, the other hands a packet straight to the parser.
class TestGoldenHost : public QObject {
  Q_OBJECT

private slots:
  void init() { deviceClock().setVirtual(true); }
  // Runs after every data row, also when a failed check has returned early, so a trace left open
  // by paramPages does not carry over into the next test.
  void cleanup() { wiretrace::close(); }

  void paramTables_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("kym");
    QTest::newRow("KY") << "ky_param_table.json" << false;
    QTest::newRow("KYM") << "kym_param_table.json" << true;
  }
  void paramTables() {
    QFETCH(QString, file);
    QFETCH(bool, kym);
    const QJsonArray rows = goldenFile(file).value("rows").toArray();
    const std::vector<ParamEntry>& table = kym ? kymParamTable() : kyParamTable();
    // The sizes are compared first, so a mismatch ends the test before the loop can index past the
    // end of the table.
    QCOMPARE(int(table.size()), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
      const QJsonArray row = rows[i].toArray();
      const ParamEntry& e = table[size_t(i)];
      // The first column of a row is its own index, which catches a row left out or swapped in the
      // fixture.
      QCOMPARE(row[0].toInt(), i);
      QCOMPARE(QString::fromStdString(e.name), row[1].toString());
      QCOMPARE(e.type, typeCode(row[2].toString()));
      QCOMPARE(double(e.min), row[3].toDouble());
      QCOMPARE(double(e.max), row[4].toDouble());
    }
    // A new block from the table: nothing reported, nothing changed.
    for (const ParamEntry& e : table)
      QVERIFY(!e.valid && e.value == 0 && !e.changed);
  }

  void deviceInfo_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("KY with second microcontroller") << "device_info_ky.json";
    QTest::newRow("KYM") << "device_info_kym.json";
  }
  void deviceInfo() {
    QFETCH(QString, file);
    const QJsonObject g = goldenFile(file);
    const Scenario s = goldenScenario(g);
    auto vc = freshSimulator(s);
    std::unique_ptr<Collect> facade = makeFacade(s.variant == "KYM");
    answerWith(*vc, 0x50, goldenReport(g.value("answer")));
    QCOMPARE(facade->readDeviceInfo(), 1);
    const QJsonObject f = g.value("fields").toObject();
    // The leading :: is needed because the test slot of the same name hides the global function
    // inside this class. The same holds for pointList further down.
    const DeviceInfo& d = *::deviceInfo();
    QCOMPARE(int(d.fps), f.value("fps").toInt());
    QCOMPARE(int(d.tx), f.value("tx").toInt());
    QCOMPARE(int(d.rx), f.value("rx").toInt());
    QCOMPARE(int(d.points), f.value("points").toInt());
    QCOMPARE(int(d.userFwMajor), f.value("userFwMajor").toInt());
    QCOMPARE(int(d.userFwMinor), f.value("userFwMinor").toInt());
    QCOMPARE(int(d.coreFwMajor), f.value("coreFwMajor").toInt());
    QCOMPARE(int(d.coreFwMinor), f.value("coreFwMinor").toInt());
    QCOMPARE(int(d.dataReady), f.value("dataReady").toInt());
    QCOMPARE(int(d.touchEnabled), f.value("touchEnabled").toInt());
    QCOMPARE(int(d.threshold), f.value("threshold").toInt());
    QCOMPARE(int(d.modeFlags), f.value("modeFlags").toInt());
    QCOMPARE(d.timerCount, f.value("timerCount").toInt());
    const DeviceIdentity& u = *deviceIdentity();
    // A fixture that leaves out mcu2Present expects false, and the name and version fields below
    // are then not compared.
    QCOMPARE(u.mcu2Present, f.value("mcu2Present").toBool(false));
    if (u.mcu2Present) {
      QCOMPARE(int(u.mcu2VerMajor), f.value("mcu2VerMajor").toInt());
      QCOMPARE(int(u.mcu2VerMinor), f.value("mcu2VerMinor").toInt());
      QCOMPARE(QString::fromStdString(u.mcu2Name), f.value("mcu2Name").toString());
      QCOMPARE(QString::fromStdString(u.mcu2Line), f.value("mcu2Line").toString());
    }
  }

  void identity_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("KY application") << "identity_ky_app.json";
    QTest::newRow("KYM loader") << "identity_kym_loader.json";
  }
  void identity() {
    QFETCH(QString, file);
    const QJsonObject g = goldenFile(file);
    auto vc = freshSimulator(goldenScenario(g));
    FacadeWithCompanions<Collect> facade;
    answerWith(*vc, 0x5D, goldenReport(g.value("answer")));
    const QJsonObject f = g.value("fields").toObject();
    // The expected return value comes from the fixture, so an application and a loader may each
    // have their own.
    QCOMPARE(facade.readIdentity(), f.value("result").toInt());
    const DeviceIdentity& u = *deviceIdentity();
    QCOMPARE(QString::fromStdString(u.productLine), f.value("productLine").toString());
    QCOMPARE(QString::fromStdString(u.loaderName), f.value("loaderName").toString());
    QCOMPARE(QString::fromStdString(u.userFirmwareName), f.value("userFirmwareName").toString());
    QCOMPARE(QString::fromStdString(u.coreFirmwareName), f.value("coreFirmwareName").toString());
    QCOMPARE(u.controllerStage, f.value("controllerStage").toInt());
    QCOMPARE(u.coreRequired, f.value("coreRequired").toBool());
    // Compared only when the fixture gives it; otherwise the missing key would read as 0 and be
    // taken for an expected size.
    if (f.contains("blockSize"))
      QCOMPARE(u.blockSize, f.value("blockSize").toInt());
    QCOMPARE(coordinateRange()->maxCoordinate, f.value("maxCoordinate").toInt());
  }

  void paramPages_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("KY") << "ky_param_pages.json";
    QTest::newRow("KYM") << "kym_param_pages.json";
  }
  // Reading the golden page answers gives the documented values; writing them
  // builds the golden requests.
  void paramPages() {
    QFETCH(QString, file);
    const QJsonObject g = goldenFile(file);
    const Scenario s = goldenScenario(g);
    const bool kym = s.variant == "KYM";
    auto vc = freshSimulator(s);
    const int page = g.value("page").toInt();
    const int lastPage = g.value("lastPage").toInt();
    const auto answer = goldenReport(g.value("readAnswer"));
    const auto lastAnswer = goldenReport(g.value("lastReadAnswer"));
    const uint8_t rid = kym ? 0x53 : 3;
    // Byte 2 of the request selects the page. Only the two golden pages carry data; any other page
    // gets its header bytes echoed with zeros after them. The golden page is tested first, so it
    // would win if both numbers were equal.
    vc->onSet(0x5E, [=](VirtualController& c, const Report& req) {
      Report r{rid, 0x5E, req[2]}; // other pages: nothing reported
      if (req[2] == page)
        r = answer;
      else if (req[2] == lastPage)
        r = lastAnswer;
      c.queueAnswers({r});
    });
    // No read call stands between this construction and the field checks, so the page requests go
    // out while the object is being built. The 0x5E handler must therefore be installed before
    // this point.
    std::unique_ptr<Param> p =
        kym ? std::unique_ptr<Param>(new Param_KYM) : std::make_unique<Param>();
    QCOMPARE(int(p->params.size()), p->blockSize());
    // A null in the fixture means the controller did not report the entry: it must then be invalid
    // with value 0. Any other value must be valid and equal. A failed check returns from the
    // lambda only, so the steps after it still run.
    auto checkFields = [&](const QJsonObject& fields) {
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        const int i = findParamEntry(p->params, it.key().toStdString());
        QVERIFY2(i >= 0, qPrintable(it.key()));
        const ParamEntry& e = p->params[size_t(i)];
        QCOMPARE(e.valid, !it.value().isNull());
        QCOMPARE(e.value, it.value().isNull() ? 0 : it.value().toInt());
      }
    };
    checkFields(g.value("fields").toObject());
    checkFields(g.value("lastFields").toObject());

    // Write: the documented values (unreported entries with their own values).
    std::vector<ParamEntry> list = p->table();
    // With valid true, nulls are skipped and the entry stays as the table gave it; the later call
    // with false fills such entries. For example, a name that is null in "fields" and 7 in
    // "unreportedValues" ends with value 7 and valid false. Names must exist in the table, because
    // the index found is used unchecked.
    auto put = [&list](const QJsonObject& values, bool valid) {
      for (auto it = values.begin(); it != values.end(); ++it) {
        if (valid && it.value().isNull())
          continue;
        ParamEntry& e = list[size_t(findParamEntry(list, it.key().toStdString()))];
        e.valid = valid;
        e.value = it.value().toInt();
      }
    };
    put(g.value("fields").toObject(), true);
    put(g.value("lastFields").toObject(), true);
    put(g.value("unreportedValues").toObject(), false);
    QTemporaryDir dir;
    const QString trace = dir.filePath("write.trace");
    QVERIFY(wiretrace::open(trace.toStdString()));
    QCOMPARE(p->writeBlock(list), 1);
    // Closed before the trace file is read back, so that the reader finds all the write requests
    // in it.
    wiretrace::close();
    const QStringList writes = setsOf(trace, 0x0F);
    // One 0x0F request per page is expected, in page order, which is what lets the page number
    // serve as index into the list.
    QCOMPARE(writes.size(), p->pageCount());
    QCOMPARE(writes[page], hexOf(goldenReport(g.value("writeRequest"))));
    QCOMPARE(writes[lastPage], hexOf(goldenReport(g.value("lastWriteRequest"))));
    // Page numbers count from 0: with 5 pages the last one is 4.
    QCOMPARE(lastPage, p->pageCount() - 1);
  }

  void pointList() {
    const QJsonObject g = goldenFile("point_list.json");
    auto vc = freshSimulator(goldenScenario(g));
    FacadeWithCompanions<Collect> facade;
    answerWith(*vc, 0x51, goldenReport(g.value("answer")));
    QCOMPARE(facade.readPointList(), 1);
    const QJsonObject f = g.value("fields").toObject();
    const PointList& list = *::pointList();
    QCOMPARE(int(list.count), f.value("count").toInt());
    const QJsonArray points = f.value("points").toArray();
    for (int i = 0; i < points.size(); ++i) {
      QCOMPARE(int(list.points[size_t(i)].x), points[i].toArray()[0].toInt());
      QCOMPARE(int(list.points[size_t(i)].y), points[i].toArray()[1].toInt());
    }
  }

  // A frame and a frame set read from the golden packets give the documented samples
  // and DAC block.
  void kymPackets() {
    const QJsonObject g = goldenFile("kym_packets.json");
    auto vc = freshSimulator(goldenScenario(g));
    FacadeWithCompanions<Collect_KYM> facade;
    // No golden handler is set for this request, so the simulator answers it from the scenario.
    QCOMPARE(facade.readDeviceInfo(), 1);
    auto stream = [](const QJsonArray& packets) {
      std::vector<std::array<uint8_t, 64>> out;
      for (const QJsonValue& p : packets)
        out.push_back(goldenReport(p));
      return out;
    };
    const auto frame = stream(g.value("framePackets").toArray());
    const auto frameSet = stream(g.value("frameSetPackets").toArray());
    // A single request releases the whole packet sequence, queued as input in fixture order.
    vc->onSet('S', [frame](VirtualController& c, const Report&) {
      for (const auto& p : frame)
        c.queueInput(p);
    });
    vc->onSet(0x61, [frameSet](VirtualController& c, const Report&) {
      for (const auto& p : frameSet)
        c.queueInput(p);
    });
    QCOMPARE(facade.readFrame('S'), 1);
    const QJsonArray rows = g.value("frame").toArray();
    // The fixture sets the bounds, so only the samples it lists are compared. Going through
    // uint8_t keeps a byte such as 0x8c at 140, where a signed 8-bit sample would give -116.
    for (int t = 0; t < rows.size(); ++t)
      for (int r = 0; r < rows[t].toArray().size(); ++r)
        QCOMPARE(int(uint8_t(facade.sample(t, r))), rows[t].toArray()[r].toInt());

    DacTable table{};
    QCOMPARE(facade.readFrameSet(table.data(), nullptr), 1);
    const QJsonObject h = g.value("dacHeader").toObject();
    const DacBlock& b = table[0];
    QCOMPARE(int(b.type), h.value("type").toInt());
    QCOMPARE(int(b.rows), h.value("rows").toInt());
    QCOMPARE(int(b.cols), h.value("cols").toInt());
    QCOMPARE(int(b.startPin), h.value("startPin").toInt());
    QCOMPARE(int(b.endPin), h.value("endPin").toInt());
    QCOMPARE(int(b.rowStart), h.value("rowStart").toInt());
    QCOMPARE(int(b.rowEnd), h.value("rowEnd").toInt());
    const QJsonArray data = g.value("dacData").toArray();
    for (int i = 0; i < data.size(); ++i)
      QCOMPARE(int(b.data[size_t(i)]), data[i].toInt());
    // The table started zeroed, and the frame set must have filled exactly one block.
    QCOMPARE(dacBlockCount(table.data()), 1);
  }

  // The packet number is big-endian: packet 273 (0x0111) lands at 273 x 60.
  void kymPacketNumbers() {
    const QJsonObject g = goldenFile("kym_packet_numbers.json");
    freshSimulator(goldenScenario(g));
    FacadeWithCompanions<Collect_KYM> facade;
    // Zeroing first gives the neighbour checks below their meaning: a nonzero byte there can only
    // have come from the parser.
    facade.frameData.fill(0);
    const auto last = goldenReport(g.value("lastPacket"));
    uint8_t status = 0;
    QCOMPARE(Collect::parseKymPacket(facade, last.data(), &status), 0);
    QCOMPARE(int(status), 0x81);
    // 0x0111 is 1 x 256 + 17 = 273, and 273 x 60 = 16380. The four data bytes then occupy 16380 to
    // 16383, while 16379 and 16384 must stay 0. Read with its bytes swapped, the number would be
    // 0x1101 = 4353 and the data would belong at 261180.
    const int at = g.value("lastPacketOffset").toInt();
    for (int i = 0; i < 4; ++i)
      QCOMPARE(int(facade.frameData[size_t(at + i)]), 0x8c);
    QCOMPARE(int(facade.frameData[size_t(at - 1)]), 0);
    QCOMPARE(int(facade.frameData[size_t(at + 4)]), 0);
  }
};

// Creates a core application without a GUI, so these tests run without a display.
QTEST_GUILESS_MAIN(TestGoldenHost)
#include "tst_golden_host.moc"
