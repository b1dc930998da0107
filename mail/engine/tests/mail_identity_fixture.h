// What the mail engine's database tests share: an identity folder unpacked
// from the template the build made, opened as "DocDB" in the session
// "Session", with table components of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include "datalayer/tests/template_extraction.h"
#include "datalayer/identity_template.h"
#include "datalayer/tests/identity_fixture.h"
#include "datalayer/zip_archive.h"
#include "foundation/resource_folder.h"
#include "mail/engine/id_db_message.h"

namespace vl::testing {

class MailIdentityTest : public IdentityTest {
 protected:
  void SetUp() override {
    IdentityTest::SetUp();
    const QString archiveName = TemplateArchivePath();
    ASSERT_TRUE(QFileInfo::exists(archiveName)) << archiveName.toStdString();
    ExtractIdentityTemplate(QString::fromStdString(Scratch.Path()));
    Database->Open();
  }

  static QByteArray Bytes(const std::string& Text) { return QByteArray(Text.data(), static_cast<qsizetype>(Text.size())); }
  static QByteArray Column(orvane::TDataSet& DataSet, const char* Name) { return Bytes(DataSet.FieldByName(Name).AsString()); }
};

// The message tables open, an attachment folder, and stored messages bound
// to them.
class MailStoreTest : public MailIdentityTest {
 protected:
  void SetUp() override {
    MailIdentityTest::SetUp();
    Messages = NewTable("mail_messages");
    Messages->Open();
    Parts = NewTable("message_parts");
    Parts->Open();
    AttachmentsFolder = QString::fromStdString(Scratch.Folder()) + QStringLiteral("Attachments/");
    ASSERT_TRUE(QDir().mkpath(AttachmentsFolder));
  }
  void TearDown() override {
    Parts.reset();
    Messages.reset();
    MailIdentityTest::TearDown();
  }

  std::unique_ptr<TIdDBMessage> NewMessage() {
    auto message = std::make_unique<TIdDBMessage>();
    message->SetMessages(Messages.get());
    message->SetAttachments(Parts.get());
    message->SetRelatedParts(Parts.get());
    message->AttachmentsFolder = AttachmentsFolder;
    return message;
  }

  std::unique_ptr<TVlTable> Messages;
  std::unique_ptr<TVlTable> Parts;
  QString AttachmentsFolder;
};

}  // namespace vl::testing
