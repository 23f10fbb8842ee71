// Built-in profiles and the JSON reader of scenario files.
#include "sim/scenario.h"

#include "core/link/protocol.h"
#include "core/link/regular_file.h"
#include "sim/sim_param_table.h"
#include "sim/virtual_controller.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

// Turns a built-in name or a JSON file into a checked Scenario. loadScenario picks the source,
// parseScenario tells a list of controllers from a single one, and parseOneController reads the
// keys through Reader, which checks type and range. A failure travels up as false with a message
// in one shared string, to which the outer layers add the entry or the file name. The caller's
// Scenario is assigned only after the checks have passed. Panel, chip, touch and loader-area
// values are only checked here; they stay available in the raw JSON object kept with the result.
const char* const kKyProfile = R"({
  "variant": "KY", "vid": 13142, "pid": 12291, "usage": 1,
  "identity": "Mirelvatone Product", "productLine": "KY", "loaderName": "L2", "mode": "app",
  "userFirmware": {"name": "touch_a", "major": 2, "minor": 7},
  "coreFirmware": {"name": "c1", "major": 1, "minor": 4},
  "tx": 40, "rx": 24, "fps": 120, "threshold": 30, "points": 10, "resolution": 16,
  "pcbId": "KY40-24-A1", "latencyMs": 0
})";

// Without a coreFirmware key, parseOneController leaves that field as Scenario starts it. The
// pcbId has 24 hexadecimal digits, the most readPcbId takes for this variant.
const char* const kKymProfile = R"({
  "variant": "KYM", "vid": 13142, "pid": 12291, "usage": 83,
  "identity": "Mirelvatone2021.5", "productLine": "KYM", "loaderName": "M3", "mode": "app",
  "userFirmware": {"name": "kym_u", "major": 3, "minor": 2},
  "tx": 30, "rx": 50, "fps": 200, "threshold": 25, "points": 20, "resolution": 32,
  "pcbId": "0123456789ABCDEF01234567", "latencyMs": 0
})";

// Every key is checked for its type and range; a refusal names the key, so that a
// mistyped scenario never runs as something else, and no count in it can make the
// controller allocate or loop without bound.
class Reader {
public:
  Reader(const QJsonObject& o, std::string prefix, std::string* error)
      : o_(o), prefix_(std::move(prefix)), error_(error) {}

  // The prefix brings its own dot: "faults[2]." and "after" give "faults[2].after".
  std::string name(const char* key) const { return prefix_ + key; }

  // Returns false in every case, so that a caller can report and leave in one statement.
  bool fail(const char* key, const std::string& what) {
    *error_ = name(key) + " must be " + what + " (got " + describe(o_.value(key)) + ")";
    return false;
  }

  // Absent keys keep *out. Numbers must be whole and inside min..max.
  template <typename T> bool integer(const char* key, int64_t min, int64_t max, T* out) {
    if (!o_.contains(key))
      return true;
    const QJsonValue v = o_.value(key);
    int64_t n = 0;
    // The range is tested in 64 bits, before the cast to T. Otherwise 300 for a byte-sized T would
    // be stored as 44 instead of being refused.
    if (!wholeNumber(v, &n) || n < min || n > max)
      return fail(key, range(min, max));
    *out = static_cast<T>(n);
    return true;
  }
  // Also "0x…" (or decimal) text, as USB IDs are usually written.
  template <typename T> bool hexOrInteger(const char* key, int64_t min, int64_t max, T* out) {
    const QJsonValue v = o_.value(key);
    // An absent key is no string either, so it goes to integer, which keeps *out.
    if (!v.isString())
      return integer(key, min, max, out);
    bool ok = false;
    // Base 0 goes by the text's prefix: "0x3356" is 13142, "13142" is the same number, and a
    // leading 0 alone means octal.
    const qlonglong n = v.toString().toLongLong(&ok, 0);
    if (!ok || n < min || n > max)
      return fail(key, range(min, max) + ", as a number or \"0x…\" text");
    *out = static_cast<T>(n);
    return true;
  }
  bool text(const char* key, int maxBytes, std::string* out) {
    if (!o_.contains(key))
      return true;
    const QJsonValue v = o_.value(key);
    // The limit counts UTF-8 bytes, not characters, because the texts fill byte fields: "é" counts
    // as 2.
    if (!v.isString() || v.toString().toUtf8().size() > maxBytes)
      return fail(key, "a text of at most " + std::to_string(maxBytes) + " bytes");
    *out = v.toString().toStdString();
    return true;
  }
  bool oneOf(const char* key, const std::vector<std::string>& choices, std::string* out) {
    if (!o_.contains(key))
      return true;
    const std::string v = o_.value(key).toString().toStdString();
    // toString gives an empty string for a value of another type, so the type is tested as well as
    // the text.
    if (!o_.value(key).isString() ||
        std::find(choices.begin(), choices.end(), v) == choices.end()) {
      std::string list;
      for (const std::string& c : choices)
        list += (list.empty() ? "\"" : ", \"") + c + "\"";
      return fail(key, "one of " + list);
    }
    *out = v;
    return true;
  }
  bool boolean(const char* key, bool* out) {
    if (!o_.contains(key))
      return true;
    if (!o_.value(key).isBool())
      return fail(key, "true or false");
    *out = o_.value(key).toBool();
    return true;
  }
  // *present tells whether the key was there.
  bool object(const char* key, QJsonObject* out, bool* present = nullptr) {
    // Set before the type is checked, so it tells of the key's presence even when the value is
    // refused.
    if (present)
      *present = o_.contains(key);
    if (!o_.contains(key))
      return true;
    if (!o_.value(key).isObject())
      return fail(key, "an object");
    *out = o_.value(key).toObject();
    return true;
  }
  bool array(const char* key, int maxItems, QJsonArray* out, bool* present = nullptr) {
    if (present)
      *present = o_.contains(key);
    if (!o_.contains(key))
      return true;
    if (!o_.value(key).isArray() || o_.value(key).toArray().size() > maxItems)
      return fail(key, "an array of at most " + std::to_string(maxItems) + " items");
    *out = o_.value(key).toArray();
    return true;
  }

  // Static and without a key, so that it also serves array elements. JSON does not separate whole
  // numbers from others: 3.0 passes as 3, 2.5 is refused.
  static bool wholeNumber(const QJsonValue& v, int64_t* n) {
    if (!v.isDouble())
      return false;
    const double d = v.toDouble();
    // Beyond 2^53 a double no longer tells whole numbers apart; no key needs that.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
      return false;
    *n = static_cast<int64_t>(d);
    return true;
  }

private:
  static std::string range(int64_t min, int64_t max) {
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  }
  static std::string describe(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
      return v.toBool() ? "true" : "false";
    case QJsonValue::Double:
      // 17 significant digits tell any two doubles apart, so a value just beyond a limit is not
      // shown rounded to the limit.
      return QString::number(v.toDouble(), 'g', 17).toStdString();
    case QJsonValue::String: {
      // Cut to 40 characters, so that a long text does not swamp the message.
      std::string t = v.toString().left(40).toStdString();
      return "\"" + t + "\"";
    }
    case QJsonValue::Array:
      return "an array";
    case QJsonValue::Object:
      return "an object";
    // An absent key is of type Undefined and ends here too, as does a real null.
    default:
      return "null";
    }
  }

  // A reference, not a copy: the object has to outlive the Reader, and so does the string behind
  // error_.
  const QJsonObject& o_;
  std::string prefix_;
  std::string* error_;
};

// Item i of an array as an object, with its key path for messages.
bool itemObject(const QJsonArray& a, int i, const std::string& path, QJsonObject* out,
                std::string* error) {
  // An index outside the array gives an undefined value, which is refused here as well.
  if (!a.at(i).isObject()) {
    *error = path + "[" + std::to_string(i) + "] must be an object";
    return false;
  }
  *out = a.at(i).toObject();
  return true;
}

// Kept in 64 bits, the type in which Reader compares its limits.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

bool readFirmware(Reader& r, const char* key, SimFirmware* f, std::string* error) {
  QJsonObject o;
  bool present = false;
  if (!r.object(key, &o, &present))
    return false;
  // Without the key *f keeps what the caller put there.
  if (!present)
    return true;
  Reader fr(o, r.name(key) + ".", error);
  // Names fill 10 bytes of the identity answer with their zero byte.
  return fr.text("name", 9, &f->name) && fr.integer("major", -128, 255, &f->major) &&
         fr.integer("minor", -128, 255, &f->minor);
}

bool readFaults(Reader& r, std::vector<SimFault>* faults, std::string* error) {
  QJsonArray a;
  if (!r.array("faults", 256, &a))
    return false;
  // This table and the list given to oneOf below must hold the same names, since at() throws for a
  // name it lacks.
  static const std::map<std::string, SimFault::Op> ops = {
      {"SET", SimFault::Set}, {"GET", SimFault::Get},       {"OUT", SimFault::Out},
      {"IN", SimFault::In},   {"UNPLUG", SimFault::Unplug}, {"REPLUG", SimFault::Replug}};
  for (int i = 0; i < a.size(); ++i) {
    const std::string path = "faults[" + std::to_string(i) + "]";
    QJsonObject o;
    if (!itemObject(a, i, "faults", &o, error))
      return false;
    Reader fr(o, path + ".", error);
    std::string op;
    // oneOf accepts an absent key and would leave op empty, for which ops.at throws; so the key is
    // required here.
    if (!o.contains("op")) {
      *error = path + ".op is missing";
      return false;
    }
    if (!fr.oneOf("op", {"SET", "GET", "OUT", "IN", "UNPLUG", "REPLUG"}, &op))
      return false;
    // Keys missing from the entry keep the values that SimFault starts with.
    SimFault f;
    f.op = ops.at(op);
    if (!fr.integer("after", 0, 1000000000, &f.after) ||
        !fr.integer("count", 0, 1000000000, &f.count))
      return false;
    // A fault keyed to a command counts only the exchanges of that command.
    if (o.contains("command")) {
      if (f.op == SimFault::Unplug || f.op == SimFault::Replug) {
        *error = path + ".command applies to SET, GET, OUT and IN faults only";
        return false;
      }
      if (!fr.hexOrInteger("command", 0, 255, &f.command))
        return false;
    }
    faults->push_back(f);
  }
  return true;
}

// Which parameter names exist depends on the variant, so s.variant must have been read before this
// is called.
bool readParams(Reader& r, const Scenario& s, std::map<std::string, int>* params,
                std::vector<std::string>* invalid, std::string* error) {
  const bool kym = s.variant == "KYM";
  QJsonObject o;
  if (!r.object("params", &o))
    return false;
  Reader pr(o, "params.", error);
  // Walks the keys of the file rather than the table of parameters, so that a misspelt name is
  // refused instead of being ignored.
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string name = it.key().toStdString();
    if (simParamIndex(kym, name) < 0) {
      *error = "params." + name + ": no such parameter on a " + s.variant + " controller";
      return false;
    }
    int v = 0;
    if (!pr.integer(name.c_str(), kInt32Min, kInt32Max, &v))
      return false;
    (*params)[name] = v;
  }
  QJsonArray a;
  if (!r.array("invalidParams", 64, &a))
    return false;
  for (int i = 0; i < a.size(); ++i) {
    const std::string name = a.at(i).toString().toStdString();
    // The type is tested too, because a number or null in the array would otherwise turn into an
    // empty name.
    if (!a.at(i).isString() || simParamIndex(kym, name) < 0) {
      *error = "invalidParams[" + std::to_string(i) + "] must name a parameter of a " + s.variant +
               " controller";
      return false;
    }
    invalid->push_back(name);
  }
  return true;
}

bool readPcbId(Reader& r, Scenario* s, std::string* error) {
  if (!r.text("pcbId", 59, &s->pcbId))
    return false;
  // For the other variant the identifier is free text of up to 59 bytes.
  if (s->variant != "KYM")
    return true;
  // A KYM controller answers 12 bytes, written here as up to 24 hexadecimal digits.
  const std::string& id = s->pcbId;
  // isxdigit is undefined for negative values, which the bytes of non-ASCII text can be as a plain
  // char; hence the cast. An empty identifier passes, as all_of is true for an empty range.
  const bool hex = std::all_of(id.begin(), id.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex || id.size() > 24 || id.size() % 2 != 0) {
    *error = "pcbId must be up to 24 hexadecimal digits, in pairs, on a KYM controller (got \"" +
             id + "\")";
    return false;
  }
  return true;
}

// Only checks: the numbers read into n and seed are dropped, and n is used again for one key after
// another. Each refusal still names its key.
bool readPanel(Reader& r, std::string* error) {
  QJsonObject panel;
  if (!r.object("panel", &panel))
    return false;
  Reader pr(panel, "panel.", error);
  int n = 0;
  // The seed may go up to 0xFFFFFFFF, which a 32-bit int cannot hold.
  int64_t seed = 0;
  if (!pr.integer("baseline", 0, 255, &n) || !pr.integer("noise", 0, 127, &n) ||
      !pr.integer("deltaNoise", 0, 127, &n) || !pr.integer("uNoise", 0, 60, &n) ||
      !pr.integer("noiseSeed", 0, 0xFFFFFFFFLL, &seed))
    return false;
  QJsonArray defects;
  if (!pr.array("defects", 64, &defects))
    return false;
  for (int i = 0; i < defects.size(); ++i) {
    const std::string path = "panel.defects[" + std::to_string(i) + "]";
    QJsonObject d;
    if (!itemObject(defects, i, "panel.defects", &d, error))
      return false;
    Reader dr(d, path + ".", error);
    std::string kind, axis;
    if (!d.contains("kind")) {
      *error = path + ".kind is missing";
      return false;
    }
    if (!dr.oneOf("kind", {"openRx", "openTx", "short", "patch"}, &kind) ||
        !dr.oneOf("axis", {"rx", "tx"}, &axis))
      return false;
    // The positions are checked for each defect whatever its kind, and a key that is absent
    // passes.
    for (const char* key : {"line", "a", "b", "tx0", "tx1", "rx0", "rx1"})
      if (!dr.integer(key, 0, 255, &n))
        return false;
    if (!dr.integer("delta", -255, 255, &n))
      return false;
  }

  QJsonArray chips;
  if (!r.array("chips", 12, &chips))
    return false;
  for (int i = 0; i < chips.size(); ++i) {
    QJsonObject c;
    if (!itemObject(chips, i, "chips", &c, error))
      return false;
    Reader cr(c, "chips[" + std::to_string(i) + "].", error);
    int cols = 40;
    int startPin = 1;
    int endPin = 0;
    // The order matters: cols limits startPin, and both limit endPin. With cols 40 and startPin
    // 10, endPin may be 10 to 40. An absent endPin keeps 0 and is not compared.
    if (!cr.integer("cols", 1, 255, &cols) || !cr.integer("startPin", 0, cols, &startPin) ||
        !cr.integer("endPin", startPin, cols, &endPin))
      return false;
  }

  QJsonArray touches;
  if (!r.array("touches", 30, &touches))
    return false;
  for (int i = 0; i < touches.size(); ++i) {
    const std::string path = "touches[" + std::to_string(i) + "]";
    QJsonObject t;
    if (!itemObject(touches, i, "touches", &t, error))
      return false;
    for (const char* key : {"from", "to"}) {
      const QJsonValue v = t.value(key);
      // "to" may be missing, but "from" may not: its undefined value fails the array test below.
      if (!t.contains(key) && std::string(key) == "to")
        continue;
      int64_t x = 0, y = 0;
      // The tests run from left to right, so the elements are looked at only after the size is
      // known to be 2, and x and y are compared only once they have been read.
      if (!v.isArray() || v.toArray().size() != 2 || !Reader::wholeNumber(v.toArray().at(0), &x) ||
          !Reader::wholeNumber(v.toArray().at(1), &y) || x < 0 || y < 0 || x > 32767 || y > 32767) {
        *error = path + "." + key + " must be [x, y], each a whole number from 0 to 32767";
        return false;
      }
    }
    Reader tr(t, path + ".", error);
    if (!tr.integer("periodMs", 0, 3600000, &n) || !tr.integer("strength", -128, 127, &n))
      return false;
  }

  std::string text;
  // The serial-log answer is one 64-byte report.
  if (!r.text("uartLog", 64, &text))
    return false;
  // The host gives up after 50 not-ready answers; a few more show that it does.
  if (!r.integer("detectNotReady", 0, 1000, &n) || !r.integer("corruptPacket", -1, kInt32Max, &n))
    return false;
  return true;
}

// Takes the object beside the Reader because the value may have either of two types, while each
// Reader method accepts one.
bool readLoaderArea(Reader& r, const QJsonObject& o, std::string* error) {
  // The area's length travels as 16 bits.
  constexpr int kMaxArea = 0xFFFF;
  if (!o.contains("loaderArea"))
    return true;
  const QJsonValue v = o.value("loaderArea");
  if (v.isArray()) {
    const QJsonArray a = v.toArray();
    if (a.size() > kMaxArea)
      return r.fail("loaderArea", "at most 65535 bytes");
    for (int i = 0; i < a.size(); ++i) {
      int64_t b = 0;
      if (!Reader::wholeNumber(a.at(i), &b) || b < 0 || b > 255) {
        *error = "loaderArea[" + std::to_string(i) + "] must be a byte value from 0 to 255";
        return false;
      }
    }
    return true;
  }
  if (v.isString()) {
    // Blanks go before the digits are counted, so "0A 1B" becomes "0A1B", four digits for two
    // bytes.
    const QString hex = v.toString().remove(' ');
    const bool digits = std::all_of(hex.begin(), hex.end(), [](QChar c) {
      // The test against 128 comes before the cast, which keeps only the low byte: U+0141 would
      // otherwise be cut to 0x41 and pass as "A".
      return c.unicode() < 128 && std::isxdigit(static_cast<unsigned char>(c.unicode()));
    });
    if (digits && hex.size() % 2 == 0 && hex.size() / 2 <= kMaxArea)
      return true;
  }
  // Reached by values of another type as well as by texts with an odd number of digits, a foreign
  // character or too much data.
  return r.fail("loaderArea", "an array of byte values or a text of hexadecimal digit pairs "
                              "(blanks allowed), at most 65535 bytes");
}

} // namespace

namespace {

// Declared ahead because parseControllers calls it for each entry, while its body follows further
// down.
bool parseOneController(QJsonObject o, Scenario* out, std::string* error);

constexpr int kMaxControllers = 16;

// "controllers": every entry is a scenario of its own with its path and port.
bool parseControllers(const QJsonObject& o, Scenario* out, std::string* error) {
  // Refusing other keys here keeps a setting written beside the list from being silently without
  // effect.
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (it.key() != QLatin1String("controllers")) {
      *error = "a scenario with \"controllers\" takes no other key (got \"" +
               it.key().toStdString() + "\"): put it into each entry";
      return false;
    }
  }
  const QJsonValue v = o.value("controllers");
  if (!v.isArray() || v.toArray().isEmpty() || v.toArray().size() > kMaxControllers) {
    *error = "controllers must be an array of 1 to " + std::to_string(kMaxControllers) +
             " scenario objects";
    return false;
  }
  const QJsonArray a = v.toArray();
  std::vector<Scenario> list;
  for (int i = 0; i < a.size(); ++i) {
    const std::string at = "controllers[" + std::to_string(i) + "]";
    QJsonObject entry;
    if (!itemObject(a, i, "controllers", &entry, error))
      return false;
    if (entry.contains("controllers")) {
      *error = at + ": an entry cannot hold controllers of its own";
      return false;
    }
    // Default names count from 1: the first entry is "sim:controller1" on port "sim-1".
    const std::string n = std::to_string(i + 1);
    Scenario c;
    c.path = "sim:controller" + n;
    c.port = "sim-" + n;
    Reader r(entry, at + ".", error);
    if (!r.text("path", 200, &c.path) || !r.text("port", 64, &c.port))
      return false;
    // rfind with position 0 looks only at the start, so this tests for the "sim:" prefix.
    if (c.path.rfind("sim:", 0) != 0 || c.path == "sim:keyboard") {
      *error =
          at + ".path must be a \"sim:\" name other than sim:keyboard (got \"" + c.path + "\")";
      return false;
    }
    if (c.port.empty()) {
      *error = at + ".port must not be empty";
      return false;
    }
    // Comparing with the entries before this one is enough, as each pair is met once. Defaults
    // count too: a first entry with port "sim-2" clashes with a second entry that names no port.
    for (const Scenario& before : list) {
      if (before.path == c.path || before.port == c.port) {
        *error = at + ": path \"" + c.path + "\" and port \"" + c.port +
                 "\" must differ from every other controller's";
        return false;
      }
    }
    // Taken out so that the raw object kept for this controller holds its scenario keys without
    // these two.
    entry.remove("path");
    entry.remove("port");
    // parseOneController assigns a whole new Scenario to c, which would lose the path and port
    // read above; they are saved here and put back afterwards.
    const std::string path = c.path;
    const std::string port = c.port;
    // The inner message names only the key, so the entry is put in front, as in "controllers[1]:
    // tx must be ...".
    if (!parseOneController(entry, &c, error)) {
      *error = at + ": " + *error;
      return false;
    }
    c.path = path;
    c.port = port;
    list.push_back(c);
  }
  *out = list.front();
  // The result is a copy of the first controller that also carries the full list, the first one
  // included.
  out->controllers = list;
  return true;
}

} // namespace

bool parseScenario(const QByteArray& json, Scenario* out, std::string* error) {
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
  // Text that cannot be parsed gives a null document, so this one test catches it along with valid
  // JSON whose top level is not an object.
  if (!doc.isObject()) {
    *error = "scenario is not a JSON object: " + pe.errorString().toStdString();
    return false;
  }
  // The mere presence of the key decides, whatever its value; parseControllers then checks the
  // value.
  if (doc.object().contains("controllers"))
    return parseControllers(doc.object(), out, error);
  return parseOneController(doc.object(), out, error);
}

namespace {

bool parseOneController(QJsonObject o, Scenario* out, std::string* error) {
  // "profile": start from a built-in profile; the file's other keys replace its keys.
  if (o.contains("profile")) {
    const QJsonValue p = o.value("profile");
    if (p != QJsonValue("ky") && p != QJsonValue("kym")) {
      *error = "profile must be \"ky\" or \"kym\"";
      return false;
    }
    QJsonObject merged =
        QJsonDocument::fromJson(p == QJsonValue("kym") ? kKymProfile : kKyProfile).object();
    // Keys are replaced whole, not merged in depth: a file with "userFirmware": {"major": 3} drops
    // the profile's name and minor along with its major. The profile key itself is not carried
    // over.
    for (auto it = o.begin(); it != o.end(); ++it)
      if (it.key() != QLatin1String("profile"))
        merged[it.key()] = it.value();
    o = merged;
  }
  // Filled as a local and copied to *out at the end, so a refusal half way leaves the caller's
  // value untouched.
  Scenario s;
  // Holds the object after merging, so it includes the profile's keys that the file did not
  // replace.
  s.raw = o;
  Reader r(o, "", error);
  // Read before the other keys, because the defaults just below and the checks of pcbId and params
  // depend on it.
  if (!r.oneOf("variant", {"KY", "KYM"}, &s.variant))
    return false;
  // These defaults are set before the keys are read, so that productLine and usage given in the
  // file still win.
  if (s.variant == "KYM") {
    s.productLine = "KYM";
    s.usage = protocol::kKymUsage;
  }
  // Identity strings fill their fields of the identity answer; an identity of 20
  // characters runs into the product line, as on the wire.
  if (!r.hexOrInteger("vid", 0, 0xFFFF, &s.vid) || !r.hexOrInteger("pid", 0, 0xFFFF, &s.pid) ||
      !r.hexOrInteger("usage", 0, 0xFFFF, &s.usage) ||
      !r.boolean("vendorCollectionFirst", &s.vendorCollectionFirst) ||
      !r.text("identity", 20, &s.identity) || !r.text("productLine", 7, &s.productLine) ||
      !r.text("loaderName", 3, &s.loaderName) || !r.oneOf("mode", {"app", "loader"}, &s.mode))
    return false;
  if (!readFirmware(r, "userFirmware", &s.userFirmware, error))
    return false;
  // The presence is tested here so that the field is assigned only if the key exists; an empty
  // object still assigns one, with the values SimFirmware starts with.
  if (o.contains("coreFirmware")) {
    SimFirmware core;
    if (!readFirmware(r, "coreFirmware", &core, error))
      return false;
    s.coreFirmware = core;
  }
  if (!r.integer("tx", 0, 255, &s.tx) || !r.integer("rx", 0, 255, &s.rx) ||
      !r.integer("fps", 0, 32767, &s.fps) || !r.integer("threshold", 0, 255, &s.threshold) ||
      !r.integer("points", 0, 32767, &s.points) ||
      !r.integer("resolution", 0, 255, &s.resolution) ||
      !r.boolean("touchEnabled", &s.touchEnabled) ||
      !r.integer("dataReady", 0, 255, &s.dataReady) ||
      !r.integer("dataReadyAfterMs", -1, 600000, &s.dataReadyAfterMs) ||
      !r.integer("modeFlags", 0, 255, &s.modeFlags) ||
      !r.integer("timerCount", 0, 1 << 30, &s.timerStart) ||
      !r.integer("blockSize", 0, kInt32Max, &s.blockSize))
    return false;
  QJsonObject mcu2;
  bool hasMcu2 = false;
  if (!r.object("mcu2", &mcu2, &hasMcu2))
    return false;
  // Assigned only when the key is there, like coreFirmware; names missing inside the object keep
  // the values SimMcu2 starts with.
  if (hasMcu2) {
    // Name and line fill bytes 32..39 and 40..63 of the device-information answer.
    Reader mr(mcu2, "mcu2.", error);
    SimMcu2 m;
    if (!mr.text("name", 7, &m.name) || !mr.text("line", 23, &m.line) ||
        !mr.integer("major", -128, 255, &m.major) || !mr.integer("minor", -128, 255, &m.minor))
      return false;
    s.mcu2 = m;
  }
  // Both need s.variant, and parameters are looked up in the table of that variant.
  if (!readPcbId(r, &s, error) || !readParams(r, s, &s.params, &s.invalidParams, error))
    return false;
  int status = 0;
  // Read into a local first and assigned only if the key is present, so 0 in the file stays
  // distinct from no key at all.
  if (o.contains("kymReadStatus")) {
    if (!r.integer("kymReadStatus", 0, 255, &status))
      return false;
    s.kymReadStatus = status;
  }
  // The chain stops at the first check that fails, so the message is that of the first refusal and
  // no later check overwrites it.
  if (!readFaults(r, &s.faults, error) || !r.integer("latencyMs", 0, 1000, &s.latencyMs) ||
      !r.integer("openError", 0, 255, &s.openError) || !r.text("stateFile", 4096, &s.stateFile) ||
      !readPanel(r, error) || !readLoaderArea(r, o, error) || !checkSensorTestKeys(o, error) ||
      !checkFirmwareScenario(o, error) || !checkCalibrationScenario(o, error) ||
      !checkKeyRegionScenario(o, error))
    return false;
  *out = s;
  return true;
}

} // namespace

Scenario builtinScenario(const std::string& name) {
  Scenario s;
  std::string error;
  // Built-in profiles go through the same parser as files, so a change to the checks has to keep
  // accepting both texts. A name other than "kym" gives the KY profile.
  parseScenario(QByteArray(name == "kym" ? kKymProfile : kKyProfile), &s, &error);
  return s;
}

bool loadScenario(const std::string& nameOrPath, Scenario* out, std::string* error) {
  // The built-in names win over files: a file named "ky" in the current folder has to be given as
  // "./ky". An empty name means "ky".
  if (nameOrPath.empty() || nameOrPath == "ky" || nameOrPath == "kym") {
    *out = builtinScenario(nameOrPath.empty() ? "ky" : nameOrPath);
    return true;
  }
  // A scenario is a few kB of JSON; 4 MB leaves room for long fault lists and tables.
  constexpr size_t kMaxScenarioBytes = 4 << 20;
  std::string data;
  std::string why;
  // The size limit is passed to the reader, so an oversized file is to be refused before the JSON
  // parser sees it.
  if (!readRegularFile(nameOrPath, kMaxScenarioBytes, &data, &why)) {
    *error = "cannot read scenario file " + nameOrPath + ": " + why;
    return false;
  }
  // Puts the file name before the message about the key, so the user can tell which scenario was
  // refused.
  if (!parseScenario(QByteArray::fromStdString(data), out, error)) {
    *error = nameOrPath + ": " + *error;
    return false;
  }
  return true;
}
