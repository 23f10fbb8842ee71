// The stored sensorKey (AES-128 keyed by the network adapter address) and the login files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Files in the working folder's "config" subfolder (not the program's configuration folder).
namespace loginFiles {
constexpr const char* kLogin = "./config/login.ini";         // the encrypted key
constexpr const char* kLoginInfo = "./config/loginInfo.ini"; // a registration awaiting approval
constexpr const char* kClassify = "./config/classify.ini";   // the last upload's classification
} // namespace loginFiles

// ---- Network adapters (a seam: tests inject their own list) ----
// Fills *addresses with the hardware address of every adapter (empty entries allowed);
// false when the system's list cannot be read.
using AdapterListSource = std::function<bool(std::vector<QByteArray>* addresses)>;
// nullptr restores the system's list.
void setAdapterListSource(AdapterListSource source);

// An address as text: each byte in lower-case hexadecimal without leading zeros
// (0x0A gives "a", 0x00 gives "0").
QString adapterText(const QByteArray& address);
// The value that chooses among adapters: the low 32 bits are the OR over the bytes i of
// byte << (8 × i mod 32); the high 32 bits are all ones when any of these has bit 31 set.
quint64 adapterSelectionValue(const QByteArray& address);
// The text of the adapter whose selection value is greater than that of every adapter
// before it (starting from 0; the text stays empty when none is above 0): 1, or -1 when
// the adapter list cannot be read.
int readAdapterAddress(QString* text);

// ---- The key cipher: AES-128-ECB, PKCS #7, upper-case hexadecimal ----
// The AES key is the adapter text in a 16-byte array of zero bytes (at most 16 characters).
// Errors of the cipher or of the hexadecimal text give "fail".
QString encryptKeyWith(const QString& adapterText, const QString& plain);
QString decryptKeyWith(const QString& adapterText, const QString& hex);
// The same keyed by readAdapterAddress; an empty text when the adapters cannot be read.
QString encryptKey(const QString& plain);
QString decryptKey(const QString& hex);
// Whether a decrypted text can be a key: not empty, not "fail", valid UTF-8 without
// control characters (a key stored on another PC decrypts to noise or "fail").
bool usableKey(const QString& decrypted);

// ---- Login files ----
// Writes the encrypted key as the only line of login.ini: the config folder is created
// when missing, the file is written atomically and readable by its owner only. false and
// *error when the key cannot be encrypted or the file cannot be written.
bool storeSensorKey(const QString& key, QString* error);
// The first line of login.ini; nothing when the file is missing or cannot be used. For a
// file that is there but unusable (a FIFO, a folder, larger than such a file holds, not
// readable) *problem (when given) says what it is; it stays empty for a missing file.
std::optional<QString> readStoredKeyLine(QString* problem = nullptr);
// loginInfo.ini: "company =" + company, "email =" + email (owner-only, atomic).
bool writeLoginInfo(const QString& company, const QString& email, QString* error);
// Reads loginInfo.ini: in each line the text before the first "=" is the name, all after
// it the value; a name containing "company" sets *company, one containing "email" *email.
// false when the file cannot be opened.
bool readLoginInfo(QString* company, QString* email);
// classify.ini: one line.
bool writeClassify(const QString& classify, QString* error);
// Every line of classify.ini (empty when it cannot be opened).
QStringList readClassifyLines();
