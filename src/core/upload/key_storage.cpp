// Adapter address, the key cipher (Crypto++) and the login files written atomically.
#include "core/upload/key_storage.h"

#include "core/link/diagnostics.h"
#include "core/link/file_writer.h"
#include "core/link/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTextStream>

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/modes.h>

#include <array>
#include <cctype>
#include <mutex>

namespace {

// The login files hold a line or two; a larger one is not ours.
constexpr qint64 kMaxLoginFileBytes = 64 << 10;

// Keeps the sensor key encrypted on disk under a key derived from a network adapter's address, and
// reads and writes the small login files beside it. Storing picks one adapter, turns its address
// into text, encrypts with that text and writes the result atomically; reading returns the stored
// line, which the caller passes to decryptKey and then to usableKey. Both directions must choose
// the same adapter and spell its address alike, or a stored key no longer decrypts. The adapter
// source is shared state guarded by this mutex.
std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

// Hold sourceMutex() while touching the reference. An empty function stands for the system's list.
AdapterListSource& adapterSource() {
  static AdapterListSource source;
  return source;
}

bool systemAdapters(std::vector<QByteArray>* addresses) {
  for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
    QByteArray bytes;
    const QString text = nic.hardwareAddress();
    for (const QString& part : text.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
      bool ok = false;
      const uint v = part.toUInt(&ok, 16);
      if (!ok || v > 0xff) {
        // A part that is no byte voids the whole address, but the break leaves just the inner
        // loop: an empty entry is still added, and readAdapterAddress skips it.
        bytes.clear();
        break;
      }
      bytes.append(static_cast<char>(v));
    }
    addresses->push_back(bytes);
  }
  return true;
}

std::array<CryptoPP::byte, 16> cipherKey(const QString& adapterText) {
  std::array<CryptoPP::byte, 16> key{};
  const QByteArray text = adapterText.toLatin1();
  // Longer text is cut at 16 characters and shorter text leaves zero bytes behind it: a six-byte
  // address gives 6 to 12 characters.
  for (int i = 0; i < text.size() && i < 16; ++i)
    key[static_cast<size_t>(i)] = static_cast<CryptoPP::byte>(text[i]);
  return key;
}

// Writes text to path through the one writer (the config folder is created when
// missing; a link planted there is replaced, never written through). ownerOnly: the
// temporary file is created owner-only before anything is written to it.
bool writeFile(const QString& path, const QByteArray& text, bool ownerOnly, QString* error) {
  WriteOptions options;
  options.ownerOnly = ownerOnly;
  QString why;
  if (writeFileSafely(path, text, &why, options))
    return true;
  if (error)
    *error = QStringLiteral("cannot write %1: %2").arg(path, why);
  return false;
}

} // namespace

void setAdapterListSource(AdapterListSource source) {
  std::lock_guard<std::mutex> lock(sourceMutex());
  adapterSource() = std::move(source);
}

QString adapterText(const QByteArray& address) {
  QString text;
  // The spelling is part of the stored format: 00 1A 0B gives "01ab", and padding the bytes would
  // change the cipher key. The cast to uchar stops 0xF0 from being sign-extended.
  for (char c : address)
    text += QString::number(static_cast<uchar>(c), 16);
  return text;
}

quint64 adapterSelectionValue(const QByteArray& address) {
  quint32 low = 0;
  bool signBit = false;
  for (int i = 0; i < address.size(); ++i) {
    // The modulo keeps the shift below 32 and wraps later bytes round: in a six-byte address,
    // bytes 4 and 5 are ORed onto bytes 0 and 1.
    const quint32 shifted = static_cast<quint32>(static_cast<uchar>(address[i])) << ((8 * i) % 32);
    low |= shifted;
    signBit = signBit || (shifted & 0x80000000u) != 0;
  }
  // Works like sign extension: 01 00 00 80 00 00 gives 0xffffffff80000001, so an address whose
  // fourth byte is 0x80 or more outranks one with no such bit.
  return (signBit ? 0xffffffff00000000ull : 0ull) | low;
}

int readAdapterAddress(QString* text) {
  std::vector<QByteArray> addresses;
  AdapterListSource source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex());
    // The source is copied under the lock and called outside it, so a slow listing blocks nobody
    // and a source may itself call setAdapterListSource.
    source = adapterSource();
  }
  const bool ok = source ? source(&addresses) : systemAdapters(&addresses);
  if (!ok) {
    warnPrintf("reading the network adapter list failed\n");
    return -1;
  }
  quint64 best = 0;
  for (const QByteArray& a : addresses) {
    if (a.isEmpty())
      continue;
    const quint64 v = adapterSelectionValue(a);
    // Strictly greater: of equal values the first adapter wins, so list order matters. An address
    // of zeros is not chosen, and *text then keeps what the caller had in it.
    if (v > best) {
      best = v;
      *text = adapterText(a);
    }
  }
  return 1;
}

QString encryptKeyWith(const QString& adapterText, const QString& plain) {
  const auto key = cipherKey(adapterText);
  const std::string in = plain.toUtf8().toStdString();
  std::string out;
  try {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption enc(key.data(), key.size());
    // The source pumps all input while it is constructed, so out is complete on the next line.
    // Each filter owns the one attached to it, which is why nothing here is deleted.
    CryptoPP::StringSource source(in, true,
                                  new CryptoPP::StreamTransformationFilter(
                                      enc,
                                      new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), true),
                                      CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
  } catch (const CryptoPP::Exception& e) {
    warnPrintf("key encryption: %s\n", e.what());
    return QStringLiteral("fail");
  }
  return QString::fromLatin1(out.c_str());
}

QString decryptKeyWith(const QString& adapterText, const QString& hex) {
  const auto key = cipherKey(adapterText);
  const QByteArray in = hex.trimmed().toLatin1();
  // The decoder skips what is not a digit; a stored text must be nothing but digits.
  for (char c : in)
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      warnPrintf("key decryption: the stored text is not hexadecimal\n");
      return QStringLiteral("fail");
    }
  std::string out;
  try {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption dec(key.data(), key.size());
    // A text stored under another adapter mostly ends in bad padding and throws; now and then the
    // noise passes as padding, and usableKey has to catch it.
    CryptoPP::StringSource source(
        in.toStdString(), true,
        new CryptoPP::HexDecoder(new CryptoPP::StreamTransformationFilter(
            dec, new CryptoPP::StringSink(out), CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING)));
  } catch (const CryptoPP::Exception& e) {
    warnPrintf("key decryption: %s\n", e.what());
    return QStringLiteral("fail");
  }
  // The size is passed because noise may hold zero bytes. Invalid UTF-8 turns into replacement
  // characters, which usableKey looks for.
  return QString::fromUtf8(out.data(), static_cast<int>(out.size()));
}

QString encryptKey(const QString& plain) {
  QString adapter;
  // An empty result means that the adapters could not be read, as distinct from "fail" for a
  // cipher error; callers must test for both.
  if (readAdapterAddress(&adapter) != 1)
    return QString();
  return encryptKeyWith(adapter, plain);
}

QString decryptKey(const QString& hex) {
  QString adapter;
  if (readAdapterAddress(&adapter) != 1)
    return QString();
  return decryptKeyWith(adapter, hex);
}

bool usableKey(const QString& decrypted) {
  if (decrypted.isEmpty() || decrypted == QLatin1String("fail"))
    return false;
  if (decrypted.contains(QChar::ReplacementCharacter))
    return false;
  // Tabs and line breaks are refused along with the other control characters.
  for (const QChar c : decrypted)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      return false;
  return true;
}

bool storeSensorKey(const QString& key, QString* error) {
  const QString hex = encryptKey(key);
  // Checked before the file is touched, so a key that cannot be encrypted leaves the earlier
  // login.ini in place.
  if (hex.isEmpty() || hex == QLatin1String("fail")) {
    if (error)
      *error = QStringLiteral("the key cannot be encrypted (no network adapter address)");
    return false;
  }
  return writeFile(QString::fromLatin1(loginFiles::kLogin), hex.toLatin1() + '\n', true, error);
}

std::optional<QString> readStoredKeyLine(QString* problem) {
  QByteArray data;
  QString error;
  FileProblem why = FileProblem::None;
  if (!readRegularFile(QString::fromLatin1(loginFiles::kLogin), kMaxLoginFileBytes, &data, &error,
                       &why)) {
    if (problem && why != FileProblem::Missing)
      *problem = error;
    return std::nullopt;
  }
  // One line of hexadecimal text; a longer first line is not a stored key.
  const QByteArray line = data.left(data.indexOf('\n')).left(4095);
  return QString::fromLatin1(line).trimmed();
}

bool writeLoginInfo(const QString& company, const QString& email, QString* error) {
  // The reader does not trim values, so a space after "=" would become part of the company or
  // e-mail; the one before it belongs to the name, which is matched by contains().
  const QByteArray text = "company =" + company.toUtf8() + '\n' + "email =" + email.toUtf8() + '\n';
  return writeFile(QString::fromLatin1(loginFiles::kLoginInfo), text, true, error);
}

bool readLoginInfo(QString* company, QString* email) {
  QByteArray data;
  if (!readRegularFile(QString::fromLatin1(loginFiles::kLoginInfo), kMaxLoginFileBytes, &data,
                       nullptr))
    return false;
  QTextStream in(data, QIODevice::ReadOnly | QIODevice::Text);
  in.setCodec("UTF-8");
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      continue;
    const QString name = line.left(eq);
    const QString value = line.mid(eq + 1); // all of it: a company name may hold "="
    if (name.contains(QLatin1String("company")))
      *company = value;
    if (name.contains(QLatin1String("email")))
      *email = value;
  }
  // True means that the file was read, not that both names were found: a missing one leaves the
  // caller's text unchanged, and a repeated one takes its last value.
  return true;
}

bool writeClassify(const QString& classify, QString* error) {
  // Unlike the login files, this one keeps default permissions.
  return writeFile(QString::fromLatin1(loginFiles::kClassify), classify.toUtf8() + '\n', false,
                   error);
}

QStringList readClassifyLines() {
  QByteArray data;
  if (!readRegularFile(QString::fromLatin1(loginFiles::kClassify), kMaxLoginFileBytes, &data,
                       nullptr))
    return {};
  QStringList lines;
  QTextStream in(data, QIODevice::ReadOnly | QIODevice::Text);
  in.setCodec("UTF-8");
  // Reading stops after 1000 lines; the rest is dropped without notice.
  while (!in.atEnd() && lines.size() < 1000)
    lines << in.readLine();
  return lines;
}
