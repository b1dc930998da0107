// TMailConnection: how a mail worker reaches its server: host, port, the
// TLS mode, the time-outs and the login.  The coordinator derives it from an
// account row; tests build it directly (implicit TLS on any port).
//
// Contract:
// - TlsModeForPort: without ssl no TLS; with ssl implicit TLS on the
//   protocol's implicit port (995 for POP3, 465 for SMTP), else the
//   protocol's STARTTLS command.  Once chosen, STARTTLS is required: a server
//   that does not offer it ends the session before any login is sent.
// - Ports of the accounts table go through PortFromColumn / PortToColumn.
// - Time-outs in milliseconds; 0 or less means the default of 60 s.
#pragma once

#include <cstdint>

#include <QString>

namespace vl {

enum class TTlsMode : std::uint8_t { None, StartTLS, Implicit };

struct TMailConnection {
  static constexpr int kDefaultTimeoutMs = 60000;

  QString Host;
  int Port = 0;
  TTlsMode Tls = TTlsMode::None;
  int ConnectTimeoutMs = kDefaultTimeoutMs;
  int ReadTimeoutMs = kDefaultTimeoutMs;
  QString UserName;
  QString Password;

  int EffectiveConnectTimeout() const { return ConnectTimeoutMs > 0 ? ConnectTimeoutMs : kDefaultTimeoutMs; }
  int EffectiveReadTimeout() const { return ReadTimeoutMs > 0 ? ReadTimeoutMs : kDefaultTimeoutMs; }
};

// The accounts table keeps ports in a signed 16-bit column: ports above
// 32767 are stored as their two's complement and read back whole.
inline int PortFromColumn(int Stored) { return Stored & 0xFFFF; }
inline int PortToColumn(int Port) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(Port)); }

inline TTlsMode TlsModeForPort(bool Ssl, int Port, int ImplicitPort) {
  if (!Ssl) return TTlsMode::None;
  return Port == ImplicitPort ? TTlsMode::Implicit : TTlsMode::StartTLS;
}

}  // namespace vl
