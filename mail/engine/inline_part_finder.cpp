/*
 * Resolves a reference to the index of the inline part it names, using two caseless tries over
 * Content-IDs and file names that the constructor fills once. The tries only propose candidates:
 * each lookup confirms them by comparing the real strings, and KeepFirst reduces the hits to the
 * lowest index, so list order decides between duplicates. ContentIdAt serves running text, NamedBy
 * whole attribute values.
 */
#include "mail/engine/inline_part_finder.h"

#include <algorithm>
#include <unordered_map>

namespace vl {
namespace {

// A character that may continue a Content-ID.
bool IsIdChar(QChar ch) { return ch.isLetterOrNumber() || QStringView(u"!#$%&*+-/=?^_`{|}~.@").contains(ch); }

// Keeps the lower of two part indexes (-1: none).
void KeepFirst(int& first, int index) {
  if (index >= 0 && (first < 0 || index < first)) first = index;
}

}  // namespace

TInlinePartFinder::TInlinePartFinder(const QList<TInlinePart>& parts) : parts_(parts) {
  // The stored index is the position in parts_, so the list must not be reordered or shortened
  // after this loop.
  for (int i = 0; i < int(parts_.size()); ++i) {
    ids_.Add(parts_[i].ContentId, i);
    files_.Add(parts_[i].File, i);
  }
}

QStringList TInlinePartFinder::Names(int index) const {
  const TInlinePart& part = parts_[index];
  QStringList names;
  for (const QString& name : {QStringLiteral("cid:") + part.ContentId, part.ContentId, part.File}) {
    names << name << u'"' + name + u'"';
  }
  return names;
}

int TInlinePartFinder::ContentIdAt(const QString& text, qsizetype from) const {
  int first = -1;
  ids_.ForEachPrefix(QStringView(text).mid(from), [&](qsizetype length, const TCaselessTrie::TEntries& entries) {
    const qsizetype end = from + length;
    // With parts "a" and "ab", the text "ab>" also reaches the entry of "a", but the 'b' after it
    // continues the ID, so only "ab" counts.
    if (end < text.size() && IsIdChar(text[end])) return;
    KeepFirst(first, TCaselessTrie::FirstConfirmed(entries, [&](int index) {
                return QStringView(text).mid(from, length).compare(parts_[index].ContentId, Qt::CaseInsensitive) == 0;
              }));
  });
  return first;
}

int TInlinePartFinder::NamedBy(const QString& value) const {
  int first = -1;
  const auto lookUp = [&](const TCaselessTrie& names, QStringView name) {
    const TCaselessTrie::TEntries* entries = names.Find(name);
    if (!entries) return;
    KeepFirst(first, TCaselessTrie::FirstConfirmed(
                         *entries, [&](int index) { return Names(index).contains(value, Qt::CaseInsensitive); }));
  };
  // The value, and what stands between its double quotes, may be a name.
  QStringView forms[2] = {value, QStringView()};
  if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
    forms[1] = QStringView(value).mid(1, value.size() - 2);
  }
  for (const QStringView form : forms) {
    lookUp(ids_, form);
    lookUp(files_, form);
    // The second form has lost its quotes, so a quoted "cid:x" is looked up as x too.
    if (form.startsWith(u"cid:", Qt::CaseInsensitive)) lookUp(ids_, form.mid(4));
  }
  // Whether the value holds '\' + a file name does not depend on where: each
  // part that needs asking is asked once.
  std::unordered_map<int, bool> holds;
  const auto confirmHolds = [&](int index) {
    const auto [known, added] = holds.try_emplace(index, false);
    if (added) known->second = value.contains(u'\\' + parts_[index].File, Qt::CaseInsensitive);
    return known->second;
  };
  // For "C:\tmp\pic.gif" this tries "tmp\pic.gif", then "pic.gif". A prefix is enough, so
  // "\pic.gif.bak" also names the part "pic.gif".
  for (qsizetype slash = value.indexOf(u'\\'); slash >= 0; slash = value.indexOf(u'\\', slash + 1)) {
    files_.ForEachPrefix(QStringView(value).mid(slash + 1), [&](qsizetype, const TCaselessTrie::TEntries& entries) {
      KeepFirst(first, TCaselessTrie::FirstConfirmed(entries, confirmHolds));
    });
  }
  return first;
}

}  // namespace vl
