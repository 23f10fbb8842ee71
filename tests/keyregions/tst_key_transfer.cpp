// Key-region transfers on the virtual controller: the wire as the trace shows it, the stored
// table, the read's bounds against foreign input reports and missing packets.
#include "core/keyregions/key_transfer.h"
#include "core/session/device_session.h"
#include "support/device_rig.h"

#include <QtTest>

namespace {

// The fields run X1, Y1, X2, Y2, modifiers, key code. Only X1 differs, from 0x01a0 up to 0x01a6,
// so a lost, repeated or reordered region makes a comparison fail. Seven regions are enough to
// need a second data packet.
std::vector<KeyRegion> sevenRegions() {
  std::vector<KeyRegion> out;
  for (int i = 0; i < 7; ++i)
    out.push_back(KeyRegion{static_cast<uint16_t>(0x01a0 + i), 0x0020, 0x0400, 0x0100, 1, 6});
  return out;
}

QStringList golden(const char* name) {
  return readFileLines(QStringLiteral(KY_TEST_DATA "/keyregions/") + QLatin1String(name));
}

} // namespace

// The transfer tests open a scenario, run an operation through the session and compare the outcome
// from several sides: the operation's result, the reports in the trace, and the bytes the virtual
// controller holds. The scenario tests at the end need no controller, only the parser.
class TestKeyTransfer : public QObject {
  Q_OBJECT

  SessionRig rig_;
  std::shared_ptr<VirtualController> vc_;
  // Borrowed from rig_, which owns the session: set by open() and nulled in cleanup() before the
  // rig closes.
  DeviceSession* session_ = nullptr;

  // A controller with this scenario, opened as kyctl opens it, with a trace.
  void open(const char* scenario) {
    QVERIFY(rig_.open(scenario));
    vc_ = rig_.vc;
    session_ = rig_.session.get();
  }
  QString tracePath() const { return rig_.tracePath(); }
  // The data of the trace's lines of one kind ("OUT", "IN").
  QStringList traced(const char* kind) const {
    // Reads the trace file anew on each call, so the list grows with the transfers of a test, and
    // a check of one transfer has to come before the next one runs.
    return wireHex(wireReports(readWireTrace(tracePath()), QLatin1String(kind)));
  }
  KeyRegionTable stored() const {
    std::lock_guard<std::recursive_mutex> l(vc_->lock());
    KeyRegionTable t;
    const std::vector<uint8_t>& b = vc_->blobs["keyRegions.records"];
    // A record takes 10 bytes: seven regions are 70 bytes, read at offsets 0 to 60. Adding to i,
    // rather than subtracting from the unsigned size, keeps the bound from wrapping when the blob
    // is empty. A tail shorter than a record is ignored.
    for (size_t i = 0; i + 10 <= b.size(); i += 10)
      t.regions.push_back(KeyRegion::fromBytes(&b[i]));
    // An empty blob counts as plate 0, since there is no first byte to read.
    t.plate = vc_->blobs["keyRegions.plate"].empty() ? 0 : vc_->blobs["keyRegions.plate"][0];
    return t;
  }
  OperationResult read() {
    KeyRegionReadOperation op;
    return runOperation(op, *session_);
  }

private slots:
  // Qt Test calls this after every test function and every data row, so no row inherits the
  // controller or session of the one before.
  void cleanup() {
    session_ = nullptr;
    vc_.reset();
    rig_.close();
  }

  // Seven regions: packets 1 and 2 and the final one, byte for byte; read back equal.
  void writeAndReadBack_data() {
    QTest::addColumn<int>("regions");
    QTest::addColumn<int>("plate");
    QTest::addColumn<QString>("golden");
    QTest::newRow("seven regions, plate A") << 7 << int('A') << "write_7_regions.out";
    QTest::newRow("no regions, plate R") << 0 << int('R') << "write_empty.out";
  }
  void writeAndReadBack() {
    QFETCH(int, regions);
    QFETCH(int, plate);
    QFETCH(QString, golden);
    // The preloaded region and plate 7 differ from both rows' tables. In the row without regions,
    // this shows that the write replaces the old table with an empty one.
    open(R"({"keyRegions": {"regions": [[1, 2, 3, 4, 1, 4]], "plate": 7}})");
    KeyRegionTable table;
    if (regions == 7)
      table.regions = sevenRegions();
    table.plate = static_cast<uint8_t>(plate);
    KeyRegionWriteOperation write(table);
    const OperationResult w = runOperation(write, *session_);
    QVERIFY2(w.ok, w.message.c_str());
    // The fetched column hides the helper of the same name, hence the "::". The comparison comes
    // before read(), whose request would add another OUT line.
    QCOMPARE(traced("OUT"), ::golden(golden.toLatin1().constData()));
    QVERIFY(stored() == table);

    const OperationResult r = read();
    QVERIFY2(r.ok, r.message.c_str());
    // The cast gives null for a result without data or with data of another type, so it is checked
    // before use. The pointer belongs to r and is valid only as long as r is.
    const auto* data = dynamic_cast<const KeyRegionReadData*>(r.data.get());
    QVERIFY(data);
    QVERIFY(data->table == table);
    QCOMPARE(traced("OUT").last(), ::golden("read_request.out").first());
    // Seven regions come back as two data packets and the final one, an empty table as the final
    // one alone. The write before it adds no IN line.
    QCOMPARE(traced("IN").size(), regions == 7 ? 3 : 1);
  }

  // The table the scenario preloads, and touch reports of the same interface in between.
  void readIgnoresForeignReports() {
    open(R"({"keyRegions": {"plate": "L", "foreignReports": 3,
             "regions": [[16, 32, 256, 512, 3, 6], [1, 2, 3, 4, 0, 69]]}})");
    const OperationResult r = read();
    QVERIFY2(r.ok, r.message.c_str());
    const auto* data = dynamic_cast<const KeyRegionReadData*>(r.data.get());
    QCOMPARE(data->table.plate, uint8_t('L'));
    QCOMPARE(data->table.regions.size(), size_t(2));
    QCOMPARE(data->table.regions[0], (KeyRegion{16, 32, 256, 512, 3, 6}));
    QCOMPARE(int(data->table.regions[1].keyCode), 69);
    QCOMPARE(traced("IN").size(), 3 + 3 + 2); // three foreign before each of two packets
  }

  void readFailures_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("maxReports");
    // Eight regions fill two data packets, so either one can be dropped while the other still
    // arrives.
    const char* eight = R"([1,2,3,4,0,4],[1,2,3,4,0,5],[1,2,3,4,0,6],[1,2,3,4,0,7],
                           [1,2,3,4,0,8],[1,2,3,4,0,9],[1,2,3,4,0,10],[1,2,3,4,0,11])";
    QTest::newRow("data packet dropped")
        << QStringLiteral(R"({"keyRegions": {"dropPacket": 2, "regions": [%1]}})").arg(eight)
        << int(KeyTransferMissingPacket) << "data packet 2 of 2 missing" << 10;
    QTest::newRow("first packet dropped")
        << QStringLiteral(R"({"keyRegions": {"dropPacket": 1, "regions": [%1]}})").arg(eight)
        << int(KeyTransferMissingPacket) << "data packet 1 of 2 missing" << 10;
    // Here it is the final packet that never comes, so the read is expected to end by timeout and
    // with another code than for a missing data packet.
    QTest::newRow("final packet dropped: the wait ends")
        << QStringLiteral(R"({"keyRegions": {"dropPacket": 99, "regions": [%1]}})").arg(eight)
        << int(KeyTransferReadFailed) << "timed out" << 10;
    QTest::newRow("endless touch reports")
        << QStringLiteral(R"({"keyRegions": {"foreignStream": true}})") << int(KeyTransferNoAnswer)
        << "no answer among 256 input reports" << kKeyReadMaxReports;
  }
  void readFailures() {
    QFETCH(QString, scenario);
    QFETCH(QString, message);
    QFETCH(int, maxReports);
    open(scenario.toUtf8().constData());
    const OperationResult r = read();
    QVERIFY(!r.ok);
    // QTEST compares with the row's "code" column directly, which is why that column is not
    // fetched above.
    QTEST(r.code, "code");
    QVERIFY2(QString::fromStdString(r.message).contains(message), r.message.c_str());
    QVERIFY(r.data == nullptr); // nothing stale handed out as the controller's
    QVERIFY(traced("IN").size() <= maxReports);
  }

  void writeFailures() {
    open(R"({"keyRegions": {"regions": [[1, 2, 3, 4, 0, 4]], "plate": "A"}})");
    // More than 40 regions: refused, nothing sent.
    KeyRegionTable tooMany;
    // One region over the limit of 40. The empty OUT list below proves the refusal only because no
    // transfer has run since open().
    tooMany.regions.assign(41, KeyRegion{1, 2, 3, 4, 0, 4});
    KeyRegionWriteOperation big(tooMany);
    OperationResult r = runOperation(big, *session_);
    QCOMPARE(r.code, int(KeyTransferBadCount));
    QVERIFY(traced("OUT").isEmpty());
    // The controller gone: the write fails and the stored table stays.
    const KeyRegionTable before = stored();
    // stored() looks into the virtual controller itself and not through the session, so it still
    // works while the controller is unplugged.
    vc_->unplug();
    KeyRegionTable table;
    table.regions = sevenRegions();
    KeyRegionWriteOperation write(table);
    r = runOperation(write, *session_);
    QVERIFY(!r.ok);
    QCOMPARE(r.code, int(KeyTransferWriteFailed));
    QVERIFY(stored() == before);
    // A connection that a failure closed is opened again by the next transfer.
    vc_->replug();
    KeyRegionWriteOperation again(table);
    r = runOperation(again, *session_);
    QVERIFY2(r.ok, r.message.c_str());
    QVERIFY(stored() == table);
  }

  void scenarioKeysChecked_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("names");
    // Forty repeats, each with its comma, and one last region make 41, one more than a table
    // holds.
    QTest::newRow("41 regions") << QStringLiteral(
                                       R"({"keyRegions": {"regions": [%1[1,2,3,4,0,4]]}})")
                                       .arg(QString("[1,2,3,4,0,4],").repeated(40))
                                << "keyRegions.regions";
    // Coordinates are 16 bits wide, so 65535 is the highest that fits.
    QTest::newRow("coordinate 70000") << R"({"keyRegions": {"regions": [[70000,2,3,4,0,4]]}})"
                                      << "keyRegions.regions";
    QTest::newRow("dropPacket 8") << R"({"keyRegions": {"dropPacket": 8}})"
                                  << "keyRegions.dropPacket";
    QTest::newRow("plate AB") << R"({"keyRegions": {"plate": "AB"}})"
                              << "keyRegions.plate";
    QTest::newRow("stream yes") << R"({"keyRegions": {"foreignStream": "yes"}})"
                                << "keyRegions.foreignStream";
  }
  void scenarioKeysChecked() {
    QFETCH(QString, json);
    QFETCH(QString, names);
    Scenario s;
    std::string error;
    // The parser must refuse the scenario and begin its error with the path of the offending key,
    // so that a typing mistake in a test cannot pass as a working scenario.
    QVERIFY(!parseScenario(json.toUtf8(), &s, &error));
    QVERIFY2(QString::fromStdString(error).startsWith(names), error.c_str());
  }
};

QTEST_GUILESS_MAIN(TestKeyTransfer)
#include "tst_key_transfer.moc"
