#include "dbengine/core/pattern_match.h"

#include <algorithm>
#include <atomic>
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

// ---- compiled LIKE patterns ------------------------------------------------------------------

namespace {

// A "_" among the keys, and the trail half of a character without one.
constexpr std::uint64_t kAnyChar = ~std::uint64_t{0};
constexpr std::uint32_t kNoTrail = 0xFFFFFFFFu;

std::atomic<std::uint64_t> compiledPatterns{0};

}  // namespace

// A character's key: its lead byte's key, then its trail byte's (kNoTrail for
// a one-byte character).  Two characters are equal under LikeCompareChar
// exactly when their keys are: no collation makes a lead byte equal to a byte
// that leads nothing, so a text's one-byte character never meets a two-byte
// literal of the same weight.
std::uint64_t TLikePattern::KeyOf(unsigned char Lead, int Trail) const {
  const std::uint32_t trail = Trail < 0 ? kNoTrail : CharKeys_[static_cast<unsigned char>(Trail)];
  return (std::uint64_t{CharKeys_[Lead]} << 32) | trail;
}

// The characters of a text one at a time, as keys.
class TLikePattern::TTextReader {
 public:
  TTextReader(const TLikePattern& Pattern, std::string_view Text) : Pattern_(Pattern), Text_(Text) {}

  bool Next(std::uint64_t& Key) {
    if (At_ >= Text_.size()) return false;
    const auto lead = static_cast<unsigned char>(Text_[At_]);
    if (Pattern_.LeadBytes_[lead] && At_ + 1 < Text_.size()) {
      Key = Pattern_.KeyOf(lead, static_cast<unsigned char>(Text_[At_ + 1]));
      At_ += 2;
    } else {
      Key = Pattern_.KeyOf(lead, -1);
      ++At_;
    }
    return true;
  }

 private:
  const TLikePattern& Pattern_;
  std::string_view Text_;
  std::size_t At_ = 0;
};

// The first place of a run between two "%"s, fed the text's characters one
// by one from where the run may begin: its leading "_"s skip characters, its
// core is found by its border table (or, holding "_", tried at each place
// over a window of the last characters), its trailing "_"s take characters
// after it.  Feed answers true with the character that completes the run.
class TLikePattern::TRunSearch {
 public:
  TRunSearch(const TLikePattern& Pattern, std::uint64_t& Steps) : Pattern_(Pattern), Steps_(Steps) {}

  void Start(const TRun& Run) {
    Run_ = &Run;
    Core_ = Pattern_.Keys_.data() + Run.First + Run.Lead;
    CoreCount_ = Run.Count - Run.Lead - Run.Trail;
    Skip_ = Run.Lead;
    Matched_ = 0;
    Fed_ = 0;
    After_ = -1;
    if (Run.Gapped) Window_.assign(CoreCount_, 0);
  }

  bool Feed(std::uint64_t Key) {
    if (Skip_ > 0) {
      --Skip_;
      return Skip_ == 0 && CoreCount_ == 0;
    }
    if (After_ >= 0) return --After_ == 0;
    if (Run_->Gapped ? !FeedWindow(Key) : !FeedCore(Key)) return false;
    After_ = static_cast<std::int64_t>(Run_->Trail);
    return After_ == 0;
  }

 private:
  // Border-table search: true when the core ends with Key.
  bool FeedCore(std::uint64_t Key) {
    const std::uint32_t* failure = Pattern_.Failure_.data() + Run_->First + Run_->Lead;
    for (;;) {
      ++Steps_;
      if (Core_[Matched_] == Key) break;
      if (Matched_ == 0) return false;
      Matched_ = failure[Matched_ - 1];
    }
    if (++Matched_ < CoreCount_) return false;
    return true;
  }

  // A core that holds "_": compared whole with the last characters.
  bool FeedWindow(std::uint64_t Key) {
    Window_[Fed_ % CoreCount_] = Key;
    ++Fed_;
    if (Fed_ < CoreCount_) return false;
    const std::uint64_t first = Fed_ - CoreCount_;
    for (std::uint32_t i = 0; i < CoreCount_; ++i) {
      ++Steps_;
      const std::uint64_t wanted = Core_[i];
      if (wanted != kAnyChar && wanted != Window_[(first + i) % CoreCount_]) return false;
    }
    return true;
  }

  const TLikePattern& Pattern_;
  std::uint64_t& Steps_;
  const TRun* Run_ = nullptr;
  const std::uint64_t* Core_ = nullptr;
  std::uint32_t CoreCount_ = 0;
  std::uint32_t Skip_ = 0;
  std::uint32_t Matched_ = 0;
  std::uint64_t Fed_ = 0;
  std::int64_t After_ = -1;
  std::vector<std::uint64_t> Window_;
};

TLikePattern::TLikePattern(std::uint32_t Locale, std::string_view Pattern, char Escape)
    : Locale_(Locale), Escape_(Escape) {
  compiledPatterns.fetch_add(1, std::memory_order_relaxed);
  for (int c = 0; c < 256; ++c) {
    CharKeys_[c] = CharCollationKey(Locale, static_cast<char>(c));
    LeadBytes_[c] = Locale != 0 && IsLeadByte(Locale, static_cast<unsigned char>(c));
  }
  Pattern = UpToTerminator(Pattern);
  Runs_.emplace_back();
  const auto literal = [&](std::string_view Char) {
    Keys_.push_back(KeyOf(static_cast<unsigned char>(Char[0]), Char.size() > 1 ? static_cast<unsigned char>(Char[1]) : -1));
  };
  while (!Pattern.empty()) {
    if (Escape != '\0' && Pattern[0] == Escape) {
      Pattern.remove_prefix(1);
      const std::string_view Char = FirstChar(Locale, Pattern);
      if (Char.empty()) {  // an escape at the end: the terminator, which no character matches
        NeverMatches_ = true;
        break;
      }
      literal(Char);
      Pattern.remove_prefix(Char.size());
    } else if (Pattern[0] == '%') {
      HasAnyRun_ = true;
      // Runs of "%" make one gap; a run after the first begins here.
      if (Runs_.size() == 1 || Runs_.back().First != Keys_.size()) {
        Runs_.back().Count = static_cast<std::uint32_t>(Keys_.size() - Runs_.back().First);
        Runs_.push_back({static_cast<std::uint32_t>(Keys_.size())});
      }
      Pattern.remove_prefix(1);
    } else if (Pattern[0] == '_') {
      Keys_.push_back(kAnyChar);
      Pattern.remove_prefix(1);
    } else {
      const std::string_view Char = FirstChar(Locale, Pattern);
      literal(Char);
      Pattern.remove_prefix(Char.size());
    }
  }
  Runs_.back().Count = static_cast<std::uint32_t>(Keys_.size() - Runs_.back().First);
  MinChars_ = Keys_.size();
  // The runs between: leading and trailing "_"s apart, a border table for a
  // core of characters only.
  if (Runs_.size() > 2) Failure_.assign(Keys_.size(), 0);
  for (std::size_t r = 1; r + 1 < Runs_.size(); ++r) {
    TRun& run = Runs_[r];
    const std::uint64_t* keys = Keys_.data() + run.First;
    while (run.Lead < run.Count && keys[run.Lead] == kAnyChar) ++run.Lead;
    while (run.Trail < run.Count - run.Lead && keys[run.Count - 1 - run.Trail] == kAnyChar) ++run.Trail;
    const std::uint64_t* core = keys + run.Lead;
    const std::uint32_t count = run.Count - run.Lead - run.Trail;
    run.Gapped = std::find(core, core + count, kAnyChar) != core + count;
    if (run.Gapped) continue;
    std::uint32_t* failure = Failure_.data() + run.First + run.Lead;
    for (std::uint32_t i = 1, border = 0; i < count; ++i) {
      while (border > 0 && core[i] != core[border]) border = failure[border - 1];
      if (core[i] == core[border]) ++border;
      failure[i] = border;
    }
  }
}

std::uint64_t TLikePattern::CompiledCount() { return compiledPatterns.load(std::memory_order_relaxed); }

bool TLikePattern::Matches(std::string_view Text, std::uint64_t* Steps) const {
  std::uint64_t steps = 0;
  struct TReport {
    std::uint64_t* Into;
    const std::uint64_t& Steps;
    ~TReport() {
      if (Into != nullptr) *Into = Steps;
    }
  } report{Steps, steps};
  Text = UpToTerminator(Text);
  if (NeverMatches_ || Text.size() < MinChars_) return false;
  TTextReader reader(*this, Text);
  std::uint64_t key = 0;
  // The first run begins the text.
  const TRun& first = Runs_.front();
  for (std::uint32_t i = 0; i < first.Count; ++i) {
    if (!reader.Next(key)) return false;
    ++steps;
    const std::uint64_t wanted = Keys_[first.First + i];
    if (wanted != kAnyChar && wanted != key) return false;
  }
  if (!HasAnyRun_) return !reader.Next(key);
  // The runs between find their first places one after the other, while
  // the last characters seen wait for the last run.
  const TRun& last = Runs_.back();
  std::vector<std::uint64_t> tail(last.Count);
  std::size_t next = 1;
  TRunSearch search(*this, steps);
  if (next + 1 < Runs_.size()) search.Start(Runs_[next]);
  std::uint64_t seen = 0;
  std::uint64_t taken = 0;  // the characters up to the end of the last run found
  while (reader.Next(key)) {
    if (last.Count > 0) tail[seen % last.Count] = key;
    ++seen;
    if (next + 1 < Runs_.size() && search.Feed(key)) {
      taken = seen;
      if (++next + 1 < Runs_.size()) search.Start(Runs_[next]);
    }
  }
  if (next + 1 < Runs_.size() || seen < last.Count || seen - last.Count < taken) return false;
  // The last run ends the text.
  for (std::uint32_t i = 0; i < last.Count; ++i) {
    ++steps;
    const std::uint64_t wanted = Keys_[last.First + i];
    if (wanted != kAnyChar && wanted != tail[(seen - last.Count + i) % last.Count]) return false;
  }
  return true;
}

bool PCharLike(std::uint32_t Locale, std::string_view Text, std::string_view Pattern, char Escape) {
  return TLikePattern(Locale, Pattern, Escape).Matches(Text);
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
