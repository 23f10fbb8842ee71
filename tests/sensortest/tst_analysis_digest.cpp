// The whole verdict of every analysis method over a fixed set of generated panels, held
// against digests recorded from the analyses as they were: a change to the analysis code
// that is meant to change nothing (speed, structure) must leave every verdict, report,
// log and warning as it was, byte for byte.
//
// The panels come from the virtual panel (chip layouts, noise, defects of every kind) and
// are then roughened at random: bytes overwritten, short values moved, Test.ini values
// changed (also to fractions, text and values out of range), chip headers moved within
// what the headers allow. KY_ANALYSIS_DIGEST_WRITE=FILE writes the digests instead.
#include "core/sensortest/analysis_kym.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/panel_analysis.h"
#include "sim/sim_panel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

#include <cstring>

namespace {

// For each of the three methods, so the recorded file has 1200 lines. Raising the number keeps the
// earlier panels of a method and adds new ones after them, but the file has to be recorded again.
constexpr int kCasesPerMethod = 400;

// A portable generator (splitmix64): the same panels on every platform and library.
struct Rng {
  // The whole state. Every draw moves it on, so one draw added, removed or moved in the code below
  // changes all panels that follow.
  uint64_t s;
  uint32_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // Both ends are included: range(4, 26) is 4 plus a draw modulo 23. hi must not be below lo; hi =
  // lo - 1 would divide by zero. A draw is used up even when both ends are equal.
  int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
  }
  // Draws 0 to 99, so 0 percent is never true and 100 always.
  bool chance(int percent) { return range(0, 99) < percent; }
};

ConfigSection sectionDefaults(const char* section) {
  ConfigSection s;
  // The group and key are joined with a slash, as in "rx/Plan On", the form in which makePanel()
  // sets a value by name.
  for (const ConfigDefault& d : testDefaults(QLatin1String(section)))
    s[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
  return s;
}

// Test.ini values moved about their defaults; now and then a fraction, a text, a value
// out of range or a key left out.
void roughenConfig(ConfigSection& config, Rng& rng, int percent) {
  for (auto it = config.begin(); it != config.end();) {
    if (!rng.chance(percent)) {
      ++it;
      continue;
    }
    // The default as a whole number is the base of the changes; the fractional part of a default,
    // if it has one, is not carried over.
    const int d = it->second.toInt();
    switch (rng.range(0, 9)) {
    case 0:
      // erase() already returns the next entry, so continue skips the ++it at the end; stepping
      // again would pass over an entry or run beyond the end.
      it = config.erase(it);
      continue;
    case 1:
      // Adds 0.0 to 9.9 in tenths: a default of 30 and a draw of 37 give 33.7.
      it->second = d + rng.range(0, 99) / 10.0;
      break;
    case 2:
      it->second = QStringLiteral(" %1 ").arg(d + rng.range(-3, 3));
      break;
    case 3:
      it->second = rng.chance(50) ? QStringLiteral("x") : QStringLiteral("2e7");
      break;
    case 4:
      it->second = rng.range(0, 1);
      break;
    default:
      // Five of the ten draws end here. Small values get 0, 1 or 2, as a percentage would hardly
      // move them; larger ones are scaled to 20 to 180 percent, so 50 with a draw of 90 becomes
      // 45.
      it->second = d <= 1 ? rng.range(0, 2) : d * rng.range(20, 180) / 100;
      break;
    }
    ++it;
  }
}

// An empty list returns before the draw and so uses none. Otherwise at most an eighth of the size
// plus one bytes change: for 160 bytes 1 to 21.
void roughenBytes(std::vector<uint8_t>& bytes, Rng& rng, int percent) {
  if (bytes.empty() || !rng.chance(percent))
    return;
  const int n = rng.range(1, 1 + static_cast<int>(bytes.size()) / 8);
  // The same place may be hit twice. C++17 evaluates the right side of an assignment first, so the
  // value is drawn before the position; splitting the statement has to keep that order.
  for (int i = 0; i < n; ++i)
    bytes[static_cast<size_t>(rng.range(0, static_cast<int>(bytes.size()) - 1))] =
        static_cast<uint8_t>(rng.range(0, 255));
}

// Runs of columns of a lines × columns frame moved up or down on most lines: the steps
// between columns that the gradient and open scans look for.
void roughenColumns(std::vector<uint8_t>& bytes, int lines, int columns, Rng& rng, int percent) {
  // The chance is drawn before the size is looked at, so a frame that is too small still uses one
  // draw. The size check keeps the index below within the bytes, and long guards the product.
  if (!rng.chance(percent) || static_cast<long>(lines) * columns > static_cast<long>(bytes.size()))
    return;
  const int runs = rng.range(1, 3);
  for (int i = 0; i < runs; ++i) {
    // A run is 1 to 4 columns wide and is cut at the right edge.
    const int c0 = rng.range(0, columns - 1), c1 = std::min(columns, c0 + rng.range(1, 4));
    const int delta = rng.range(40, 160) * (rng.chance(50) ? 1 : -1);
    // Most runs cover all lines; the others begin at a random line and leave those above
    // untouched.
    const int t0 = rng.chance(70) ? 0 : rng.range(0, lines - 1);
    for (int t = t0; t < lines; ++t)
      for (int c = c0; c < c1; ++c) {
        uint8_t& b = bytes[static_cast<size_t>(t) * columns + c];
        // The sum is an int and is held to the range of a byte: 200 moved by 90 gives 255 and does
        // not wrap to 34.
        b = static_cast<uint8_t>(std::clamp(b + delta, 0, 255));
      }
  }
}

// Gives the inside of a JSON array, objects with commas between them, or nothing when no defect is
// drawn; makePanel() adds the brackets. tx and rx must be at least 2, or the range for a short
// would be empty.
QByteArray defectsJson(Rng& rng, int tx, int rx) {
  QByteArray out;
  const int n = rng.range(0, 3);
  for (int i = 0; i < n; ++i) {
    if (i)
      out += ',';
    switch (rng.range(0, 4)) {
    case 0:
      out += QStringLiteral(R"({"kind": "openRx", "line": %1})").arg(rng.range(0, rx - 1)).toUtf8();
      break;
    case 1:
      out += QStringLiteral(R"({"kind": "openTx", "line": %1})").arg(rng.range(0, tx - 1)).toUtf8();
      break;
    case 2: {
      const bool txAxis = rng.chance(50);
      // A short joins two neighbours, so the first may be at most the last but one: with 10 lines
      // a is 0 to 8 and b at most 9.
      const int a = rng.range(0, (txAxis ? tx : rx) - 2);
      out += QStringLiteral(R"({"kind": "short", "axis": "%1", "a": %2, "b": %3})")
                 .arg(QLatin1String(txAxis ? "tx" : "rx"))
                 .arg(a)
                 .arg(a + 1)
                 .toUtf8();
      break;
    }
    // Reached by two of the five draws, so patches are twice as common as any other kind. Their
    // far ends are cut at the panel's edge.
    default: {
      const int t0 = rng.range(0, tx - 1), r0 = rng.range(0, rx - 1);
      out += QStringLiteral(
                 R"({"kind": "patch", "tx0": %1, "tx1": %2, "rx0": %3, "rx1": %4, "delta": %5})")
                 .arg(t0)
                 .arg(std::min(tx - 1, t0 + rng.range(0, 12)))
                 .arg(r0)
                 .arg(std::min(rx - 1, r0 + rng.range(0, 12)))
                 .arg(rng.range(-90, 90))
                 .toUtf8();
      break;
    }
    }
  }
  return out;
}

// Bank 0 takes the RX chips and any other bank the TX chips; rows is the number of lines on the
// other axis, tx for the first and rx for the second.
ChipFrame frameOf(const PanelModel& model, int bank, int k, int rows, Rng& rng) {
  const PanelModel::Chip& c = (bank == 0 ? model.chips() : model.txChips())[static_cast<size_t>(k)];
  ChipFrame f;
  f.type = 1;
  f.rows = rows;
  f.cols = c.cols;
  f.startPin = c.startPin;
  f.endPin = c.endPin;
  f.rowEnd = rows;
  f.data = model.blockData(bank, k);
  // With 40 rows the start moves to 0 to 10. The end is then drawn from that start up to rows, so
  // the two never cross, though they may meet and leave no row.
  if (rng.chance(10))
    f.rowStart = rng.range(0, rows / 4);
  if (rng.chance(10))
    f.rowEnd = rng.range(f.rowStart, rows);
  if (rng.chance(3))
    f.type = 0;
  // Done last, so that the bytes differ from the model while rows and cols still describe the size
  // of the data.
  roughenBytes(f.data, rng, 25);
  roughenColumns(f.data, rows, f.cols, rng, 15);
  return f;
}

// One panel of the method: a virtual panel with random chips, noise and defects, then
// roughened.
PanelRecord makePanel(const QString& method, Rng& rng) {
  const bool kym = method == QLatin1String("kym");
  const bool twoPass = method == QLatin1String("two-pass");
  const int tx = rng.range(5, 48);
  QByteArray chips;
  int rx = 0;
  // Without a "chips" entry the scenario falls back to the default layout, and rx is drawn freely.
  // Otherwise rx follows from the chips.
  if (rng.chance(kym ? 60 : 10)) {
    rx = rng.range(5, 64); // the default layout
  } else {
    const int n = twoPass ? rng.range(1, 3) : rng.range(1, 12);
    chips = R"(, "chips": [)";
    for (int k = 0; k < n; ++k) {
      const int cols = rng.range(4, 26);
      const int start = rng.range(0, 2);
      // Both pins count, so 10 columns from pin 1 to pin 8 add 8 lines to rx. The end stays at
      // least one above the start, which gives each chip two lines or more.
      const int end = std::max(start + 1, cols - rng.range(0, 3));
      chips += QStringLiteral(R"(%1{"cols": %2, "startPin": %3, "endPin": %4})")
                   .arg(QLatin1String(k ? ", " : ""))
                   .arg(cols)
                   .arg(start)
                   .arg(end)
                   .toUtf8();
      rx += end - start + 1;
    }
    chips += ']';
    // In some panels rx deliberately disagrees with the chips by up to 3 lines. The minimum of 5
    // also keeps the ranges in defectsJson() valid.
    rx = std::max(5, rx + (rng.chance(15) ? rng.range(-3, 3) : 0));
  }
  const QByteArray json =
      QStringLiteral(R"({"tx": %1, "rx": %2, "touches": [])").arg(tx).arg(rx).toUtf8() + chips +
      QStringLiteral(R"(, "panel": {"noise": %1, "uNoise": %2, "noiseSeed": %3, "defects": [)")
          .arg(rng.range(0, 30))
          .arg(rng.range(0, 30))
          .arg(rng.range(1, 1000))
          .toUtf8() +
      defectsJson(rng, tx, rx) + "]}}";
  Scenario s;
  // The text is put together here, so a refusal means that the generator and the parser no longer
  // fit. The run stops, since a panel left out would shift all later ones.
  std::string error;
  if (!parseScenario(json, &s, &error))
    qFatal("scenario: %s\n%s", error.c_str(), json.constData());
  const PanelModel model(s);

  PanelRecord r;
  r.variant = QLatin1String(kym ? "KYM" : "KY");
  r.method = method;
  r.tx = tx;
  r.rx = rx;
  r.userFirmwareName = rng.chance(10) ? QStringLiteral("RZKT4") : QStringLiteral("KYAPP");
  // Stored line by line: node (t, c) lies at t * rx + c.
  for (int t = 0; t < tx; ++t)
    for (int c = 0; c < rx; ++c)
      r.uframe.push_back(static_cast<uint8_t>(kym ? model.rawLevel(t, c) : model.uLevel(t, c)));
  roughenBytes(r.uframe, rng, 20);
  if (twoPass) {
    // The copy is made after the bytes were roughened, so both passes share those errors, but each
    // gets its own column steps afterwards.
    r.uframeY = r.uframe;
    roughenColumns(r.uframe, tx, rx, rng, 40);
    roughenBytes(r.uframeY, rng, 20);
    // The y pass sees the frame transposed: its columns are TX lines.
    std::vector<uint8_t> yt(r.uframeY.size());
    for (int t = 0; t < tx; ++t)
      for (int c = 0; c < rx; ++c)
        yt[static_cast<size_t>(c) * tx + t] = r.uframeY[static_cast<size_t>(t) * rx + c];
    roughenColumns(yt, rx, tx, rng, 40);
    for (int t = 0; t < tx; ++t)
      for (int c = 0; c < rx; ++c)
        r.uframeY[static_cast<size_t>(t) * rx + c] = yt[static_cast<size_t>(c) * tx + t];
  }
  for (size_t k = 0; k < model.chips().size(); ++k)
    r.chipFrames.push_back(frameOf(model, 0, static_cast<int>(k), tx, rng));
  if (twoPass || kym)
    for (size_t k = 0; k < model.txChips().size(); ++k)
      r.chipFramesY.push_back(frameOf(model, 1, static_cast<int>(k), rx, rng));
  // KYM and two-pass have one short value per RX line. Single-pass has one per chip column, so
  // chips of 10 and 12 columns give 22 values whatever rx is.
  if (kym || twoPass) {
    for (int c = 0; c < rx; ++c)
      r.rxShort.push_back(static_cast<uint8_t>(model.shortValue(false, c)));
  } else {
    // One value per pin of the chips.
    int pins = 0;
    for (const ChipFrame& f : r.chipFrames)
      pins += f.cols;
    for (int p = 0; p < pins; ++p)
      r.rxShort.push_back(static_cast<uint8_t>(model.shortValue(false, p)));
  }
  for (int t = 0; t < tx; ++t)
    r.txShort.push_back(static_cast<uint8_t>(model.shortValue(true, t)));
  roughenBytes(r.rxShort, rng, 20);
  roughenBytes(r.txShort, rng, 20);
  // A list cut to half gives the analysis fewer values than the panel has lines or pins.
  if (rng.chance(5))
    r.rxShort.resize(r.rxShort.size() / 2);
  r.rxShortValid = !rng.chance(5);
  r.txShortValid = !rng.chance(5);
  r.detectionResult = rng.chance(90) ? 1 : 0;
  r.config = kym ? kymEffectiveSection(sectionDefaults("KYM"), sectionDefaults("W516"))
                 : sectionDefaults("W516");
  // Set before the roughening, which may still change or remove it. Only KYM panels use up this
  // draw.
  if (kym && rng.chance(40))
    r.config[QStringLiteral("rx/Plan On")] = 1;
  // Three panels in ten keep their configuration. For the others one rate of 3 to 30 percent is
  // drawn and holds for all values of the panel.
  if (!rng.chance(30))
    roughenConfig(r.config, rng, rng.range(3, 30));
  return r;
}

// The length goes in ahead of the bytes, so that "ab" followed by "c" does not give the same
// digest as "a" followed by "bc".
void put(QCryptographicHash& h, const QByteArray& b) {
  const qint64 n = b.size();
  h.addData(reinterpret_cast<const char*>(&n), sizeof n);
  h.addData(b);
}
void put(QCryptographicHash& h, const QString& s) {
  put(h, s.toUtf8());
}
// Callers cast an int to long long because the call would otherwise be ambiguous: int converts
// equally well to long long and to double.
void put(QCryptographicHash& h, long long v) {
  h.addData(reinterpret_cast<const char*>(&v), sizeof v);
}
// The bits are hashed, not a printed form, so a difference in the last place counts, and so does
// 0.0 against -0.0.
void put(QCryptographicHash& h, double v) {
  char bits[sizeof v];
  std::memcpy(bits, &v, sizeof v);
  h.addData(bits, sizeof bits);
}
void put(QCryptographicHash& h, const std::vector<uint8_t>& v) {
  put(h, QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size())));
}
// The dimensions go in first, as 2 × 6 and 3 × 4 hold the same number of cells.
void put(QCryptographicHash& h, const ResultMatrix& m) {
  put(h, static_cast<long long>(m.lines()));
  put(h, static_cast<long long>(m.columns()));
  put(h, m.cells());
}

// Everything a verdict holds.
QByteArray digest(const PanelVerdict& v) {
  QCryptographicHash h(QCryptographicHash::Sha1);
  put(h, v.result);
  put(h, v.resultText);
  put(h, v.resultReason);
  put(h, v.uniformityText);
  const AnalysisStats& s = v.stats;
  for (long long x : {static_cast<long long>(s.computed), static_cast<long long>(s.baseline),
                      static_cast<long long>(s.flu), static_cast<long long>(s.rxLow),
                      static_cast<long long>(s.rxHigh), static_cast<long long>(s.txLimit),
                      static_cast<long long>(s.backEndPin), static_cast<long long>(s.paritySpread),
                      static_cast<long long>(s.referenceLevel)})
    put(h, x);
  put(h, s.uniformity);
  put(h, static_cast<long long>(v.reports.size()));
  for (const PassReport& r : v.reports) {
    put(h, r.fileName);
    put(h, static_cast<long long>(r.lines));
    put(h, static_cast<long long>(r.columns));
    put(h, r.frame);
    put(h, r.result);
    put(h, static_cast<long long>(r.dacBanks.size()));
    for (const auto& bank : r.dacBanks) {
      put(h, static_cast<long long>(bank.size()));
      for (const ChipFrame& f : bank) {
        for (int x : {f.type, f.rows, f.cols, f.startPin, f.endPin, f.rowStart, f.rowEnd})
          put(h, static_cast<long long>(x));
        put(h, f.data);
      }
    }
    put(h, static_cast<long long>(r.rxShortLines.size()));
    for (int x : r.rxShortLines)
      put(h, static_cast<long long>(x));
    put(h, r.uniformityDeviation);
  }
  put(h, static_cast<long long>(v.logs.size()));
  for (const auto& [name, text] : v.logs) {
    put(h, name);
    put(h, text);
  }
  put(h, static_cast<long long>(v.warnings.size()));
  for (const std::string& w : v.warnings)
    put(h, QByteArray::fromStdString(w));
  put(h, static_cast<long long>(v.untested.size()));
  for (const QString& u : v.untested)
    put(h, u);
  return h.result().toHex();
}

// "<method> <case> <digest> <verdict>" lines of every case.
QList<QByteArray> allDigests() {
  QList<QByteArray> lines;
  for (const char* method : {"single-pass", "two-pass", "kym"}) {
    // The length of the name sets the seed apart: 11, 8 and 3 characters give three different
    // streams. One generator serves all cases of a method, so case 7 can only be made again by
    // making 0 to 6 first.
    Rng rng{0x4B59u + static_cast<uint64_t>(std::strlen(method))};
    for (int i = 0; i < kCasesPerMethod; ++i) {
      const PanelRecord r = makePanel(QLatin1String(method), rng);
      const PanelVerdict v = analysePanel(r);
      // Spaces in the verdict become underscores, as in Out_Flatness, so that a line always has
      // four fields.
      lines << QByteArray(method) + ' ' + QByteArray::number(i) + ' ' + digest(v) + ' ' +
                   v.resultText.toUtf8().replace(' ', '_');
    }
  }
  return lines;
}

// The first margin with the key decides. A margin of 0 is not past the limit, and a key that has
// no margin counts as not past.
bool negative(const std::vector<LimitMargin>& margins, const char* key) {
  for (const LimitMargin& m : margins)
    if (m.key == QLatin1String(key))
      return m.margin < 0;
  return false;
}

// What is wrong with the margins of a verdict, "" when nothing: every mark of the result
// has a key past its limit that made it, and a panel judged OK has no key past its limit
// but those whose rule tolerates it.
QString marginProblem(const PanelVerdict& v) {
  const std::vector<LimitMargin> margins = v.margins.margins();
  bool anyNegative = false;
  for (const LimitMargin& m : margins)
    anyNegative = anyNegative || m.margin < 0;
  if (v.resultText == QLatin1String("OK")) {
    // Goes through all limit keys rather than the margins found, so that each key's tolerance can
    // be asked for; Count marks the end and is no key itself.
    for (size_t k = 0; k < static_cast<size_t>(LimitKey::Count); ++k) {
      const LimitKey key = static_cast<LimitKey>(k);
      if (!limitKeyTolerant(key) && negative(margins, limitKeyName(key)))
        return QStringLiteral("OK, but %1 is past its limit").arg(QLatin1String(limitKeyName(key)));
    }
    return QString();
  }
  bool marked = false, slight = false, severe = false;
  for (uint8_t c : v.result.cells()) {
    marked = marked || c != 0;
    slight = slight || c == kNodeSlightUneven;
    severe = severe || c == kNodeSevereUneven;
  }
  if (marked && !anyNegative)
    return QStringLiteral("%1 without a key past its limit").arg(v.resultText);
  // Either of the two thresholds can make this mark, so it is a problem only when neither is past.
  if (slight && !negative(margins, "rx/Plan Thresh On") &&
      !negative(margins, "rx/Plan Film Thresh"))
    return QStringLiteral("slight unevenness without its threshold past");
  if (severe && !negative(margins, "rx/Planeness Bad"))
    return QStringLiteral("severe unevenness without \"Planeness Bad\" past");
  // This verdict has two causes, a severe node or too many nodes. Without a severe one only the
  // count is left to explain it.
  if (v.resultText == QLatin1String("Out Flatness") && !severe &&
      !negative(margins, "rx/Planeness Num"))
    return QStringLiteral("Out Flatness by count without \"Planeness Num\" past");
  return QString();
}

} // namespace

// Both tests generate the same panels, as they start from the same seeds and draw in the same
// order. The first hashes each verdict and compares it with the recorded line; the second checks
// that the margins explain the verdict. A case number therefore means the same panel in both, and
// a change to the generator has to reach both loops.
class TestAnalysisDigest : public QObject {
  Q_OBJECT
private slots:
  void verdictsAsRecorded() {
    const QList<QByteArray> now = allDigests();
    const QString out = qEnvironmentVariable("KY_ANALYSIS_DIGEST_WRITE");
    if (!out.isEmpty()) {
      QFile f(out);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(now.join('\n') + '\n');
      // Ends the test as skipped, so a run that only writes the file does not count as passed.
      QSKIP("digests written");
    }
    QFile f(QStringLiteral(KY_TEST_DATA "/sensortest/analysis_digests.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file ends with a newline; without trimmed() the split would add an empty last line and
    // the sizes would differ.
    const QList<QByteArray> recorded = f.readAll().trimmed().split('\n');
    // Compared before the loop, which uses one index for both lists.
    QCOMPARE(now.size(), recorded.size());
    QStringList differing;
    for (int i = 0; i < now.size(); ++i)
      if (now[i] != recorded[i])
        differing << QString::fromUtf8(recorded[i] + "  now  " + now[i]);
    QVERIFY2(differing.isEmpty(), qPrintable(differing.mid(0, 10).join('\n')));
    // The panels reach every verdict, so that no branch of the analyses goes unseen.
    for (const char* verdict : {"OK", "Open_ciruit", "Short_ciruit", "Out_Flatness", "Failed"})
      QVERIFY2(now.join('\n').contains(' ' + QByteArray(verdict) + '\n'), verdict);
  }

  // Over the same panels: the margins agree with the verdicts they were read from.
  void marginsAgreeWithVerdicts() {
    QStringList problems;
    QSet<QString> seenPast;
    for (const char* method : {"single-pass", "two-pass", "kym"}) {
      Rng rng{0x4B59u + static_cast<uint64_t>(std::strlen(method))};
      for (int i = 0; i < kCasesPerMethod; ++i) {
        const PanelVerdict v = analysePanel(makePanel(QLatin1String(method), rng));
        const QString problem = marginProblem(v);
        if (!problem.isEmpty())
          problems << QStringLiteral("%1 %2: %3").arg(QLatin1String(method)).arg(i).arg(problem);
        // Margins are gathered from all panels, good or bad, since a tolerated key can be past its
        // limit on a panel judged OK.
        for (const LimitMargin& m : v.margins.margins())
          if (m.margin < 0)
            seenPast << m.key;
      }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join('\n')));
    // The panels take most keys past their limits, so that the check sees them.
    QVERIFY2(seenPast.size() >= 12, qPrintable(QStringList(seenPast.values()).join(", ")));
  }
};

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestAnalysisDigest)
#include "tst_analysis_digest.moc"
