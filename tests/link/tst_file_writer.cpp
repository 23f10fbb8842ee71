// The one writer, on real files: every failing step leaves the old file (or nothing), links
// are replaced or refused and never written through, other file types are refused.
#include "core/link/file_writer.h"

#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

Q_DECLARE_METATYPE(WriteStep)

namespace {

// A device node (the null device's numbers) at path, in the test's own folder: never a
// node of the system, which a faulty writer would replace. false where making one needs
// privileges the test does not have.
bool makeDeviceNode(const QString& path) {
  return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

} // namespace

class TestFileWriter : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  QString path(const QString& name) const { return dir_->filePath(name); }
  // Everything in the folder but the given names (temporary files left behind show here).
  QStringList entries() const {
    return QDir(dir_->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

private slots:
  void init() { dir_ = std::make_unique<QTemporaryDir>(); }
  void cleanup() { setWriteFault({}); }

  // A new file, the folder made on the way; a replaced file keeps its permissions.
  void writesAndReplaces() {
    QString error;
    QVERIFY(writeFileSafely(path("a/b/f.txt"), "one", &error));
    QCOMPARE(readFile(path("a/b/f.txt")), QByteArray("one"));
    QVERIFY(::chmod(QFile::encodeName(path("a/b/f.txt")).constData(), 0640) == 0);
    QVERIFY(writeFileSafely(path("a/b/f.txt"), "", &error));
    QCOMPARE(readFile(path("a/b/f.txt"), "missing"), QByteArray());
    QCOMPARE(QFileInfo(path("a/b/f.txt")).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                 QFile::ReadGroup);
    QCOMPARE(QDir(path("a/b")).entryList(QDir::Files | QDir::Hidden), QStringList{"f.txt"});
    WriteOptions secret;
    secret.ownerOnly = true;
    QVERIFY(writeFileSafely(path("a/b/f.txt"), "key", &error, secret));
    QCOMPARE(QFileInfo(path("a/b/f.txt")).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    WriteOptions noFolder;
    noFolder.createFolder = false;
    QVERIFY(!writeFileSafely(path("c/f.txt"), "x", &error, noFolder));
    QVERIFY(!QFileInfo::exists(path("c")));
  }

  // A failure at any step: false with the step and the reason, the old file as it was (or
  // no file), no temporary file left.
  void failingStep_data() {
    QTest::addColumn<WriteStep>("step");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("said");
    for (bool existing : {false, true}) {
      const char* e = existing ? " over a file" : "";
      QTest::addRow("open%s", e) << WriteStep::Open << existing << "creating the temporary file";
      QTest::addRow("write%s", e) << WriteStep::Write << existing << "writing";
      QTest::addRow("flush%s", e) << WriteStep::Flush << existing << "flushing";
      QTest::addRow("close%s", e) << WriteStep::Close << existing << "closing";
      QTest::addRow("rename%s", e) << WriteStep::Rename << existing << "renaming into place";
    }
  }
  void failingStep() {
    QFETCH(WriteStep, step);
    QFETCH(bool, existing);
    QFETCH(QString, said);
    if (existing)
      writeFixture(path("f.json"), "old");
    setWriteFault([step](const std::string&, WriteStep s) { return s == step ? ENOSPC : 0; });
    QString error;
    QVERIFY(!writeFileSafely(path("f.json"), QByteArray(10000, 'x'), &error));
    QCOMPARE(error, said + ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    if (existing)
      QCOMPARE(readFile(path("f.json")), QByteArray("old"));
    QCOMPARE(entries(), existing ? QStringList{"f.json"} : QStringList());
  }

  // A real limit on the file size (as a full disk): the write fails, nothing is left.
  void realWriteFailure() {
    struct rlimit old {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString error;
    const bool written = writeFileSafely(path("big.xls"), QByteArray(20000, 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    QVERIFY(!written);
    QVERIFY2(error.startsWith("writing: "), qPrintable(error));
    QCOMPARE(entries(), QStringList());
  }

  // What is at the target: a link is replaced by the file (its target untouched) or, for a
  // file the user named, refused; a FIFO, a device, a folder are refused and stay.
  void targets_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refuseLink");
    QTest::addColumn<bool>("written");
    QTest::addRow("link replaced") << "link" << false << true;
    QTest::addRow("link to nothing replaced") << "dangling" << false << true;
    QTest::addRow("link refused") << "link" << true << false;
    QTest::addRow("link to a folder refused") << "folderlink" << true << false;
    QTest::addRow("FIFO") << "fifo" << false << false;
    QTest::addRow("device") << "device" << false << false;
    QTest::addRow("folder") << "folder" << false << false;
  }
  void targets() {
    QFETCH(QString, kind);
    QFETCH(bool, refuseLink);
    QFETCH(bool, written);
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    writeFixture(victim, "keep");
    QString target = path("out.ini");
    if (kind == "link")
      QVERIFY(QFile::link(victim, target));
    else if (kind == "dangling")
      QVERIFY(QFile::link(elsewhere.filePath("none"), target));
    else if (kind == "folderlink")
      QVERIFY(QFile::link(elsewhere.path(), target));
    else if (kind == "fifo")
      QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    else if (kind == "device") {
      if (!makeDeviceNode(target))
        QSKIP("no device node can be made here (it needs the privilege)");
    } else
      QVERIFY(QDir().mkpath(target));
    WriteOptions o;
    o.refuseLink = refuseLink;
    QString error;
    QCOMPARE(writeFileSafely(target, "new", &error, o), written);
    QCOMPARE(readFile(victim), QByteArray("keep"));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"victim"});
    if (written) {
      QVERIFY(!QFileInfo(target).isSymLink());
      QCOMPARE(readFile(target), QByteArray("new"));
    } else {
      QVERIFY2(!error.isEmpty(), qPrintable(kind));
      QCOMPARE(entries(), QStringList{"out.ini"});
    }
  }

  // The "_N" rule: a name is taken by any of the suffixes, by a link even to nothing; a
  // unique write never replaces, also not a name that appears between choice and write.
  void uniqueNames() {
    const QStringList kinds{".xls", ".panel.json", ".png"};
    QCOMPARE(freeStem(dir_->path(), "r", kinds), QStringLiteral("r"));
    writeFixture(path("r.png"), "");
    QVERIFY(QFile::link(path("nothing"), path("r_2.xls")));
    QCOMPARE(freeStem(dir_->path(), "r", kinds), QStringLiteral("r_3"));
    QString error;
    QCOMPARE(writeFileUnique(dir_->path(), "r", ".xls", "a", &error, kinds), path("r_3.xls"));
    QCOMPARE(writeFileUnique(dir_->path(), "r", ".xls", "b", &error, kinds), path("r_4.xls"));
    QCOMPARE(readFile(path("r_3.xls")), QByteArray("a"));
    QVERIFY(QFileInfo(path("r_2.xls")).isSymLink());
    WriteOptions keep;
    keep.keepExisting = true;
    QVERIFY(!writeFileSafely(path("r_3.xls"), "c", &error, keep));
    QVERIFY(!writeFileSafely(path("r_2.xls"), "c", &error, keep));
    QCOMPARE(readFile(path("r_3.xls")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(path("nothing")));
  }
};

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_file_writer.moc"
