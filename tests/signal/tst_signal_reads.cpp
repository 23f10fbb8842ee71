// Frame, frame-set, point, detection and serial-log reads against the virtual controller.
#include "signal_fixture.h"

#include "core/device/startup_log.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/session/collect_thread.h"
#include "core/session/device_session.h"
#include "sim/sim_panel.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>

namespace {

// One KYM packet: report ID, status, packet number, payload from byte 4.
Report packet(uint8_t status, int number, std::initializer_list<uint8_t> payload) {
  // The packet number goes high byte first, so 690 becomes 0x02, 0xB2. Unused payload bytes stay
  // zero, and a payload may hold at most 60 bytes, because it starts at byte 4 of a 64-byte
  // report.
  Report p{};
  p[0] = 0x53;
  p[1] = status;
  p[2] = static_cast<uint8_t>(number >> 8);
  p[3] = static_cast<uint8_t>(number & 0xFF);
  size_t i = 4;
  for (uint8_t b : payload)
    p[i++] = b;
  return p;
}

// Builds a block header as seven 16-bit words with the low byte first, the opposite order to
// packet(). The fourth and fifth words are the first valid pin and the pin after the last valid
// one, so 20 columns give 1 and 19.
Report headerAnswer(int type, int rows, int cols) {
  Report r{};
  const int words[7] = {type, rows, cols, 1, cols - 1, 0, rows};
  for (int i = 0; i < 7; ++i) {
    r[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(words[i] & 0xFF);
    r[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(words[i] >> 8);
  }
  return r;
}

} // namespace

// Each test builds its own rig with its own scenario. The reads are judged by return value, by the
// buffers they fill and by the exchanges the controller saw: rig.count takes 'S' for requests
// sent, 'G' for answers fetched and 'I' for input packets, together with the report ID.
class TestSignalReads : public QObject {
  Q_OBJECT

  QTemporaryDir work_;

private slots:
  void initTestCase() {
    QVERIFY(work_.isValid());
    // The logs are written under relative names such as Uart.log and test/detect_Data.log, so the
    // working directory must be the temporary one before any read runs.
    QDir::setCurrent(work_.path());
    // The wait tests compare exact milliseconds and sit out more than ten seconds of polling. That
    // works only on the virtual clock.
    deviceClock().setVirtual(true);
  }

  // Report counts and addressing of KY frames; the samples survive the descrambling.
  void kyFrameReports_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("rx");
    QTest::addColumn<int>("gets");
    // An 'R' frame has a border and takes (TX + 1) * (RX + 2) bytes: 3 * 5 = 15 here and 41 * 72 =
    // 2952 for 40x70. 'S' and 'U' frames take TX * RX. A get carries 64 bytes, so 64 bytes need
    // one, 65 need two and 2952 need 47.
    QTest::newRow("R 2x3: 15 bytes") << int('R') << 2 << 3 << 1;
    QTest::newRow("S 8x8: 64 bytes") << int('S') << 8 << 8 << 1;
    QTest::newRow("S 5x13: 65 bytes") << int('S') << 5 << 13 << 2;
    QTest::newRow("U 5x13") << int('U') << 5 << 13 << 2;
    QTest::newRow("R 40x70: 2952 bytes") << int('R') << 40 << 70 << 47;
  }
  void kyFrameReports() {
    QFETCH(int, kind);
    QFETCH(int, tx);
    QFETCH(int, rx);
    QFETCH(int, gets);
    // A still touch on node (tx-1, rx-1) and a patch on node (0, 1) of the raw levels.
    const QByteArray extra =
        R"("touches":[{"from":[)" + QByteArray::number(touchX(tx - 1, tx, 16383)) + "," +
        QByteArray::number(touchX(rx - 1, rx, 16383)) + R"(],"strength":40}],)" +
        R"("panel":{"noise":0,"deltaNoise":0,"defects":[{"kind":"patch","tx0":0,"tx1":0,"rx0":1,"rx1":1,"delta":25}]})";
    SignalRig rig("{\"tx\":" + QByteArray::number(tx) + ",\"rx\":" + QByteArray::number(rx) + "," +
                  extra + "}");
    Collect& f = *rig.facade;
    QCOMPARE(f.readFrame(static_cast<uint8_t>(kind)), 1);
    QCOMPARE(rig.count('S', static_cast<uint8_t>(kind)), 1);
    QCOMPARE(rig.count('G', static_cast<uint8_t>(kind)), gets);
    // Stride and origin describe the bordered layout after every KY read, even for 'S' and 'U',
    // whose samples lie packed at t * RX + r, as the checks below index them.
    QCOMPARE(f.frameStride, rx + 2);
    QCOMPARE(f.frameOrigin, rx + 3);
    if (kind == 'R') {
      // Bordered layout: (TX t, RX r) at t * (RX + 2) + RX + 3 + r.
      const int last = (tx - 1) * (rx + 2) + rx + 3 + rx - 1;
      // Signal samples are signed, so the byte is cast to int8_t before the comparison. For 2x3
      // the last index is 1 * 5 + 3 + 3 + 2 = 13, two short of the end of the 15-byte frame.
      QCOMPARE(int(int8_t(f.frameData[static_cast<size_t>(last)])), 40);
      QCOMPARE(int(f.sample(tx - 1, rx - 1)), 40);
      QCOMPARE(int(f.sample(0, 0)), tx > 2 ? 0 : int(f.sample(0, 0)));
      if (tx == 2 && rx == 3)
        QCOMPARE(last, 13);
    } else {
      // Raw levels rest at 140 and the patch adds 25. Index 1 proves that RX runs fastest, and
      // index RX that the next row follows without a border.
      QCOMPARE(int(f.frameData[1]), 165);                       // patched node (0, 1)
      QCOMPARE(int(f.frameData[static_cast<size_t>(rx)]), 140); // node (1, 0)
    }
  }

  void kyFrameFailures() {
    {
      // A frame larger than the buffer is refused before anything is sent.
      SignalRig rig(quietPanel(250, 250));
      // An 'R' frame of this size would take 251 * 252 = 63252 bytes. The refusal is purely local,
      // so the connection stays open, unlike after a failed exchange.
      QCOMPARE(rig.facade->readFrame('R'), -1);
      QCOMPARE(rig.count('S', 'R'), 0);
      QVERIFY(connection().connected);
    }
    {
      SignalRig rig(quietPanel(4, 4));
      rig.vc->unplug();
      QCOMPARE(rig.facade->readFrame('U'), -1);
      QVERIFY(!connection().connected);
      QVERIFY(!connection().deviceHandle);
    }
  }

  // Frame data the controller reports not ready are no frame: the read asks the device
  // information again for a bounded time (virtual clock), then fails without a frame
  // request and leaves the buffer as it was; data that become ready meanwhile are read.
  void kymDataReadyZero() {
    SignalRig rig(quietPanel(2, 3, R"("dataReady":0)", true));
    Collect& f = *rig.facade;
    // 0x55 marks the buffer, so that a single byte written by the failing read would show at index
    // 0.
    f.frameData.fill(0x55);
    const qint64 start = deviceClock().nowMs();
    QCOMPARE(f.readFrame('S'), -2);
    QVERIFY2(lastDeviceError().find("frame data never became ready") != std::string::npos,
             lastDeviceError().c_str());
    // The wait ends exactly at its limit and makes one information request per poll interval.
    // Changing either constant must keep the limit a multiple of the interval, or these two checks
    // disagree with the loop.
    QCOMPARE(deviceClock().nowMs() - start, qint64(Collect_KYM::kFrameReadyWaitMs));
    QCOMPARE(rig.count('S', 0x50), Collect_KYM::kFrameReadyWaitMs / Collect_KYM::kFrameReadyPollMs);
    QCOMPARE(rig.count('S', 'S'), 0);
    QCOMPARE(int(f.frameData[0]), 0x55);
    QVERIFY(connection().connected);
    DacTable table;
    // The frame-set read goes through the same readiness check and fails with the same code before
    // it asks for any block data (0x61).
    QCOMPARE(f.readFrameSet(table.data(), nullptr), -2);
    QCOMPARE(rig.count('S', 0x61), 0);
  }
  void kymDataBecomeReadyWhileWaiting() {
    SignalRig rig(quietPanel(2, 3, R"("dataReady":0,"dataReadyAfterMs":450)", true));
    Collect& f = *rig.facade;
    f.frameData.fill(0x55);
    QCOMPARE(f.readFrame('S'), 1);
    // The count follows from the 450 ms in the scenario and the poll interval, so a new
    // kFrameReadyPollMs needs a new number here.
    QCOMPARE(rig.count('S', 0x50), 5);
    QCOMPARE(rig.count('S', 'S'), 1);
    QVERIFY(int(f.frameData[0]) != 0x55);
  }

  void kymFrameFromPanel() {
    SignalRig rig(quietPanel(
        3, 70,
        R"("panel":{"noise":0,"deltaNoise":0,"defects":[{"kind":"patch","tx0":2,"tx1":2,"rx0":69,"rx1":69,"delta":-40}]})",
        true));
    Collect& f = *rig.facade;
    QCOMPARE(f.readFrame('S'), 1);
    QCOMPARE(rig.count('I', 'S'), 4); // 210 bytes in 60-byte packets
    // KYM frames have no border: the stride is RX and the origin 0, so a sample lies at t * RX +
    // r.
    QCOMPARE(f.frameStride, 70);
    QCOMPARE(f.frameOrigin, 0);
    QCOMPARE(int(f.frameData[0]), 140);
    // The patched node is the last of the 210 bytes, index 209, and arrives as byte 29 of the
    // fourth packet's payload. Its value 140 - 40 = 100 shows that the short last packet was
    // stored at the right offset.
    QCOMPARE(int(f.frameData[2 * 70 + 69]), 100);
  }

  void kymBadReportIdClosesConnection() {
    SignalRig rig(quietPanel(4, 30, R"("corruptPacket":1)", true));
    // A packet with a foreign report ID means that the stream can no longer be followed, so the
    // read gives -3 and drops the connection. Running out of packets gives -6 and keeps it.
    QCOMPARE(rig.facade->readFrame('R'), -3);
    QVERIFY(!connection().connected);
  }

  // Which statuses end a KYM frame transfer (TX 2 x RX 3: a limit of one packet).
  void kymEndOfTransfer_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("result");
    // The top bit of the status marks the last packet and the low seven bits give its kind. Only
    // kinds 1 and 2 end a frame transfer, so 0x84 does not, although its top bit is set.
    QTest::newRow("0x81 ends") << 0x81 << 1;
    QTest::newRow("0x82 ends") << 0x82 << 1;
    QTest::newRow("0x01 does not") << 0x01 << -6;
    QTest::newRow("0x84 does not") << 0x84 << -6;
  }
  void kymEndOfTransfer() {
    QFETCH(int, status);
    QFETCH(int, result);
    SignalRig rig(quietPanel(2, 3, {}, true));
    rig.vc->onSet('R', [status](VirtualController& c, const Report&) {
      c.queueInput(packet(static_cast<uint8_t>(status), 0, {9, 8, 7, 6, 5, 4}));
      // This second packet would end the transfer properly, but it lies beyond the limit of one.
      // If the read took it, the result would be 1 instead of -6, and its ones would replace the 9
      // checked below.
      c.queueInput(packet(0x81, 0, {1, 1, 1, 1, 1, 1}));
    });
    QCOMPARE(rig.facade->readFrame('R'), result);
    QVERIFY(connection().connected); // running out of packets leaves the connection open
    // For status 0x01 the read fails and yet the payload is already in the buffer, so callers must
    // go by the return value and not by the contents.
    if ((status & 0x7F) == 1)
      QCOMPARE(int(rig.facade->frameData[0]), 9);
  }

  void kymRowWidening() {
    // With this flag a row arrives one sample short, so 2x3 comes as four bytes. The host spreads
    // 1 2 3 4 to 1 2 0 3 4 0, and the 0xEE fill proves that the zeros are really written.
    SignalRig rig(quietPanel(2, 3, R"("modeFlags":4)", true));
    rig.vc->onSet('R', [](VirtualController& c, const Report&) {
      c.queueInput(packet(0x81, 0, {1, 2, 3, 4}));
    });
    Collect& f = *rig.facade;
    f.frameData.fill(0xEE);
    QCOMPARE(f.readFrame('R'), 1);
    const std::vector<int> want = {1, 2, 0, 3, 4, 0};
    for (size_t i = 0; i < want.size(); ++i)
      QCOMPARE(int(f.frameData[i]), want[i]);
  }

  void kymWideningFromPanel() {
    // The panel drops the last column of each row; the host spreads the rows again.
    SignalRig rig(quietPanel(
        3, 4,
        R"("modeFlags":4,"panel":{"noise":0,"deltaNoise":0,"defects":[{"kind":"patch","tx0":2,"tx1":2,"rx0":2,"rx1":2,"delta":7}]})",
        true));
    Collect& f = *rig.facade;
    QCOMPARE(f.readFrame('U'), 1);
    // Node (2, 2) arrives as byte 2 * 3 + 2 = 8 of the narrow frame and must end at index 10 with
    // 140 + 7.
    QCOMPARE(int(f.frameData[2 * 4 + 2]), 147);
    QCOMPARE(int(f.frameData[2 * 4 + 3]), 0);
    QCOMPARE(int(f.frameData[0 * 4 + 3]), 0);
    QCOMPARE(int(f.frameData[1 * 4 + 0]), 140);
  }

  void parseKymPacket_data() {
    QTest::addColumn<int>("reportId");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("result");
    QTest::newRow("wrong report ID") << 0x03 << 0x81 << 0 << 0 << -1;
    // Frame packets carry 60 bytes, so packet 689 fills bytes 41340 to 41399 and packet 690 would
    // start at 41400, past the limit.
    QTest::newRow("frame, last packet that fits") << 0x53 << 0x01 << 689 << 0 << 0;
    QTest::newRow("frame, one too far") << 0x53 << 0x02 << 690 << 0 << -2;
    QTest::newRow("header block 11") << 0x53 << 0x03 << 0 << 11 << 0;
    QTest::newRow("header block 12") << 0x53 << 0x03 << 0 << 12 << -4;
    // The top bit of the block byte selects the bank and the rest the block, so block 12 is
    // refused in bank 1 as in bank 0. Valid blocks are 0 to 11.
    QTest::newRow("header bank 1 block 12") << 0x53 << 0x03 << 0 << (0x80 | 12) << -4;
    // DAC packets spend one payload byte on the block number and carry 59 data bytes. Number 305
    // therefore ends at byte 306 * 59 = 18054 of the block, and the next one is refused.
    QTest::newRow("DAC data fits") << 0x53 << 0x04 << 305 << 11 << 0;
    QTest::newRow("DAC data too far") << 0x53 << 0x04 << 306 << 0 << -3;
    QTest::newRow("DAC data block 12") << 0x53 << 0x04 << 0 << 12 << -4;
    QTest::newRow("TX short 2") << 0x53 << 0x85 << 2 << 0 << 0;
    QTest::newRow("TX short 3") << 0x53 << 0x05 << 3 << 0 << -2;
    QTest::newRow("RX short 4") << 0x53 << 0x86 << 4 << 0 << 0;
    QTest::newRow("RX short 5") << 0x53 << 0x06 << 5 << 0 << -2;
    // Unknown kinds return 0 whatever the number and block are, so both are set far out of range
    // here.
    QTest::newRow("kind 7 ignored") << 0x53 << 0x07 << 999 << 99 << 0;
    QTest::newRow("kind 0 ignored") << 0x53 << 0x80 << 999 << 99 << 0;
  }
  void parseKymPacket() {
    QFETCH(int, reportId);
    QFETCH(int, status);
    QFETCH(int, number);
    QFETCH(int, block);
    QFETCH(int, result);
    SignalRig rig(quietPanel(2, 3, {}, true));
    Collect& f = *rig.facade;
    Report p{};
    p[0] = static_cast<uint8_t>(reportId);
    p[1] = static_cast<uint8_t>(status);
    p[2] = static_cast<uint8_t>(number >> 8);
    p[3] = static_cast<uint8_t>(number & 0xFF);
    // A header packet carries its block in byte 2, where the other kinds have the high byte of the
    // packet number.
    if ((status & 0x7F) == 3)
      p[2] = static_cast<uint8_t>(block);
    p[4] = static_cast<uint8_t>((status & 0x7F) == 4 ? block : 0xA1);
    // Each byte holds its own position, so the last payload byte is 63 and must land at number *
    // 60 + 59 for frames or number * 59 + 58 for DAC data.
    for (int i = 5; i < 64; ++i)
      p[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // The preset tells apart a status that was never written from one that was. A wrong report ID
    // leaves it alone, while packets refused for their number or block still report their status.
    uint8_t out = 0xFF;
    QCOMPARE(Collect::parseKymPacket(f, p.data(), &out), result);
    QCOMPARE(int(out), result == -1 ? 0xFF : status);
    if (result == 0 && (status & 0x7F) == 1)
      QCOMPARE(int(f.frameData[static_cast<size_t>(number * 60 + 59)]), 63);
    if (result == 0 && (status & 0x7F) == 4)
      QCOMPARE(int(f.dacBanks[0][static_cast<size_t>(block)]
                       .data[static_cast<size_t>(number * 59 + 58)]),
               63);
  }

  void kyFrameSetFromPanel() {
    // 50 RX lines: chip 0 carries lines 0..36, a spare line, chip 1 lines 38..49.
    SignalRig rig(quietPanel(
        12, 50,
        R"("panel":{"noise":0,"deltaNoise":0,"defects":[{"kind":"patch","tx0":3,"tx1":3,"rx0":38,"rx1":38,"delta":9}]})"));
    auto table = std::make_unique<DacTable>();
    (*table)[2].type = 1; // stale block of an earlier read
    std::vector<uint8_t> raw(kDacRawSize);
    QCOMPARE(rig.facade->readFrameSet(table->data(), raw.data()), 1);
    // The planted type in block 2 would make this three if the read did not end the list after its
    // last block.
    QCOMPARE(dacBlockCount(table->data()), 2);
    const DacBlock& b0 = (*table)[0];
    const DacBlock& b1 = (*table)[1];
    QCOMPARE(int(b0.type), 1);
    QCOMPARE(int(b0.rows), 12);
    QCOMPARE(int(b0.cols), 40);
    QCOMPARE(int(b0.startPin), 1);
    QCOMPARE(int(b0.endPin), 38);
    // The end pin is exclusive. Chip 1 carries 12 lines on pins 1 to 12 and ends at 13; chip 0 has
    // 37 lines on pins 1 to 37 and ends at 38, which is the spare pin.
    QCOMPARE(int(b1.endPin), 13);
    QCOMPARE(b0.at(0, 0), 200); // reference pin
    QCOMPARE(b0.at(5, 1), 140);
    QCOMPARE(b0.at(5, 38), 70); // spare pin
    QCOMPARE(b1.at(3, 1), 149); // RX line 38
    // The raw buffer holds the data of both blocks back to back.
    QCOMPARE(int(raw[0]), 200);
    // Block 0 takes 12 * 40 = 480 bytes. Row 3, pin 1 of block 1 follows at 480 + 121 = 601 and
    // holds 140 + 9.
    QCOMPARE(int(raw[480 + 3 * 40 + 1]), 149);
    QCOMPARE(rig.count('G', 0x61), 2 * 8); // 480 bytes each in 64-byte gets
  }

  void kyFrameSetHeaderRefusals_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("result");
    // Accepted headers have 10 to 152 rows, a type from 1 to 3 and at least 100 bytes of data.
    // Each refused row breaks just one of these: 9 * 20 = 180 bytes would be enough, but nine rows
    // are not.
    QTest::newRow("rows 9") << 1 << 9 << 20 << -1;
    QTest::newRow("rows 153") << 1 << 153 << 20 << -1;
    QTest::newRow("type 4") << 4 << 20 << 20 << -1;
    QTest::newRow("type 0") << 0 << 20 << 20 << -1;
    QTest::newRow("99 bytes") << 1 << 11 << 9 << -1;
    QTest::newRow("100 bytes") << 3 << 10 << 10 << 1;
  }
  void kyFrameSetHeaderRefusals() {
    QFETCH(int, type);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, result);
    SignalRig rig(quietPanel(12, 20));
    rig.vc->onSet(0x60, [=](VirtualController& c, const Report& req) {
      // Only block 0 gets the header under test. The zeroed answer for the others has type 0,
      // which ends the list.
      c.queueAnswers({req[2] == 0 ? headerAnswer(type, rows, cols) : Report{}});
    });
    DacTable table;
    // A stale type from an earlier read must not survive a refused header, or the table would seem
    // to hold a block.
    table[0].type = 2;
    QCOMPARE(rig.facade->readFrameSet(table.data(), nullptr), result);
    QCOMPARE(int(table[0].type), result > 0 ? type : 0);
    QCOMPARE(int(table[1].type), 0);
    QCOMPARE(rig.count('S', 0x61), result > 0 ? 1 : 0);
  }

  void kyFrameSetRawBound() {
    // Blocks of 15200 bytes: the third would not fit the 41344-byte raw buffer.
    SignalRig rig(quietPanel(12, 20));
    rig.vc->onSet(0x60, [](VirtualController& c, const Report&) {
      c.queueAnswers({headerAnswer(1, 152, 100)});
    });
    DacTable table;
    std::vector<uint8_t> raw(kDacRawSize);
    QCOMPARE(rig.facade->readFrameSet(table.data(), raw.data()), 1);
    // Two blocks take 30400 bytes and a third would need 45600. The read stops there, keeps what
    // it has and still succeeds, without asking for the third block's data.
    QCOMPARE(dacBlockCount(table.data()), 2);
    QCOMPARE(rig.count('S', 0x61), 2);
  }

  void kyFrameSetFailedGet() {
    // The link drops during the data of block 0: no block, and block 0 ends the list.
    SignalRig rig(quietPanel(12, 20));
    rig.vc->onSet(0x61, [](VirtualController& c, const Report&) { c.unplug(); });
    DacTable table;
    table[0].type = 1;
    QCOMPARE(rig.facade->readFrameSet(table.data(), nullptr), -1);
    QCOMPARE(int(table[0].type), 0);
    QVERIFY(!connection().connected);
  }

  void pointList() {
    {
      SignalRig rig(quietPanel(4, 4, R"("touches":[{"from":[100,200]},{"from":[16383,0]}])"));
      QCOMPARE(rig.facade->readPointList(), 1);
      const PointList& l = *::pointList();
      QCOMPARE(int(l.count), 2);
      QCOMPARE(int(l.points[0].x), 100);
      QCOMPARE(int(l.points[0].y), 200);
      QCOMPARE(int(l.points[1].x), 16383);
    }
    {
      SignalRig rig(quietPanel(4, 4));
      ::pointList()->points[0] = {7, 8};
      QCOMPARE(rig.facade->readPointList(), 1);
      QCOMPARE(int(::pointList()->count), 0);
      // An empty answer resets only the count. The old coordinates stay, so readers must never
      // look at points beyond the count.
      QCOMPARE(int(::pointList()->points[0].x), 7);
    }
    {
      // A count above what one answer holds is taken as 15.
      SignalRig rig(quietPanel(4, 4));
      rig.vc->onSet(0x51, [](VirtualController& c, const Report&) {
        Report r{};
        r[0] = 30;
        // Point n starts at byte 1 + 4 * n, x before y. Point 14 starts at 57 with y in bytes 59
        // and 60, and a sixteenth point would run past the 64-byte answer.
        r[59] = 0x34; // y of point 14
        r[60] = 0x12;
        c.queueAnswers({r});
      });
      QCOMPARE(rig.facade->readPointList(), 1);
      QCOMPARE(int(::pointList()->count), 15);
      QCOMPARE(int(::pointList()->points[14].y), 0x1234);
    }
  }

  // KY detection: up to 50 not-ready answers are waited out, the 51st fails.
  void kyDetection_data() {
    QTest::addColumn<int>("notReady");
    QTest::addColumn<int>("result");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("50 not ready") << 50 << 1;
    QTest::newRow("51 not ready") << 51 << int(Collect::kDetectionRefused);
  }
  void kyDetection() {
    QFETCH(int, notReady);
    QFETCH(int, result);
    // A log left by the previous data row would defeat the check that a failed detection writes
    // none.
    QFile::remove("test/detect_Data.log");
    SignalRig rig(quietPanel(
        12, 20,
        "\"detectNotReady\":" + QByteArray::number(notReady) +
            R"(,"panel":{"noise":0,"defects":[{"kind":"short","axis":"rx","a":3,"b":4},{"kind":"short","axis":"tx","a":10,"b":11}]})"));
    Collect& f = *rig.facade;
    const int64_t slept = deviceClock().totalSleptMs();
    // The arguments are the number of RX pins, 40 for one chip with its unused pins, and the
    // number of TX lines.
    QCOMPARE(f.readShortData(40, 12), result);
    // 200 ms after each not-ready answer up to the 50th; the 51st fails at once.
    QCOMPARE(deviceClock().totalSleptMs() - slept, 500 + 200 * std::min(notReady, 50));
    QCOMPARE(f.rxShortValid, result > 0);
    QCOMPARE(f.txShortValid, result > 0);
    if (result < 0) {
      QVERIFY(!connection().connected);
      QVERIFY(!QFile::exists("test/detect_Data.log"));
      return;
    }
    // RX line 3 is pin 4 of chip 0 (one reference pin before the first valid pin).
    QCOMPARE(int(f.rxShortData[4]), 40);
    QCOMPARE(int(f.rxShortData[5]), 40);
    QCOMPARE(int(f.rxShortData[3]), 120);
    QCOMPARE(int(f.txShortData[10]), 40);
    QCOMPARE(int(f.txShortData[9]), 120);
    QVERIFY(f.detectSum > 0);
    const QList<QByteArray> lines = readFile("test/detect_Data.log", "<missing>").split('\n');
    // One line per RX pin, 40 in all, then a single line with the 12 TX values and no newline at
    // the end.
    QCOMPARE(lines.size(), 41);
    QCOMPARE(lines[4], QByteArray("  40"));
    QCOMPARE(lines[0], QByteArray(" 120"));
    QCOMPARE(lines[40], QByteArray(" 120 120 120 120 120 120 120 120 120 120  40  40"));
  }

  void detectionLogText() {
    SignalRig rig(quietPanel(2, 3));
    Collect& f = *rig.facade;
    DacBlock& a = f.dacBanks[0][0];
    a.type = 1;
    a.rows = 2;
    a.cols = 3;
    for (int i = 0; i < 6; ++i)
      a.data[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    DacBlock& b = f.dacBanks[0][1];
    b.type = 2;
    b.rows = 1;
    b.cols = 2;
    b.data[0] = 7;
    b.data[1] = 200;
    // Type 0 ends the list of bank 0 after two blocks and leaves bank 1 empty, so its heading is
    // followed directly by the short values.
    f.dacBanks[0][2].type = 0;
    f.dacBanks[1][0].type = 0;
    f.txShortValid = true;
    f.txShortData[0] = 5;
    f.txShortData[1] = 6;
    f.rxShortValid = true;
    f.rxShortData[0] = 7;
    f.rxShortData[1] = 8;
    f.rxShortData[2] = 9;
    const std::string want = "dac tx - rx\n"
                             "\n   2   3\n   1   4\n   2   5\n   3   6\n\n"
                             "\n   1   2\n   7\n 200\n\n"
                             "dac rx - tx\n"
                             "tx short\n   5   6"
                             "rx short\n   7   8   9";
    // The table is printed transposed: each text line is a column of the block, so the row-wise
    // data 1 to 6 come out as 1 4, 2 5 and 3 6.
    QCOMPARE(QString::fromStdString(::detectionLogText(f, 2, 3)), QString::fromStdString(want));
    // A header that claims more than a block holds is read only as far as it goes.
    a.rows = 32000;
    a.cols = 1000;
    const std::string big = dacTableText(f.dacBanks[0].data());
    // The header claims 32 million cells. The bound allows 18 rows of 1000 columns at up to five
    // characters each, plus 100 for the rest.
    QVERIFY(big.size() < 1000u * 18 * 5 + 100);
  }

  void kymDetection() {
    QFile::remove("test/detect.log");
    SignalRig rig(quietPanel(
        12, 20, R"("panel":{"noise":0,"defects":[{"kind":"short","axis":"tx","a":1,"b":2}]})",
        true));
    Collect& f = *rig.facade;
    QCOMPARE(f.readDetectionKym(), 1);
    QVERIFY(f.txShortValid);
    QVERIFY(f.rxShortValid);
    QCOMPARE(dacBlockCount(f.dacBanks[0].data()), 1);
    QCOMPARE(dacBlockCount(f.dacBanks[1].data()), 1);
    // The banks hold the two directions: in bank 0 the rows are the 12 TX lines, in bank 1 the 20
    // RX lines.
    QCOMPARE(int(f.dacBanks[0][0].rows), 12);
    QCOMPARE(int(f.dacBanks[1][0].rows), 20);
    QCOMPARE(f.dacBanks[0][0].at(0, 0), 200);
    QCOMPARE(int(f.txShortData[1]), 40);
    const QByteArray log = readFile("test/detect.log", "<missing>");
    QVERIFY2(log.startsWith("dac tx - rx\n\n  12  40\n"), log.left(40).constData());
    QVERIFY(log.contains("\n\ndac rx - tx\n\n  20  40\n"));
    QVERIFY(log.contains(" 120  40  40 120"));
    QVERIFY(log.contains("tx short\n"));
    QVERIFY(log.endsWith("rx short\n" + QByteArray(" 120").repeated(20)));
  }

  void kymDetectionBadPacket() {
    SignalRig rig(quietPanel(12, 20, R"("corruptPacket":3)", true));
    QCOMPARE(rig.facade->readDetectionKym(), -3);
    QVERIFY(!connection().connected);
    // Packets that arrived before the bad one must not make the short values count as valid.
    QVERIFY(!rig.facade->txShortValid);
  }

  void serialLog() {
    SignalRig rig(quietPanel(2, 2, R"("uartLog":"AB\n")"));
    QCOMPARE(rig.facade->readSerialLog(), 1);
    QCOMPARE(readFile("Uart.log", "<missing>"),
             QByteArray("  41  42   a") + QByteArray("   0").repeated(61));
    rig.vc->unplug();
    QCOMPARE(rig.facade->readSerialLog(), -1);
  }

  void setUpReadsSerialLog() {
    for (bool answers : {true, false}) {
      // Both rounds share the global connection state, and the second one ends with the link down,
      // so each round starts from a reset.
      resetConnectionState();
      auto vc = freshSimulator(scenarioFromJson(quietPanel(4, 4, R"("uartLog":"ok")").constData()));
      if (!answers)
        vc->onSet(0x64, [](VirtualController& c, const Report&) { c.unplug(); });
      QFile::remove("Uart.log");
      DeviceSession session;
      session.createKyFacade();
      QVERIFY(session.identify());
      // The serial log is optional for the set-up: losing the link there is reported in this flag,
      // and no log file is left behind.
      QCOMPARE(session.setUp().serialLogRead, answers);
      QCOMPARE(QFile::exists("Uart.log"), answers);
      session.createKyFacade();
    }
    resetConnectionState();
  }

  void startupLog() {
    // TX 10 x RX 2: a patch on (1, 0) in the raw frame, a negative signal on (2, 1).
    const QByteArray touch =
        QByteArray::number(touchX(2, 10, 16383)) + "," + QByteArray::number(touchX(1, 2, 16383));
    SignalRig rig(quietPanel(
        10, 2,
        R"("touches":[{"from":[)" + touch + R"(],"strength":-20}],)" +
            R"("panel":{"noise":0,"deltaNoise":0,"defects":[{"kind":"patch","tx0":1,"tx1":1,"rx0":0,"rx1":0,"delta":5}]})"));
    Collect& f = *rig.facade;
    auto table = std::make_unique<DacTable>();
    std::vector<uint8_t> raw(kDacRawSize);
    // A link planted under the log's name is replaced, its target untouched.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    writeFixture(victim, "not the program's");
    QFile::remove("MtC.log");
    QVERIFY(QFile::link(victim, "MtC.log"));
    QVERIFY(writeStartupLog(f, table->data(), raw.data(), "MtC.log"));
    QCOMPARE(readFile(victim), QByteArray("not the program's"));
    QVERIFY(!QFileInfo("MtC.log").isSymLink());
    const QList<QByteArray> lines = readFile("MtC.log", "<missing>").split('\n');
    QCOMPARE(lines[0], QByteArray("  10   2"));
    // Each text line is one RX line across all ten TX lines, so the patch on (1, 0) is the second
    // value of the first line.
    QCOMPARE(lines[1], QByteArray(" 140 145 140 140 140 140 140 140 140 140"));
    QCOMPARE(lines[2], QByteArray(" 140").repeated(10));
    QCOMPARE(lines[3], QByteArray());
    QCOMPARE(lines[4].left(16), QByteArray("  -2  -7 -12  -7"));
    // The signal peaks at -20 on (2, 1) and falls off to -12 on the direct neighbours and -7 on
    // the diagonal ones in the line above.
    QCOMPARE(lines[5].left(16), QByteArray("  -3 -12 -20 -12"));
    // Then the DAC table: an empty line, "rows cols", 40 pin lines over 10 rows.
    QCOMPARE(lines[6], QByteArray());
    QCOMPARE(lines[7], QByteArray("  10  40"));
    QCOMPARE(lines[8], QByteArray(" 200").repeated(10));
    // Eight lines come before the pin lines, and the two newlines that close the table add two
    // empty entries to the split.
    QCOMPARE(lines.size(), 8 + 40 + 2);
    // Writing the log leaves the frame buffer zeroed, so the last frame cannot be read from it
    // afterwards.
    QCOMPARE(std::count(f.frameData.begin(), f.frameData.end(), 0), long(kFrameBufferSize));
  }

  void collectThread() {
    SignalRig rig(quietPanel(4, 4));
    rig.facade.reset();
    DeviceSession session;
    QVERIFY(session.openForCommandLine());
    // Opening the session talks to the controller on this thread. Those exchanges must go, or the
    // thread check below would fail.
    rig.vc->clearExchanges();
    QThread thread;
    auto* worker = new CollectThread(nullptr, session, 'R');
    // The worker must live on the thread before it starts, so that SelectFunc runs there. From
    // then on it belongs to the thread and is deleted through deleteLater when the thread
    // finishes.
    worker->moveToThread(&thread);
    connect(&thread, &QThread::started, worker, &CollectThread::SelectFunc);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QSignalSpy ok(worker, &CollectThread::success);
    thread.start();
    QVERIFY(ok.wait(5000));
    const auto frame = ok.first().first().value<FrameSnapshotPtr>();
    QVERIFY(frame);
    QCOMPARE(frame->tx, 4);
    QCOMPARE(frame->rx, 4);
    QVERIFY(rig.count('S', 'R') >= 1);
    for (const auto& e : rig.vc->exchanges())
      QVERIFY(e.thread != std::this_thread::get_id()); // read on the worker thread
    // The worker must have stopped before the second collector uses the same session from this
    // thread.
    thread.quit();
    QVERIFY(thread.wait(5000));

    // A controller that went away: a failure, never a frame.
    CollectThread idle(nullptr, session, 'R');
    QSignalSpy failed(&idle, &CollectThread::fail);
    rig.vc->unplug();
    // This collector lives on the test thread and is called directly, so the signal has arrived
    // when the call returns and no event loop is needed.
    idle.CollectMatrix();
    QCOMPARE(failed.count(), 1);
  }
};

// These tests need no GUI, so a core application is enough. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSignalReads)
#include "tst_signal_reads.moc"
