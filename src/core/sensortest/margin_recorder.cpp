// Margins per limit: key names, the extremes as records show them, the limits hash.
#include "core/sensortest/margin_recorder.h"

#include <QCryptographicHash>
#include <QJsonObject>

#include <cmath>
#include <string>

namespace {

// Turns what a MarginRecorder has kept into named, printable margins, carries those through JSON
// and back, and hashes a limits section. Comparisons run through the inline methods of the class,
// which reach store() only when a key gets a new smallest margin. margins() later walks the slots
// in key order and labels them from a table indexed by LimitKey, so the enum and the table must
// change together.
struct KeyInfo {
  const char* name;
  bool tolerant;
};

// The position is the index: entries must follow the order of LimitKey. The assertion below checks
// the count alone, so two swapped rows would still compile and label margins with the wrong name.
constexpr KeyInfo kKeys[] = {
    {"rx/Short Max", false},     {"tx/Short Max", false},      {"tx/Max Value", true},
    {"tx/Open Thresh", true},    {"rx/ChipEdge Ratio", false}, {"rx/FEdge Thresh", false},
    {"rx/Over Value", false},    {"rx/BackEnd Thresh", false}, {"rx/Open Low", true},
    {"rx/Open High", true},      {"rx/Open Thresh", true},     {"rx/Edge Thresh", false},
    {"rx/Planeness Bad", false}, {"rx/Plan Thresh On", true},  {"rx/Plan Film Thresh", true},
    {"rx/Planeness Num", false}, {"Chip Signal", false},       {"Short Difference", true},
    {"Gradient Step", true},     {"Reference Pin", false},     {"Spare Pin", false},
    {"Roughness Ratio", false},  {"Smooth Run", true},
};
static_assert(sizeof kKeys / sizeof kKeys[0] == static_cast<size_t>(LimitKey::Count),
              "one name per limit key");

} // namespace

const char* limitKeyName(LimitKey key) {
  return kKeys[static_cast<size_t>(key)].name;
}

bool limitKeyTolerant(LimitKey key) {
  return kKeys[static_cast<size_t>(key)].tolerant;
}

// Overwrites the slot unconditionally, because note() has already found this margin strictly
// smaller than the best one. Of equal margins the first therefore keeps its value and place.
void MarginRecorder::store(LimitKey k, double value, double limit, double margin, Where w) {
  storeInline(k, value, limit, margin, w);
}

bool MarginRecorder::any() const {
  for (const Slot& s : slots_)
    if (s.set)
      return true;
  return false;
}

std::vector<LimitMargin> MarginRecorder::margins() const {
  std::vector<LimitMargin> out;
  for (size_t k = 0; k < slots_.size(); ++k) {
    const Slot& s = slots_[k];
    // A key that was never compared is left out; its zeroed slot would otherwise read as a margin
    // of exactly 0.
    if (!s.set)
      continue;
    LimitMargin m;
    m.key = QLatin1String(kKeys[k].name);
    m.value = s.value;
    m.limit = s.limit;
    m.margin = s.margin;
    // Without the test for 0, a record of one pass would get a string holding a NUL character
    // instead of an empty one.
    m.pass = s.pass == 0 ? QString() : QString(QLatin1Char(s.pass));
    const QString lines = QLatin1String(s.rxLines ? "RX" : "TX");
    const QString columns = QLatin1String(s.rxLines ? "TX" : "RX");
    // Lines and columns are counted from 0 and shown from 1; a chip keeps its raw index.
    const int a = s.where.a + 1, b = s.where.b + 1;
    switch (s.where.kind) {
    case 1:
      m.where = lines + QString::number(a);
      break;
    case 2:
      m.where = columns + QString::number(a);
      break;
    // TX is named first in either pass. With a = 3 and b = 7, the x pass gives TX3/RX7, while the
    // y pass, whose lines are RX, gives TX7/RX3.
    case 3:
      m.where = s.rxLines ? QStringLiteral("TX%1/RX%2").arg(b).arg(a)
                          : QStringLiteral("TX%1/RX%2").arg(a).arg(b);
      break;
    case 4:
      m.where = QStringLiteral("chip %1").arg(s.where.a);
      break;
    default:
      break;
    }
    out.push_back(std::move(m));
  }
  return out;
}

QJsonArray marginsJson(const std::vector<LimitMargin>& margins) {
  QJsonArray list;
  for (const LimitMargin& m : margins)
    list.append(QJsonObject{{"key", m.key},
                            {"value", m.value},
                            {"limit", m.limit},
                            {"margin", m.margin},
                            {"where", m.where},
                            {"pass", m.pass}});
  return list;
}

// Clears *out first and stops at the first bad entry, so after a failure *out holds the entries
// before it.
bool marginsFromJson(const QJsonArray& list, std::vector<LimitMargin>* out, std::string* error) {
  out->clear();
  for (int i = 0; i < list.size(); ++i) {
    // An element that is no object becomes an empty one here and fails the key check.
    const QJsonObject o = list.at(i).toObject();
    const std::string what = "margins[" + std::to_string(i) + "]";
    if (!o.value("key").isString() || o.value("key").toString().isEmpty()) {
      *error = what + " has no \"key\"";
      return false;
    }
    LimitMargin m;
    m.key = o.value("key").toString();
    for (const auto& [name, to] :
         {std::make_pair("value", &m.value), std::make_pair("limit", &m.limit),
          std::make_pair("margin", &m.margin)}) {
      const QJsonValue v = o.value(QLatin1String(name));
      if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        *error = what + " \"" + name + "\" must be a number";
        return false;
      }
      *to = v.toDouble();
    }
    // Both texts are optional: a missing one reads as empty, which stands for the whole panel or a
    // single pass.
    m.where = o.value("where").toString();
    m.pass = o.value("pass").toString();
    out->push_back(std::move(m));
  }
  return true;
}

QString limitsHash(const ConfigSection& limits) {
  QByteArray text;
  for (const auto& [key, value] : limits) // a std::map: in key order
    text += key.toUtf8() + '=' + value.toString().toUtf8() + '\n';
  // Changing the line format above, or the 12 digits kept here, makes new hashes differ from
  // stored ones for the same limits.
  return QString::fromLatin1(
      QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(12));
}
