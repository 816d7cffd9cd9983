// Printing and saving the map's present picture with its attribution line.
#include "BravikMap.CanvasFunc.h"
#include "BravikMap.DataFormat.h"
#include "BravikSys.Exceptions.h"
#include "opxmapcomponent.h"

#include <QPainter>
#include <QPrinter>

#include <cmath>

QString TBravikMap::GetCopyright(bool CopyrightDetailed) const {
  try {
    QStringList licences;
    for (const TBravikMapLayer *l : arrLayer) {
      QString lizenz;
      if (l->Visible() && l->GetLizenz(lizenz))
        licences << QStringLiteral("© ") + lizenz;
    }
    QString text = QStringLiteral("© ") + MapSource().Copyright;
    if (CopyrightDetailed && !MapSource().CopyrightURL.isEmpty())
      text += QStringLiteral("\r\n") + MapSource().CopyrightURL;
    if (!licences.isEmpty()) {
      if (CopyrightDetailed) {
        text += QStringLiteral("\r\n\r\n");
        for (const QString &l : licences)
          text += l + QStringLiteral("\r\n");
      } else if (licences.size() == 1) {
        text += QStringLiteral(" & ") + licences.first();
      } else {
        text += QStringLiteral(" & weitere");
      }
    }
    return text;
  } catch (...) {
    return QStringLiteral("Copyright Fehler");
  }
}

namespace {
QString OneLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}
} // namespace

QImage TBravikMap::ExportImage(const QDateTime &dtMapTime) const {
  // Stamping is done on a copy, so the control's own picture stays unmarked; a null canvas is
  // returned as it is, without text.
  QImage bmp = imgCanvas.copy();
  if (bmp.isNull())
    return bmp;
  const QString sig = sExportSignature.isEmpty() ? QStringLiteral("VIVida") : sExportSignature;
  const QString c = GetCopyright(true);
  QString line1 = QStringLiteral("Export ") + sig;
  if (!c.isEmpty())
    line1 += QStringLiteral(" -- Kartendaten ") + c;
  QPainter p(&bmp);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  DrawTextBox(p, 2, 2, OneLine(line1), ancNorthWest, taLeftText, false);
  DrawTextBox(p, bmp.width() - 2, bmp.height() - 2,
              QStringLiteral("Export Kartenstand vom ") + FormatDTG(dtMapTime), ancSouthEast,
              taRightText, false);
  return bmp;
}

void TBravikMap::SaveToFile(const QString &Dateiname, const QDateTime &dtMapTime) {
  SaveGraphicToFile(ExportImage(dtMapTime), Dateiname);
}

void TBravikMap::SaveToFile(const QString &Dateiname) { SaveToFile(Dateiname, QDateTime::currentDateTime()); }

void TBravikMap::Print(QPrinter &Printer, const QDateTime &dtMapTime) {
  const int W = imgCanvas.width(), H = imgCanvas.height();
  Printer.setDocName(QStringLiteral("Ausdruck VIVida"));
  QPainter p;
  if (!p.begin(&Printer))
    throw EOPXError(QStringLiteral("Der Drucker %1 kann nicht drucken.").arg(Printer.printerName()));
  const int pageW = p.device()->width(), pageH = p.device()->height();
  // The picture is scaled to fit the page less 40 px on each side, keeping its aspect ratio, and
  // centred. For example, an 800x600 canvas on a 1000x1000 page gives pw = ph = 920, s = min(1.15,
  // 1.533) = 1.15, a size of 920x690, left 40 and top 115 + 40 = 155.
  const double pw = pageW - 80, ph = pageH - 80;
  // An empty canvas skips the picture but still prints both text lines.
  if (W > 0 && H > 0) {
    const double s = std::min(pw / W, ph / H);
    const int w = int(std::nearbyint(W * s)), h = int(std::nearbyint(H * s));
    const int left = int(std::nearbyint((pw - w) / 2)) + 40;
    const int top = int(std::nearbyint((ph - h) / 2)) + 40;
    p.drawImage(QRect(left, top, w, h), imgCanvas);
  }
  QFont f = p.font();
  f.setPointSize(8);
  p.setFont(f);
  p.setPen(Qt::black);
  const QString sig = sExportSignature.isEmpty() ? QStringLiteral("BravikMap") : sExportSignature;
  const QString c = GetCopyright(true);
  QString line1 = QStringLiteral("Ausdruck ") + sig;
  if (!c.isEmpty())
    line1 += QStringLiteral(" -- Kartendaten ") + c;
  // The header at y 30 sits in the top margin above the picture, which starts at y 40 or lower;
  // the footer sits 30 px above the page bottom.
  DrawTextBox(p, 40, 30, OneLine(line1), ancNorthWest, taLeftText, false);
  DrawTextBox(p, 40, pageH - 30, QStringLiteral("Ausdruck Kartenstand vom ") + FormatDTG(dtMapTime),
              ancSouthWest, taLeftText, false);
  p.end();
}

void TBravikMap::Print(QPrinter &Printer) { Print(Printer, QDateTime::currentDateTime()); }
