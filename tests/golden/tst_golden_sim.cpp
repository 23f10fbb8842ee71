// The virtual controller against the golden fixtures: its own tables and the exact
// bytes it answers, talked to directly (no host parsing code).
#include "golden/golden.h"

#include "core/link/device_clock.h"
#include "sim/sim_param_table.h"
#include "sim/virtual_controller.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

namespace {

// Puts the shared device clock into virtual mode and back to its start before the controller is
// built, so a second controller in the same test begins at the same time as the first. The JSON
// object is turned back into text because parseScenario reads text. A scenario that does not parse
// ends the whole run through qFatal, since QVERIFY cannot be used in a function that returns a
// value.
std::unique_ptr<VirtualController> controllerFor(const QJsonObject& scenario) {
  deviceClock().setVirtual(true);
  deviceClock().resetVirtualTime();
  Scenario s;
  std::string error;
  if (!parseScenario(QJsonDocument(scenario).toJson(), &s, &error))
    qFatal("golden scenario: %s", error.c_str());
  return std::make_unique<VirtualController>(s);
}

// Sends a request as a feature set, then gets the answer (byte 0 selects the report).
std::array<uint8_t, 64> query(VirtualController& vc, const QJsonValue& request) {
  std::array<uint8_t, 64> req = goldenReport(request);
  std::array<uint8_t, 64> ans{};
  ans[0] = req[0];
  // The order of the two calls matters: the request must be accepted first, and || skips the
  // answer if it was not. A refusal of either aborts the run, so callers can compare the answer
  // without a check of their own.
  if (!vc.setFeature(vc.generation(), req.data()) || !vc.getFeature(vc.generation(), ans.data()))
    qFatal("the virtual controller refused a golden request");
  return ans;
}

// Unlike query(), this reports a refusal to the caller, so a QVERIFY around it fails one test row
// and the run goes on. It fetches no feature answer.
bool send(VirtualController& vc, const QJsonValue& request) {
  const std::array<uint8_t, 64> req = goldenReport(request);
  return vc.setFeature(vc.generation(), req.data());
}

// Every input packet the controller has queued.
std::vector<std::array<uint8_t, 64>> drainPackets(VirtualController& vc) {
  std::vector<std::array<uint8_t, 64>> out;
  std::array<uint8_t, 64> p{};
  // The buffer p is reused for each read, and push_back keeps a copy. The loop ends at the first
  // read that returns false.
  while (vc.readInput(vc.generation(), p.data(), 0))
    out.push_back(p);
  return out;
}

// Words other than the two named give 'D', and so does the empty string that a missing JSON cell
// turns into.
char typeLetter(const QString& word) {
  return word == "hexadecimal" ? 'H' : word == "character" ? 'C' : 'D';
}

} // namespace

// Compares the simulator with JSON fixtures. The data slots mostly name a fixture file per row,
// and the test slots build a controller from the scenario in that file, send its request and
// compare the bytes that come back. paramTables is the exception: it reads the parameter table
// directly and needs no controller.
class TestGoldenSim : public QObject {
  Q_OBJECT

private slots:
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
    const std::vector<SimParamDef>& table = simParamTable(kym);
    // QCOMPARE leaves the test on a mismatch, so the loop below cannot index past the end of the
    // table.
    QCOMPARE(int(table.size()), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
      const QJsonArray row = rows[i].toArray();
      const SimParamDef& e = table[size_t(i)];
      // The first column of a row is its own index, which ties the fixture's order to the table's
      // order.
      QCOMPARE(row[0].toInt(), i);
      QCOMPARE(QString::fromStdString(e.name), row[1].toString());
      QCOMPARE(e.type, typeLetter(row[2].toString()));
      // JSON numbers are doubles, so the limits are converted before they are compared.
      QCOMPARE(double(e.min), row[3].toDouble());
      QCOMPARE(double(e.max), row[4].toDouble());
    }
  }

  void answers_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("device information, KY") << "device_info_ky.json";
    QTest::newRow("device information, KYM") << "device_info_kym.json";
    QTest::newRow("identity, KY application") << "identity_ky_app.json";
    QTest::newRow("identity, KYM loader") << "identity_kym_loader.json";
    QTest::newRow("point list") << "point_list.json";
  }
  void answers() {
    QFETCH(QString, file);
    const QJsonObject g = goldenFile(file);
    auto vc = controllerFor(g.value("scenario").toObject());
    // Both sides are compared as hex text, so a mismatch prints the bytes.
    QCOMPARE(hexOf(query(*vc, g.value("request"))), hexOf(goldenReport(g.value("answer"))));
  }

  void paramPages_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("KY") << "ky_param_pages.json";
    QTest::newRow("KYM") << "kym_param_pages.json";
  }
  void paramPages() {
    QFETCH(QString, file);
    const QJsonObject g = goldenFile(file);
    const QJsonObject scenario = g.value("scenario").toObject();
    // The scenario's values read as the golden page answers.
    auto vc = controllerFor(scenario);
    QCOMPARE(hexOf(query(*vc, g.value("readRequest"))), hexOf(goldenReport(g.value("readAnswer"))));
    // The first and the last page have requests of their own in the fixture, and both are checked.
    QCOMPARE(hexOf(query(*vc, g.value("lastReadRequest"))),
             hexOf(goldenReport(g.value("lastReadAnswer"))));

    // A controller of the same variant with other values takes the golden write
    // requests and then answers with the same pages.
    auto fresh = controllerFor(QJsonObject{{"variant", scenario.value("variant")}});
    QVERIFY(send(*fresh, g.value("writeRequest")));
    // Both writes go in before either page is read back, so the second write must leave the first
    // page intact.
    QVERIFY(send(*fresh, g.value("lastWriteRequest")));
    QCOMPARE(hexOf(query(*fresh, g.value("readRequest"))),
             hexOf(goldenReport(g.value("readAnswer"))));
    QCOMPARE(hexOf(query(*fresh, g.value("lastReadRequest"))),
             hexOf(goldenReport(g.value("lastReadAnswer"))));
  }

  void kymPackets_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("packets");
    QTest::newRow("'S' frame") << "frameRequest"
                               << "framePackets";
    QTest::newRow("frame set") << "frameSetRequest"
                               << "frameSetPackets";
  }
  void kymPackets() {
    QFETCH(QString, request);
    QFETCH(QString, packets);
    const QJsonObject g = goldenFile("kym_packets.json");
    auto vc = controllerFor(g.value("scenario").toObject());
    // The answer to this request comes as input packets, so it is sent with send() and collected
    // with drainPackets().
    QVERIFY(send(*vc, g.value(request)));
    const auto sent = drainPackets(*vc);
    const QJsonArray expected = g.value(packets).toArray();
    QCOMPARE(int(sent.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
      QCOMPARE(hexOf(sent[size_t(i)]), hexOf(goldenReport(expected[i])));
  }

  void kymPacketNumbers() {
    const QJsonObject g = goldenFile("kym_packet_numbers.json");
    auto vc = controllerFor(g.value("scenario").toObject());
    QVERIFY(send(*vc, g.value("frameRequest")));
    const auto sent = drainPackets(*vc);
    QCOMPARE(int(sent.size()), g.value("packetCount").toInt());
    const QJsonObject headers = g.value("headers").toObject();
    // The keys are packet indexes written as text: key "3" checks the first four bytes of sent[3].
    // The keys come in string order, with "10" before "2", which does not matter because each
    // header is checked by itself.
    for (auto it = headers.begin(); it != headers.end(); ++it)
      QCOMPARE(hexOf(sent[size_t(it.key().toInt())].data(), 4),
               QString::fromLatin1(goldenBytes(QJsonArray{it.value()}).toHex(' ')));
    // back() needs at least one packet, so packetCount in the fixture has to be above zero.
    QCOMPARE(hexOf(sent.back()), hexOf(goldenReport(g.value("lastPacket"))));
  }
};

QTEST_GUILESS_MAIN(TestGoldenSim)
#include "tst_golden_sim.moc"
