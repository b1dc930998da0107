#include "dbengine/core/pattern_match.h"

#include <functional>
#include <vector>

#include "dbengine/core/collation_tables.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/short_string.h"

namespace orvane {

namespace {

std::string_view UpToTerminator(std::string_view S) {
  const std::size_t Zero = S.find('\0');
  return Zero == std::string_view::npos ? S : S.substr(0, Zero);
}

enum class TTokenKind { Literal, AnyRun, OneChar };

struct TToken {
  TTokenKind Kind;
  std::string_view Char;  // the literal character (empty: the terminator)
};

std::string_view FirstChar(std::uint32_t Locale, std::string_view S) {
  std::string_view Rest = S;
  NextChar(Locale, Rest);
  return S.substr(0, S.size() - Rest.size());
}

// The matching loop shared by both matchers.  Chars of the text are consumed
// by Step; Equal tells whether the text's next character matches a literal.
template <class TStep, class TEqual>
bool MatchTokens(std::string_view Text, const std::vector<TToken>& Tokens, TStep Step,
                 TEqual Equal) {
  std::size_t Token = 0;
  std::string_view T = Text;
  bool AnyRunOpen = false;
  std::size_t AnyRunToken = 0;  // the token after the last any-run wildcard
  std::string_view AnyRunText;  // where the text stood when it was met
  while (!T.empty()) {
    if (Token < Tokens.size() && Tokens[Token].Kind == TTokenKind::AnyRun) {
      AnyRunOpen = true;
      AnyRunToken = ++Token;
      AnyRunText = T;
      continue;
    }
    if (Token < Tokens.size() &&
        (Tokens[Token].Kind == TTokenKind::OneChar || Equal(T, Tokens[Token].Char))) {
      Step(T);
      ++Token;
      continue;
    }
    if (!AnyRunOpen) return false;
    // Let the any-run wildcard take one more character and try again.
    Step(AnyRunText);
    T = AnyRunText;
    Token = AnyRunToken;
  }
  while (Token < Tokens.size() && Tokens[Token].Kind == TTokenKind::AnyRun) ++Token;
  return Token == Tokens.size();
}

}  // namespace

void NextChar(std::uint32_t Locale, std::string_view& P) {
  if (P.empty()) return;
  std::size_t Step = 1;
  if (Locale != 0 && IsLeadByte(Locale, static_cast<unsigned char>(P[0])) && P.size() >= 2 &&
      P[1] != '\0')
    Step = 2;
  P.remove_prefix(Step);
}

int LikeCompareChar(std::uint32_t Locale, std::string_view T, std::string_view P) {
  const char CT = T.empty() ? '\0' : T[0];
  const char CP = P.empty() ? '\0' : P[0];
  const int R = LocaleCompareChar(Locale, CT, CP);
  if (R != 0 || Locale == 0 || CT == '\0' || !IsLeadByte(Locale, static_cast<unsigned char>(CT)))
    return R;
  const char TrailT = T.size() >= 2 ? T[1] : '\0';
  const char TrailP = P.size() >= 2 ? P[1] : '\0';
  if (TrailT == '\0' && TrailP == '\0') return 0;
  if (TrailT == '\0') return -1;
  if (TrailP == '\0') return 1;
  return LocaleCompareChar(Locale, TrailT, TrailP);
}

bool PCharLike(std::uint32_t Locale, std::string_view Text, std::string_view Pattern, char Escape) {
  Text = UpToTerminator(Text);
  Pattern = UpToTerminator(Pattern);
  std::vector<TToken> Tokens;
  while (!Pattern.empty()) {
    if (Escape != '\0' && Pattern[0] == Escape) {
      Pattern.remove_prefix(1);
      const std::string_view Literal = FirstChar(Locale, Pattern);
      Tokens.push_back({TTokenKind::Literal, Literal});
      if (Literal.empty()) break;  // an escape at the end: the terminator, which no character matches
      Pattern.remove_prefix(Literal.size());
      continue;
    }
    if (Pattern[0] == '%') {
      Tokens.push_back({TTokenKind::AnyRun, {}});
      Pattern.remove_prefix(1);
      continue;
    }
    if (Pattern[0] == '_') {
      Tokens.push_back({TTokenKind::OneChar, {}});
      Pattern.remove_prefix(1);
      continue;
    }
    const std::string_view Literal = FirstChar(Locale, Pattern);
    Tokens.push_back({TTokenKind::Literal, Literal});
    Pattern.remove_prefix(Literal.size());
  }
  return MatchTokens(
      Text, Tokens, [Locale](std::string_view& T) { NextChar(Locale, T); },
      [Locale](std::string_view T, std::string_view Literal) {
        return !Literal.empty() && LikeCompareChar(Locale, T, Literal) == 0;
      });
}

bool MatchWildcard(std::string_view Text, std::string_view Pattern, bool SqlMode,
                   std::string_view Escape, bool CaseSensitive) {
  Text = UpToTerminator(Text.substr(0, kShortStringMax));
  Pattern = UpToTerminator(Pattern.substr(0, kShortStringMax));
  const char AnyRun = SqlMode ? '%' : '*';
  // The escape is one character; an empty or longer Escape text never equals
  // a pattern character.
  const bool HasEscape = Escape.size() == 1 && Escape[0] != '\0';
  std::vector<TToken> Tokens;
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    if (HasEscape && Pattern[I] == Escape[0] && I + 1 < Pattern.size()) {
      Tokens.push_back({TTokenKind::Literal, Pattern.substr(++I, 1)});
    } else if (Pattern[I] == AnyRun) {
      Tokens.push_back({TTokenKind::AnyRun, {}});
    } else if (SqlMode && Pattern[I] == '_') {
      Tokens.push_back({TTokenKind::OneChar, {}});
    } else {
      Tokens.push_back({TTokenKind::Literal, Pattern.substr(I, 1)});
    }
  }
  const std::uint32_t Flags = CaseSensitive ? 0 : kNormIgnoreCase;
  return MatchTokens(
      Text, Tokens, [](std::string_view& T) { T.remove_prefix(1); },
      [Flags](std::string_view T, std::string_view Literal) {
        return CompareLocaleText(kLocaleUserDefault, Flags, T.substr(0, 1), Literal) == 0;
      });
}

}  // namespace orvane
