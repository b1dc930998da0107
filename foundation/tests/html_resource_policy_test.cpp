// Which addresses the HTML views may load.
#include "foundation/html_resource_policy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Builds a small folder tree on disk and checks which kind THtmlResourcePolicy::Classify gives
// each address, and which path it hands back. SetUp makes the files and links first, then
// registers one folder and one single file with the policy. The fixture tests change that policy
// through SetDocumentFolder, ClearAllowed and AllowRemote and classify again, so the order of
// statements inside a test matters. DecodeDataURL needs neither folder nor policy and is tested
// without the fixture.
class ResourcePolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // mkpath also makes missing parents, so "allowed/sub" creates "allowed" too. "allowed-not"
    // shares its first letters with "allowed", which a bare text prefix check would let through.
    for (const char* folder : {"allowed/sub", "outside", "allowed-not"}) QDir().mkpath(Path(folder));
    for (const char* file : {"allowed/a.gif", "allowed/sub/b#1.gif", "outside/secret.gif", "allowed-not/c.gif",
                             "single.gif"}) {
      QFile f(Path(file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Both links lie inside the allowed folder and point outside it. Their written paths look
    // allowed, so only resolving them shows where they lead.
    ASSERT_TRUE(QFile::link(Path("outside/secret.gif"), Path("allowed/link.gif")));
    ASSERT_TRUE(QFile::link(Path("outside"), Path("allowed/outlink")));
    policy_.AddAllowedFolder(Path("allowed"));
    policy_.AddAllowedFile(Path("single.gif"));
  }

  QString Path(const char* relative) const { return dir_.filePath(QString::fromUtf8(relative)); }
  // fromLocalFile encodes a '#' in a name, so "b#1.gif" stays one file name instead of losing
  // "#1.gif" as a fragment.
  QUrl FileUrl(const char* relative) const { return QUrl::fromLocalFile(Path(relative)); }

  QTemporaryDir dir_;
  THtmlResourcePolicy policy_;
};

TEST_F(ResourcePolicyTest, LocalFilesOnlyInsideAllowedFoldersOrFiles) {
  struct Case {
    QUrl url;
    THtmlResourceKind kind;
  };
  const Case cases[] = {
      {FileUrl("allowed/a.gif"), THtmlResourceKind::LocalFile},
      {FileUrl("allowed/sub/b#1.gif"), THtmlResourceKind::LocalFile},
      {FileUrl("single.gif"), THtmlResourceKind::LocalFile},
      {FileUrl("outside/secret.gif"), THtmlResourceKind::Refused},
      {FileUrl("allowed-not/c.gif"), THtmlResourceKind::Refused},  // a name that only begins alike
      {FileUrl("allowed/../outside/secret.gif"), THtmlResourceKind::Refused},
      {FileUrl("allowed/link.gif"), THtmlResourceKind::Refused},  // a link leading out
      {FileUrl("allowed/outlink/secret.gif"), THtmlResourceKind::Refused},
      {FileUrl("allowed/missing.gif"), THtmlResourceKind::Refused},
      {FileUrl("allowed/sub"), THtmlResourceKind::Refused},  // a folder is no file
      {QUrl(QStringLiteral("file:///etc/passwd")), THtmlResourceKind::Refused},
      {QUrl(QStringLiteral("a.gif")), THtmlResourceKind::Refused},  // relative
  };
  for (const Case& c : cases) {
    // A fresh variable per case, so a path left by an earlier case cannot hide one that was not
    // set.
    QString path;
    EXPECT_EQ(policy_.Classify(c.url, path), c.kind) << c.url.toString().toStdString();
    EXPECT_EQ(path.isEmpty(), c.kind != THtmlResourceKind::LocalFile) << c.url.toString().toStdString();
  }
  QString path;
  policy_.Classify(FileUrl("allowed/sub/b#1.gif"), path);
  // The returned path has its links resolved. The expected side is made canonical as well, because
  // the temporary folder may itself be reached through a link.
  EXPECT_EQ(path, QFileInfo(Path("allowed/sub/b#1.gif")).canonicalFilePath());
  policy_.ClearAllowed();
  EXPECT_EQ(policy_.Classify(FileUrl("allowed/a.gif"), path), THtmlResourceKind::Refused);
}

TEST_F(ResourcePolicyTest, TheDocumentFolderIsReplacedNotAdded) {
  QString path;
  policy_.SetDocumentFolder(Path("outside"));
  EXPECT_EQ(policy_.Classify(FileUrl("outside/secret.gif"), path), THtmlResourceKind::LocalFile);
  EXPECT_EQ(policy_.Classify(FileUrl("allowed/a.gif"), path), THtmlResourceKind::LocalFile);  // the owner's stays
  policy_.SetDocumentFolder(Path("allowed-not"));
  EXPECT_EQ(policy_.Classify(FileUrl("allowed-not/c.gif"), path), THtmlResourceKind::LocalFile);
  EXPECT_EQ(policy_.Classify(FileUrl("outside/secret.gif"), path), THtmlResourceKind::Refused);
  policy_.SetDocumentFolder(QString());
  EXPECT_EQ(policy_.Classify(FileUrl("allowed-not/c.gif"), path), THtmlResourceKind::Refused);
  // Only the folder from SetUp is left: an empty document folder takes the previous one away and
  // adds no entry of its own.
  EXPECT_EQ(policy_.AllowedFolders().size(), 1);
  policy_.SetDocumentFolder(Path("outside"));
  // ClearAllowed drops the document folder along with the owner's entries.
  policy_.ClearAllowed();
  EXPECT_EQ(policy_.Classify(FileUrl("outside/secret.gif"), path), THtmlResourceKind::Refused);
}

TEST_F(ResourcePolicyTest, RemoteDataAndOtherSchemes) {
  QString path;
  const QUrl remote(QStringLiteral("https://example.com/a.gif"));
  EXPECT_EQ(policy_.Classify(remote, path), THtmlResourceKind::Refused);
  policy_.AllowRemote = true;
  EXPECT_EQ(policy_.Classify(remote, path), THtmlResourceKind::Remote);
  EXPECT_EQ(policy_.Classify(QUrl(QStringLiteral("HTTP://example.com/")), path), THtmlResourceKind::Remote);
  // AllowRemote is on by now, yet an http address without a host is still refused.
  EXPECT_EQ(policy_.Classify(QUrl(QStringLiteral("http:///nohost")), path), THtmlResourceKind::Refused);
  EXPECT_EQ(policy_.Classify(QUrl(QStringLiteral("data:image/gif;base64,R0lG")), path), THtmlResourceKind::Data);
  EXPECT_EQ(policy_.Classify(QUrl(QStringLiteral("cid:part1@example")), path), THtmlResourceKind::Owner);
  EXPECT_EQ(policy_.Classify(QUrl(QStringLiteral("ftp://example.com/a")), path), THtmlResourceKind::Owner);
}

TEST(DataURL, Decodes) {
  struct Case {
    const char* url;
    bool ok;
    QByteArray content;
  };
  // Base64 "YWJj" stands for "abc". The content is raw bytes: "%C5%BC" becomes the two bytes C5
  // BC, whatever charset the address names.
  const Case cases[] = {
      {"data:text/plain;base64,YWJj", true, "abc"},
      {"data:,a%20b", true, "a b"},
      {"data:text/html;charset=utf-8,%C5%BC", true, "\xC5\xBC"},
      {"data:image/png;base64,!!!", false, ""},
      {"data:no-comma", false, ""},
      {"http://x/,y", false, ""},
  };
  for (const Case& c : cases) {
    QByteArray content;
    EXPECT_EQ(DecodeDataURL(QUrl(QString::fromLatin1(c.url)), content), c.ok) << c.url;
    EXPECT_EQ(content, c.content) << c.url;
  }
}

}  // namespace
}  // namespace vl
