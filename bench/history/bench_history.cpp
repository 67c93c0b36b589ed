// How long the update information dialog takes to show hostile version histories of up to
// 1 MB: the layout of the whole page and a paint of every screenful. Target: under 1 s each.

#include "fuzz/history/uHistoryRender.h"
#include "platform/uUpdateInfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <cstdio>

namespace {
QString g_filter; // run only the pages whose name contains this (first argument)

void Time(const char* what, const QString& history) {
  if (!QString::fromUtf8(what).contains(g_filter)) return;
  TfrmUpdateInformation dlg;
  QElapsedTimer t;
  t.start();
  const qreal height = RenderHistory(dlg, history);
  const double ms = double(t.nsecsElapsed()) / 1e6;
  const bool asText = dlg.htmlWhatsNew->toPlainText().contains(u'<');
  std::printf("%-48s %8lld chars %9.1f ms %9.0f px %s%s\n", what,
              static_cast<long long>(history.size()), ms, height, asText ? "as text" : "as HTML",
              ms > 1000 ? "  OVER 1 s" : "");
  std::fflush(stdout);
}

QString UpTo(const QString& unit, qsizetype size) {
  return unit.repeated(size / unit.size());
}
} // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 1) g_filter = QString::fromLocal8Bit(argv[1]);
  const qsizetype mb = 1024 * 1024, cap = MaxHistoryHtmlSize - 16;
  Time("3,000 nested tables", QString("<table><tr><td>").repeated(3000));
  Time("20,000 nested lists", QString("<ul><li>").repeated(20000) + "x");
  Time("1 MB of bold words", UpTo("<b>x</b> ", mb));
  Time("1 MB without a space", QString(mb, u'x'));
  Time("1 MB of line breaks", UpTo("<br>", mb));
  Time("HTML at the size cap: one row of cells", "<table><tr>" + UpTo("<td>x", cap - 20));
  Time("HTML at the size cap: rows of one cell", "<table>" + UpTo("<tr><td>x", cap - 20));
  Time("HTML at the size cap: tables 10 deep",
       UpTo(QString("<table><tr><td>").repeated(10) + QString("</table>").repeated(10) + "x", cap));
  Time("HTML at the size cap: tables 2 deep",
       UpTo(QString("<table><tr><td>").repeated(2) + QString("</table>").repeated(2) + "x", cap));
  Time("HTML within bounds: 32 tables 2 deep, 2,048 cells",
       QString("<table><tr><td><table>" + QString("<tr><td>x<td>y").repeated(32) +
               "</table></table>")
           .repeated(32));
  Time("HTML within bounds: 1,000 list items",
       "<ul>" + QString("<li>item").repeated(1000) + "</ul>");
  Time("HTML at the size cap: lists 30 deep",
       UpTo(QString("<ul><li>").repeated(30) + "x" + QString("</ul>").repeated(30), cap));
  Time("HTML at the size cap: inline 30 deep",
       UpTo(QString("<b><i>").repeated(15) + "x" + QString("</i></b>").repeated(15), cap));
  Time("HTML at the size cap: list items", "<ul>" + UpTo("<li>x", cap - 10));
  Time("HTML at the size cap: big fonts", UpTo("<p style=\"font-size:3000px\">W</p>", cap));
  Time("HTML at the size cap: wide images", UpTo("<img src=x width=100000 height=100000>", cap));
  Time("HTML at the size cap: pre without breaks", "<pre>" + QString(cap - 20, u'x') + "</pre>");
  Time("HTML at the size cap: cells with span 4",
       "<table>" + UpTo("<tr><td colspan=4 rowspan=4>x", cap - 20));
  Time("HTML at the size cap: images 4096 wide and high",
       UpTo("<img src=x width=4096 height=4096>", cap));
  Time("HTML at the size cap: /dev/zero images", UpTo("<img src=\"/dev/zero\">", cap));
  Time("HTML at the size cap: words of 1,000 characters",
       UpTo(QString(MaxHistoryWordLength, u'x') + u' ', cap));
  Time("HTML at the size cap: one paragraph of words", "<p>" + UpTo("word ", cap - 10));
  // Every page fuzzing once found slow or crashing.
  const QDir regressions(QString::fromUtf8(VELMORA_HISTORY_REGRESSIONS));
  for (const QFileInfo& file : regressions.entryInfoList(QDir::Files, QDir::Name)) {
    QFile f(file.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray name = ("fuzzed: " + file.fileName()).toUtf8();
    Time(name.constData(), QString::fromUtf8(f.readAll()));
  }
  return 0;
}
