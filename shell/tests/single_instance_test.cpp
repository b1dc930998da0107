// The single instance: the lock and the socket in the private runtime
// folder, requests of second starts (queued during start-up), peers of
// another user, broken requests, a first start killed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

#include "foundation/controls/tests/modal_answer.h"
#include "shell/instance_frames.h"
#include "shell/login_identity_dlg.h"
#include "shell/single_instance.h"
#include "shell/start_arguments.h"
#include "shell/tests/shell_fixture.h"

namespace vl::testing {
namespace {

class SingleInstanceTest : public ShellTest {
 protected:
  // Starts the program with the socket served; the login dialog (automatic
  // login off) keeps it in start-up until Answer runs.
  int StartServed(const QStringList& Arguments = {}) {
    EXPECT_TRUE(Instance.TryBecomeFirst());
    EXPECT_TRUE(Instance.Listen());
    Program = std::make_unique<TProgram>(Arguments, Arguments.join(QLatin1Char(' ')), &Instance);
    return Program->Start();
  }

  // A raw client: sends Bytes, then waits for the answer or the close.
  QByteArray Exchange(const QByteArray& Bytes, bool CloseAfterWrite = false, int WaitMs = 3000) {
    QLocalSocket socket;
    socket.connectToServer(TSingleInstance::SocketPath());
    EXPECT_TRUE(WaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    socket.write(Bytes);
    socket.flush();
    if (CloseAfterWrite) {
      socket.disconnectFromServer();
      WaitFor([] { return false; }, 200);
      return {};
    }
    QByteArray answer;
    WaitFor([&] {
      answer += socket.readAll();
      return socket.state() == QLocalSocket::UnconnectedState;
    }, WaitMs);
    return answer;
  }

  TSingleInstance Instance;
};

TEST_F(SingleInstanceTest, TheFolderIsPrivateAndTheSocketTheUsersOnly) {
  ListIdentities({{QStringLiteral("Jan"), QString()}});
  ASSERT_EQ(StartServed(), -1);
  const QString folder = TSingleInstance::InstanceFolder();
  EXPECT_TRUE(folder.startsWith(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"))));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(TSingleInstance::SocketPath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A second object of this process is a second start: refused.
  TSingleInstance second;
  EXPECT_FALSE(second.TryBecomeFirst());
}

TEST_F(SingleInstanceTest, ACommandDuringStartUpRunsAfterIt) {
  ListIdentities({{QStringLiteral("Jan"), QString()}}, QStringLiteral("Jan"), false);
  std::future<int> forwarded;
  vl::test::ModalAnswer<TLoginIdentityDlg> login([&](TLoginIdentityDlg& Dialog) {
    // A second start with /mail while the first still asks for the identity.
    forwarded = std::async(std::launch::async, [] {
      return TSingleInstance::Forward({QStringLiteral("Restore"), QStringLiteral("Inbox")}, 5000);
    });
    WaitFor([&] { return forwarded.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    EXPECT_EQ(Main().CurrentSection(), sectSummary);  // not run yet
    Dialog.accept();
  });
  ASSERT_EQ(StartServed(), -1);
  EXPECT_TRUE(login.Answered());
  ASSERT_TRUE(forwarded.valid());
  EXPECT_EQ(forwarded.get(), 0);
  EXPECT_EQ(Main().CurrentSection(), sectMail);
  EXPECT_TRUE(Main().IsSectionOpen(sectMail));
}

TEST_F(SingleInstanceTest, AForwardedFileReachesTheOpenCommand) {
  ListIdentities({{QStringLiteral("Jan"), QString()}});
  ASSERT_EQ(StartServed(), -1);
  QStringList opened;
  Main().ShellCommands.OnCmdOpenFile = [&](const QString& FileName, const QString&) { opened << FileName; };
  auto forwarded = std::async(std::launch::async, [] {
    return TSingleInstance::Forward(ForwardRequest({QStringLiteral("/tmp/list ąę.eml")}, QString()), 5000);
  });
  ASSERT_TRUE(WaitFor([&] { return forwarded.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(forwarded.get(), 0);
  EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/list ąę.eml")});
}

TEST_F(SingleInstanceTest, BrokenRequestsAreDroppedWhileTheWindowPaints) {
  ListIdentities({{QStringLiteral("Jan"), QString()}});
  ASSERT_EQ(StartServed(), -1);
  const int before = Main().CurrentSection();
  // A frame beyond the limit: the connection is closed without an answer.
  QByteArray oversized = QByteArray::fromHex("00000002") + EncodeFrame(QStringLiteral("Restore"));
  oversized += QByteArray::fromHex("7fffffff");
  EXPECT_EQ(Exchange(oversized), QByteArray());
  // Too many frames.
  EXPECT_EQ(Exchange(QByteArray::fromHex("00010000")), QByteArray());
  // Not UTF-8.
  EXPECT_EQ(Exchange(QByteArray::fromHex("0000000100000002c328")), QByteArray());
  // Cut: the client goes half-way through a frame; nothing runs.
  const QByteArray inbox = EncodeRequest({QStringLiteral("Restore"), QStringLiteral("Inbox")});
  Exchange(inbox.left(inbox.size() - 2), true);
  // Silent: connected, nothing sent; the window paints meanwhile and the
  // connection is closed after the time-out.
  QLocalSocket silent;
  silent.connectToServer(TSingleInstance::SocketPath());
  ASSERT_TRUE(WaitFor([&] { return silent.state() == QLocalSocket::ConnectedState; }));
  EXPECT_FALSE(Main().grab().isNull());
  EXPECT_TRUE(WaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, kRequestTimeoutMs + 2000));
  EXPECT_EQ(Main().CurrentSection(), before);
  // A good request still works afterwards.
  QByteArray answer = Exchange(inbox);
  int result = -1;
  EXPECT_TRUE(DecodeAnswer(answer, result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Main().CurrentSection(), sectMail);
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "setpriv needs root to take another user id";
  ListIdentities({{QStringLiteral("Jan"), QString()}});
  ASSERT_EQ(StartServed(), -1);
  const QString socketPath = TSingleInstance::SocketPath();
  const QString client = QStringLiteral(
      "import socket,struct,sys\n"
      "s=socket.socket(socket.AF_UNIX)\ns.settimeout(3)\n"
      "try:\n s.connect(sys.argv[1])\nexcept OSError:\n print('refused'); sys.exit(0)\n"
      "f=b'Close'\ns.sendall(struct.pack('>I',1)+struct.pack('>I',len(f))+f)\n"
      "try:\n d=s.recv(64)\nexcept OSError:\n d=b''\n"
      "print('answered' if d else 'dropped')\n");
  const auto runAsNobody = [&] {
    QProcess process;
    process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                              QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                                              QStringLiteral("-c"), client, socketPath});
    WaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  };
  // The private folder keeps the other user out altogether.
  EXPECT_EQ(runAsNobody(), QStringLiteral("refused"));
  // Even through an opened folder and socket, the peer's user id is checked.
  const auto passable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther;
  for (const QString& folder : {Home.Root(), Home.Path(QStringLiteral("run")), TSingleInstance::InstanceFolder()}) {
    QFile::setPermissions(folder, passable);
  }
  QFile::setPermissions(socketPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                        QFileDevice::WriteOther);
  EXPECT_EQ(runAsNobody(), QStringLiteral("dropped"));
  EXPECT_TRUE(Main().isVisible());  // "Close" did not run
  EXPECT_FALSE(Main().Closed);
}

TEST_F(SingleInstanceTest, AfterAKilledFirstStartTheNextIsFirst) {
  // The real program holds the lock and listens (it waits in its wizard).
  QProcess first;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  first.setProcessEnvironment(environment);
  first.start(QStringLiteral(RADEVADIV_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitFor([] { return QFileInfo::exists(TSingleInstance::SocketPath()); }, 20000));
  EXPECT_FALSE(Instance.TryBecomeFirst());
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  first.waitForFinished();
  EXPECT_TRUE(QFileInfo::exists(TSingleInstance::SocketPath()));  // left behind
  EXPECT_TRUE(Instance.TryBecomeFirst());
  EXPECT_TRUE(Instance.Listen());
  EXPECT_TRUE(Instance.Listening());
}

}  // namespace
}  // namespace vl::testing
