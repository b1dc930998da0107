// The database descriptor files: golden records composed here from the
// format's table, round trips, damaged files, password widths, the 2.0
// marker file, and sharing between processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datalayer/db_descr2.h"
#include "datalayer/db_descr3.h"
#include "foundation/blowfish_cfb8.h"
#include "foundation/message_table.h"
#include "foundation/text_codec.h"

namespace vl {
namespace {

// Tests the descriptor classes against records built independently with Put, PutU32, PutDouble and
// Sum, so the expected bytes don't depend on the code being checked. Golden134 gives the full
// current record, Golden129 its short form and Golden95 the previous format; Resealed repairs the
// checksums after a deliberate change. DescriptorTest keeps the files in a temporary folder and
// turns a failed Open into its message. THolder keeps a descriptor open in a forked child, so that
// the open modes can be tried between two processes. The message constants separate bad content
// from a file that can't be opened or created.
const QString kDamaged = QStringLiteral("Plik velmo.db jest uszkodzony.");
// Expected for a missing file and for one that another process holds, as opposed to a file that
// was read and found bad.
const QString kCannotOpen =
    QStringLiteral("Nie można otworzyć bazy danych.\n\r(Niepoprawne hasło dostępu lub tożsamość wymaga naprawy)");
const QString kCannotCreate = QStringLiteral("Nie można utworzyć bazy danych.");

// ---- records composed byte by byte from the format's table ----

void Put(QByteArray& Bytes, int At, const QByteArray& Text) { Bytes.replace(At, Text.size(), Text); }
// Lowest byte first whatever the host's byte order: 1045 is 0x415 and is stored as 15 04 00 00.
void PutU32(QByteArray& Bytes, int At, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Bytes[At + i] = static_cast<char>(Value >> (8 * i));
}
void PutDouble(QByteArray& Bytes, int At, double Value) {
  // Copies the bit pattern and not the numeric value, so the double comes back exactly.
  std::uint64_t bits;
  std::memcpy(&bits, &Value, 8);
  for (int i = 0; i < 8; ++i) Bytes[At + i] = static_cast<char>(bits >> (8 * i));
}
std::uint32_t Sum(const QByteArray& Bytes, int Count) {
  std::uint32_t sum = 0;
  // The cast matters where char is signed: the byte 0xBF must add 191, not subtract 65.
  for (int i = 0; i < Count; ++i) sum += static_cast<std::uint8_t>(Bytes[i]);
  return sum;
}

// The halves and quarters in the dates are exact in binary, so the tests can compare the doubles
// for equality.
struct TGolden {
  QByteArray Version = "3.0";
  QByteArray Password = "tajne";
  QByteArray Owner = "Jan Kowalski";
  std::int32_t Language = 1045;
  double LastBackup = 45413.5;
  double LastCompact = 45000.25;
  bool LargeFile = true;
};

// Layout by offset: signature 0, version 16, password 26, owner 63, language 105, last backup 109,
// last compact 117, first checksum 125, large file flag 129, second checksum 130. The zero fill
// ends any text shorter than its field. Put doesn't check widths, so a text that is too long would
// run into the next field.
QByteArray Golden134(const TGolden& G) {
  QByteArray bytes(134, '\0');
  Put(bytes, 0, "Velmo Radevadiv");
  Put(bytes, 16, G.Version);
  // The password is padded with blanks to 25 characters before it is encrypted, so even an empty
  // one fills the field with cipher text.
  Put(bytes, 26, EncryptString(G.Password.leftJustified(25, ' ')));
  Put(bytes, 63, G.Owner);
  PutU32(bytes, 105, static_cast<std::uint32_t>(G.Language));
  PutDouble(bytes, 109, G.LastBackup);
  PutDouble(bytes, 117, G.LastCompact);
  // The order counts: this sum covers bytes 0 to 124, and the second covers 0 to 129, the first
  // sum and the flag included, so it has to be written last.
  PutU32(bytes, 125, Sum(bytes, 125));
  bytes[129] = G.LargeFile ? 1 : 0;
  PutU32(bytes, 130, Sum(bytes, 130));
  return bytes;
}

// The short form ends right after the first checksum, so it has neither the flag nor the second
// sum.
QByteArray Golden129(const TGolden& G) { return Golden134(G).left(129); }

// Recomputes both checksums (for records changed on purpose).
QByteArray Resealed(QByteArray Bytes) {
  PutU32(Bytes, 125, Sum(Bytes, 125));
  // A short record has no second sum to renew. In a full one it must follow the first, which it
  // covers.
  if (Bytes.size() >= 134) PutU32(Bytes, 130, Sum(Bytes, 130));
  return Bytes;
}

class DescriptorTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(Folder.isValid()); }

  QString Path(const QString& Name = QStringLiteral("velmo_db.dat")) const { return Folder.filePath(Name); }
  void WriteFile(const QByteArray& Bytes, const QString& Name = QStringLiteral("velmo_db.dat")) const {
    QFile file(Path(Name));
    // Truncate makes the file exactly as long as the bytes given; the length cases depend on that
    // when a shorter record follows a longer one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(Bytes), Bytes.size());
  }
  QByteArray ReadFile(const QString& Name = QStringLiteral("velmo_db.dat")) const {
    QFile file(Path(Name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The text of the EVelmoError that Open raises, empty when it opens.
  QString OpenError(TVlDBDescr& Descriptor) const {
    try {
      Descriptor.Open();
    } catch (const EVelmoError& error) {
      return error.Message();
    }
    return QString();
  }

  QTemporaryDir Folder;
};

TEST_F(DescriptorTest, GoldenRecordsReadWithEveryValue) {
  const TGolden golden;
  for (const bool shortForm : {false, true}) {
    SCOPED_TRACE(shortForm ? "129 bytes" : "134 bytes");
    WriteFile(shortForm ? Golden129(golden) : Golden134(golden));
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Path());
    descriptor.Open();
    EXPECT_TRUE(descriptor.Active());
    EXPECT_EQ(descriptor.DBVersion(), QStringLiteral("3.0"));
    EXPECT_EQ(descriptor.DBPassword(), QStringLiteral("tajne"));
    EXPECT_EQ(descriptor.DBOwner(), QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(descriptor.Language(), 1045);
    EXPECT_EQ(descriptor.LastBackup(), 45413.5);
    EXPECT_EQ(descriptor.LastCompact(), 45000.25);
    // The short form holds no flag and reads as false, although the golden values say true.
    EXPECT_EQ(descriptor.LargeFileSupport(), !shortForm);
  }
}

TEST_F(DescriptorTest, WriteGivesTheGoldenBytesAndTheShortFormGrows) {
  TGolden golden;
  // Matches what the short form reads as, so the record written next is expected with a zero flag.
  golden.LargeFile = false;
  WriteFile(Golden129(golden));
  TVlDBDescr3 descriptor;
  descriptor.SetFileName(Path());
  descriptor.Open();
  ASSERT_TRUE(descriptor.Write());
  // Writing turns the 129 bytes into the full 134, with the flag and the second checksum added.
  EXPECT_EQ(ReadFile(), Golden134(golden));

  golden.Owner = "Zażółć Gęślą";
  golden.Password = "nowe haslo";
  golden.LastBackup = 45500;
  golden.LargeFile = true;
  descriptor.SetDBOwner(QString::fromUtf8("Zażółć Gęślą"));
  descriptor.SetDBPassword(QStringLiteral("nowe haslo"));
  descriptor.SetLastBackup(45500);
  descriptor.SetLargeFileSupport(true);
  // A second write on the same open descriptor must replace the record in place and not add to the
  // file.
  ASSERT_TRUE(descriptor.Write());
  // The owner is stored with one byte to a character: the twelve characters of the name take
  // twelve bytes.
  golden.Owner = QByteArray("Za\xBF\xF3\xB3\xE6 G\xEA\x9Cl\xB9");  // Windows-1250
  EXPECT_EQ(ReadFile(), Golden134(golden));
  descriptor.Close();
  // After Close a write reports false and doesn't raise.
  EXPECT_FALSE(descriptor.Write());

  TVlDBDescr3 again;
  again.SetFileName(Path());
  again.Open();
  EXPECT_EQ(again.DBOwner(), QString::fromUtf8("Zażółć Gęślą"));
  EXPECT_EQ(again.DBPassword(), QStringLiteral("nowe haslo"));
}

TEST_F(DescriptorTest, CreateFileWritesTheDefaultRecord) {
  // Creating must not depend on what the file held before.
  WriteFile("old content that is no descriptor");
  TVlDBDescr3 descriptor;
  descriptor.SetFileName(Path());
  descriptor.SetOpenMode(omExclusive);
  descriptor.CreateFile();
  // CreateFile leaves the descriptor closed; Open is a separate step.
  EXPECT_FALSE(descriptor.Active());
  // Version, language and the large file flag keep the values of TGolden, which are also the
  // defaults of a new file.
  TGolden defaults;
  defaults.Password = "";
  defaults.Owner = "";
  defaults.LastBackup = 0;
  defaults.LastCompact = 0;
  EXPECT_EQ(ReadFile(), Golden134(defaults));

  TVlDBDescr3 readOnly;
  readOnly.SetFileName(Path());
  readOnly.SetOpenMode(omReadOnly);
  try {
    readOnly.CreateFile();
    ADD_FAILURE() << "created in read-only mode";
  } catch (const EVelmoError& error) {
    EXPECT_EQ(error.Message(), kCannotCreate);
  }
  // The refused creation must not have touched the record already there.
  EXPECT_EQ(ReadFile(), Golden134(defaults));
}

TEST_F(DescriptorTest, PasswordsKeepTwentyFiveCharacters) {
  // The 26th character is cut, so the alphabet loses its "z". Blanks at both ends are dropped and
  // those inside kept: "  ab c  " reads as "ab c", and blanks alone read as empty.
  const struct {
    QString Given;
    QString Read;
  } cases[] = {
      {QStringLiteral("abcdefghijklmnopqrstuvwxy"), QStringLiteral("abcdefghijklmnopqrstuvwxy")},
      {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("abcdefghijklmnopqrstuvwxy")},
      {QStringLiteral("   "), QString()},
      {QStringLiteral("  ab c  "), QStringLiteral("ab c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given.toStdString());
    TVlDBDescr3 writer;
    writer.SetFileName(Path());
    writer.SetOpenMode(omExclusive);
    writer.CreateFile();
    writer.SetOpenMode(omReadWrite);
    writer.Open();
    writer.SetDBPassword(c.Given);
    // The setter already applies the width and the trimming, so the value is the same before and
    // after it goes through the file.
    EXPECT_EQ(writer.DBPassword(), c.Read);
    ASSERT_TRUE(writer.Write());
    writer.Close();
    TVlDBDescr3 reader;
    reader.SetFileName(Path());
    reader.Open();
    EXPECT_EQ(reader.DBPassword(), c.Read);
  }
}

TEST_F(DescriptorTest, DamagedFilesAreRefused) {
  const QByteArray good = Golden134(TGolden());
  std::vector<std::pair<std::string, QByteArray>> damaged;
  for (int at = 0; at < 134; ++at) {
    QByteArray bytes = good;
    // The exclusive or always gives another value, for example 0x56 becomes 0x77. One changed byte
    // therefore either alters a sum or no longer matches it, wherever it sits.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
    damaged.emplace_back("byte " + std::to_string(at), bytes);
  }
  // Length 129 is left out here and in the next loop because it is the valid short form.
  for (int size = 0; size < 129; ++size) damaged.emplace_back("length " + std::to_string(size), good.left(size));
  for (int size = 130; size < 134; ++size) damaged.emplace_back("length " + std::to_string(size), good.left(size));
  QByteArray signature = good;
  Put(signature, 0, "Velmo Radevadix");
  // With the checksums renewed, the wrong signature is the one thing left to refuse.
  damaged.emplace_back("signature", Resealed(signature));
  QByteArray unterminated = good;
  // Sixteen characters fill the field up to the version, leaving no zero to end the signature.
  Put(unterminated, 0, "Velmo RadevadivX");
  damaged.emplace_back("signature without zero", Resealed(unterminated));

  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    WriteFile(bytes);
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Path());
    EXPECT_EQ(OpenError(descriptor), kDamaged);
    EXPECT_FALSE(descriptor.Active());
    EXPECT_FALSE(descriptor.Write());
  }

  TVlDBDescr3 missing;
  missing.SetFileName(Path(QStringLiteral("none.dat")));
  // A missing file gives the message for opening, not the one for damage.
  EXPECT_EQ(OpenError(missing), kCannotOpen);
}

TEST_F(DescriptorTest, FieldsWithoutZeroEndAtTheirFieldsEnd) {
  QByteArray bytes = Golden134(TGolden());
  // Ten bytes reach right up to the password at 26, and the 42 of the owner up to the language at
  // 105. With no zero to stop it, the reader must stop at the field's width.
  Put(bytes, 16, QByteArray(10, 'V'));
  Put(bytes, 63, QByteArray(42, 'o'));
  WriteFile(Resealed(bytes));
  TVlDBDescr3 descriptor;
  descriptor.SetFileName(Path());
  descriptor.Open();
  EXPECT_EQ(descriptor.DBVersion(), QString(10, u'V'));
  EXPECT_EQ(descriptor.DBOwner(), QString(42, u'o'));
  EXPECT_EQ(descriptor.DBPassword(), QStringLiteral("tajne"));

  // A password field of 37 characters and one the codec refuses.
  for (const QByteArray& stored : {QByteArray(37, 'A'), QByteArray("abc")}) {
    QByteArray withPassword = Golden134(TGolden());
    // Clears the whole field first; otherwise "abc" would be followed by the rest of the golden
    // password's cipher text.
    Put(withPassword, 26, QByteArray(37, '\0'));
    Put(withPassword, 26, stored);
    WriteFile(Resealed(withPassword));
    TVlDBDescr3 other;
    other.SetFileName(Path());
    other.Open();
    EXPECT_LE(other.DBPassword().size(), 25);
    // A stored text that can't be decoded gives an empty password, but the file still opens. For
    // the 37 characters just the upper bound of 25 is checked.
    if (stored.size() == 3) {
      EXPECT_EQ(other.DBPassword(), QString());
    }
  }
}

// ---- the previous format ----

QByteArray Golden95(const QByteArray& Password) {
  // The password comes before the version here, unlike in the current record: signature 0,
  // password 16, version 27, owner 37, language 79, last backup 83, and a single checksum at 91
  // over everything before it.
  QByteArray bytes(95, '\0');
  Put(bytes, 0, "Velmo Radevadiv");
  const BlowfishCfb8 cipher(PassPhraseKey(kDefaultLegacyPassPhrase));
  // This cipher mode gives as many bytes as it takes, so the ten padded characters fill bytes 16
  // to 25 and byte 26 stays zero.
  Put(bytes, 16, cipher.Encrypt(Password.leftJustified(10, ' ')));
  Put(bytes, 27, "2.0");
  Put(bytes, 37, "Anna Nowak");
  PutU32(bytes, 79, 1045);
  PutDouble(bytes, 83, 40000.5);
  PutU32(bytes, 91, Sum(bytes, 91));
  return bytes;
}

TEST_F(DescriptorTest, PreviousFormatReadsAndMarksItsFolder) {
  const QByteArray password = "stare";
  const QByteArray record = Golden95(password);
  ASSERT_EQ(record.mid(16, 10).indexOf('\0'), -1) << "the cipher text must hold no zero byte";
  WriteFile(record, QStringLiteral("velmo_db"));
  {
    TVlDBDescr2 descriptor;
    descriptor.SetFileName(Path(QStringLiteral("velmo_db")));
    descriptor.Open();
    EXPECT_EQ(descriptor.DBVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(descriptor.DBPassword(), QStringLiteral("stare"));
    EXPECT_EQ(descriptor.DBOwner(), QStringLiteral("Anna Nowak"));
    EXPECT_EQ(descriptor.LastBackup(), 40000.5);
    // The marker file lies beside the descriptor while it is open for writing and goes with Close.
    // A read-only open makes none.
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("lock_db"))));
    descriptor.Close();
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("lock_db"))));

    descriptor.SetOpenMode(omReadOnly);
    descriptor.Open();
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("lock_db"))));
    descriptor.Close();
    descriptor.SetOpenMode(omReadWrite);
    // Left open on purpose, so that the end of the block runs the destructor on an open
    // descriptor.
    descriptor.Open();
  }
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("lock_db")))) << "destroying an open descriptor closes it";

  for (int size = 0; size < 95; ++size) {
    WriteFile(record.left(size), QStringLiteral("velmo_db"));
    TVlDBDescr2 descriptor;
    descriptor.SetFileName(Path(QStringLiteral("velmo_db")));
    // Each length short of the full 95 bytes is refused, and a refused open leaves no marker
    // behind.
    EXPECT_EQ(OpenError(descriptor), kDamaged) << size;
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("lock_db"))));
  }
}

// ---- sharing between processes ----

// A child process that opens the descriptor in Mode, reports, and holds it
// until it is told to go.
class THolder {
 public:
  THolder(const QString& FileName, TDBOpenMode Mode) {
    // The child answers through the first pipe and waits on the second.
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      // Stays 'n' when Open raises. The block that follows destroys the descriptor before the
      // child leaves, since _exit runs no destructors.
      char answer = 'n';
      {
        TVlDBDescr3 descriptor;
        descriptor.SetFileName(FileName);
        descriptor.SetOpenMode(Mode);
        try {
          descriptor.Open();
          answer = descriptor.OpenMode() == Mode ? 'y' : 'r';
        } catch (...) {
        }
        (void)!::write(ready[1], &answer, 1);
        // Blocks until the parent closes its end, which reads as end of file. That works because
        // the child has closed its own copy of the writing end.
        char ignored;
        (void)!::read(done[0], &ignored, 1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    Done_ = done[1];
    char answer = 0;
    // The constructor returns once the child has answered, so the file is already held when the
    // test goes on. If the child ends without an answer, the read meets end of file and Answer_
    // stays 0.
    if (::read(ready[0], &answer, 1) == 1) Answer_ = answer;
    ::close(ready[0]);
  }
  ~THolder() {
    // The close must come before the wait: it is what lets the child go, and the other way round
    // both would wait forever. The wait makes sure that the file is released before the next case.
    if (Done_ >= 0) ::close(Done_);
    if (Pid_ > 0) ::waitpid(Pid_, nullptr, 0);
  }
  // 'y' opened as asked, 'r' fell back to read-only, 'n' refused.
  char Answer() const { return Answer_; }

 private:
  pid_t Pid_ = -1;
  int Done_ = -1;
  char Answer_ = 0;
};

TEST_F(DescriptorTest, ProcessesShareAsTheOpenModesSay) {
  WriteFile(Golden134(TGolden()));
  // Becomes equals Wanted in every row: a file held by another process is refused outright and
  // doesn't turn a read-write open into a read-only one.
  const struct {
    const char* What;
    TDBOpenMode Held;
    TDBOpenMode Wanted;
    bool Opens;
    TDBOpenMode Becomes;
  } cases[] = {
      {"read-write beside exclusive", omExclusive, omReadWrite, false, omReadWrite},
      {"read-only beside exclusive", omExclusive, omReadOnly, false, omReadOnly},
      {"exclusive beside read-write", omReadWrite, omExclusive, false, omExclusive},
      {"read-write beside read-write", omReadWrite, omReadWrite, true, omReadWrite},
      {"read-only beside read-write", omReadWrite, omReadOnly, true, omReadOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    THolder holder(Path(), c.Held);
    // Without a holder that opened as asked, the case would say nothing about sharing.
    ASSERT_EQ(holder.Answer(), 'y');
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Path());
    descriptor.SetOpenMode(c.Wanted);
    const QString error = OpenError(descriptor);
    EXPECT_EQ(descriptor.Active(), c.Opens);
    EXPECT_EQ(error, c.Opens ? QString() : kCannotOpen);
    EXPECT_EQ(descriptor.OpenMode(), c.Becomes);
  }

  // A file held elsewhere can't be replaced.
  THolder holder(Path(), omReadOnly);
  ASSERT_EQ(holder.Answer(), 'y');
  TVlDBDescr3 creator;
  creator.SetFileName(Path());
  creator.SetOpenMode(omExclusive);
  // Even a read-only holder keeps the file from being created anew, and the record must come
  // through unchanged.
  EXPECT_THROW(creator.CreateFile(), EVelmoError);
  EXPECT_EQ(ReadFile(), Golden134(TGolden()));
}

TEST_F(DescriptorTest, ReadOnlyFileFallsBackToReadOnly) {
  WriteFile(Golden134(TGolden()));
  // Takes away the write permission, so here it is the file itself and not another process that
  // stands in the way.
  ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0444), 0);
  {
    THolder other(Path(), omReadWrite);
    EXPECT_EQ(other.Answer(), 'r');
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Path());
    // No mode was set, yet the descriptor ends up read-only beside the child that fell back in the
    // same way.
    descriptor.Open();
    EXPECT_EQ(descriptor.OpenMode(), omReadOnly);
    EXPECT_EQ(descriptor.DBOwner(), QStringLiteral("Jan Kowalski"));
    // After the fallback the descriptor reads normally, but a write reports false.
    EXPECT_FALSE(descriptor.Write());

    TVlDBDescr3 exclusive;
    exclusive.SetFileName(Path());
    exclusive.SetOpenMode(omExclusive);
    // Exclusive has no fallback: it is refused with the message for opening, and creating the file
    // raises as well.
    EXPECT_EQ(OpenError(exclusive), kCannotOpen);
    EXPECT_THROW(exclusive.CreateFile(), EVelmoError);
  }
  EXPECT_EQ(ReadFile(), Golden134(TGolden()));
}

}  // namespace
}  // namespace vl
