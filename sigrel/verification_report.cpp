#include "sigrel/verification_report.h"

namespace sigrel {
namespace {

// Blanks a viewer may show as nothing before a line's "***" (windows-1250).
bool IsLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\xA0';
}

bool StartsLikeAStatusLine(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsLeadingBlank(line[start])) ++start;
  return line.substr(start, 3) == "***";
}

const char* StatusWord(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::Good:
      return "good";
    case SignatureStatus::UnverifiedSigner:
      return "unverified signer";
    case SignatureStatus::Bad:
      break;
  }
  return "bad";
}

}  // namespace

std::string DefuseStatusLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (lineStart && StartsLikeAStatusLine(text.substr(i))) {
      out += "- ";
    }
    out += text[i];
    lineStart = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  }
  return out;
}

std::string VerifiedBlock(const SignatureReport& report, std::string_view text, std::time_t now) {
  // A user id is the key owner's text: no line breaks of its own in our block.
  std::string signer = report.signer;
  for (char& c : signer) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (!report.fingerprint.empty()) {
    signer += (signer.empty() ? "[" : " [") + report.fingerprint + "]";
  }
  // The signed text without its last line break: the block's lines are joined by CR.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);

  std::string block;
  block += "*** PGP Signature Status: ";
  block += StatusWord(report.status);
  block += "\r*** Signer: " + signer;
  block += "\r*** Signed: " + FormatLocalDateTime(report.signedAt);
  block += "\r*** Verified: " + FormatLocalDateTime(now);
  block += "\r*** BEGIN PGP VERIFIED MESSAGE ***\r";
  if (!text.empty()) {
    block += text;
    block += '\r';
  }
  block += "*** END PGP VERIFIED MESSAGE ***\r\n";
  return block;
}

std::string FormatLocalDateTime(std::time_t time) {
  std::tm parts{};
  localtime_r(&time, &parts);
  char formatted[32];
  const size_t length = std::strftime(formatted, sizeof formatted, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(formatted, length);
}

}  // namespace sigrel
