// The transfer tests that need Dovecot: its certificates made once per
// suite, a server per test, and connections to it.
#pragma once

#include <gtest/gtest.h>

#include "mail/engine/tests/pop3_fixture.h"
#include "mail/engine/tests/test_dovecot.h"

namespace vl::testing {

class DovecotTest : public MailTransferTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::DovecotUnavailable().isEmpty()) return;
    EnsureApplication();
    if (Certificates == nullptr) {
      Certificates = new test::TestCertificates();
      Certificates->TrustTestCA();
    }
  }
  void SetUp() override {
    const QString why = test::DovecotUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    MailTransferTest::SetUp();
    ASSERT_TRUE(Certificates->Ok());
  }
  void StartDovecot(const QString& Certificate = QStringLiteral("server"),
                    const QStringList& Users = {QStringLiteral("u1")}) {
    Dovecot = std::make_unique<test::TestDovecot>(*Certificates, Certificate, Users);
    ASSERT_TRUE(Dovecot->Ready()) << Dovecot->Log().toStdString();
  }
  TMailConnection Connection(TTlsMode Tls, const QString& User = QStringLiteral("u1")) const {
    TMailConnection c;
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = Tls == TTlsMode::Implicit ? Dovecot->TlsPort() : Dovecot->PlainPort();
    c.Tls = Tls;
    c.ConnectTimeoutMs = c.ReadTimeoutMs = 10000;
    c.UserName = User;
    c.Password = QStringLiteral("pw-") + User;
    return c;
  }

  // Shared by the suites of the executable; freed with the process.
  static inline test::TestCertificates* Certificates = nullptr;
  std::unique_ptr<test::TestDovecot> Dovecot;
};

}  // namespace vl::testing
