// The mail routines that read received HTML and subjects, on the inputs a
// hostile message can bring: many frames without their end tag, many link
// targets, many inline references, a subject of stacked reply prefixes.  Each
// runs at n, 4n and 16n; time must grow with n, not with its square.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include "mail/engine/html_tags.h"
#include "mail/engine/inline_parts.h"
#include "mail/engine/mail_text_routines.h"
#include "mail/engine/msg_body.h"

namespace vl {
namespace {

QString Repeated(const QString& piece, benchmark::State& state) {
  return piece.repeated(static_cast<qsizetype>(state.range(0)));
}

void SetLength(benchmark::State& state, qsizetype length) {
  state.counters["chars"] = static_cast<double>(length);
}

void FramesWithoutEnd(benchmark::State& state) {
  const QString html = Repeated(QStringLiteral("<IFRAME>"), state);
  for (auto _ : state) {
    QString text = html;
    RemoveIFrames(text);
    benchmark::DoNotOptimize(text);
  }
  SetLength(state, html.size());
}
BENCHMARK(FramesWithoutEnd)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

void ComposerStrippingFrames(benchmark::State& state) {
  TMsgBody body;
  body.Format = kBodyHTML;
  body.Options = mboStripIFrames | mboTrimLines;
  body.Body = {"<html><body>", Repeated(QStringLiteral("<iframe src=x>"), state).toLatin1(), "</body></html>"};
  for (auto _ : state) benchmark::DoNotOptimize(body.HTMLText());
  SetLength(state, body.Body[1].size());
}
BENCHMARK(ComposerStrippingFrames)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMillisecond);

void LinkTargets(benchmark::State& state) {
  const QStringList lines{Repeated(QStringLiteral("<a target=_blank href=x>y</a>"), state)};
  for (auto _ : state) {
    QStringList copy = lines;
    RemoveLinkTargets(copy);
    benchmark::DoNotOptimize(copy);
  }
  SetLength(state, lines[0].size());
}
BENCHMARK(LinkTargets)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// range(0) references, one inline part for every 20 of them.
void InlineReferences(benchmark::State& state) {
  const qsizetype count = static_cast<qsizetype>(state.range(0));
  QStringList files;
  QStringList ids;
  for (qsizetype i = 0; i < count / 20; ++i) {
    files << QStringLiteral("p%1.png").arg(i);
    ids << QStringLiteral("part%1@x").arg(i);
  }
  QString head = QStringLiteral("<html><head><style>");
  QString body = QStringLiteral("<body>");
  for (qsizetype i = 0; i < count; ++i) {
    head += QStringLiteral("b{background:url(cid:part%1@x)}").arg(i % (count / 20));
    body += QStringLiteral("<img src=\"cid:part%1@x\">").arg(i % (count / 20));
  }
  const QString document = head + QStringLiteral("</style></head>") + body + QStringLiteral("</body></html>");
  for (auto _ : state) benchmark::DoNotOptimize(PointInlineParts(document, QStringLiteral("/tmp/parts"), files, ids));
  SetLength(state, document.size());
}
BENCHMARK(InlineReferences)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void StackedReplyPrefixes(benchmark::State& state) {
  const QString subject = Repeated(QStringLiteral("Re[1]: "), state) + QStringLiteral("temat");
  for (auto _ : state) benchmark::DoNotOptimize(StripReplyPrefixes(subject));
  SetLength(state, subject.size());
}
BENCHMARK(StackedReplyPrefixes)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vl
