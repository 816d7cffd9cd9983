// Grid references typed by crews or sent by host programs: "northing;easting;zone;square",
// for example "58804;65133;32U;MA". UTMtoLL never raises, MGRStoLL raises only the product's
// error, a reference it accepts is a finite position, and the position's texts never crash.
#include "BravikMap.DataFormat.h"
#include "BravikMap.JalUTM.h"
#include "BravikSys.Exceptions.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void FormatAll(const TMapPosition &p) {
  for (TKoordEncode e : {encGrad, encGradMin, encGradMinSek, encUTM, encMGRS}) {
    try {
      (void)FormatKoordinate(p, e);
    } catch (const EOPXError &) {
      // not a position the grid can show
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QStringList f = text.split(u';');
  const QString northing = f.value(0), easting = f.value(1), zone = f.value(2),
                square = f.value(3);

  for (int id : {0, int(ellipsoid_WGS_84), int(ellipsoid_International)}) {
    const TUTMLLConverter conv{TReferenceEllipsoidId(id)};
    const TMapPosition p = conv.UTMtoLL(northing.toDouble(), easting.toDouble(), zone);
    FormatAll(p);

    try {
      const TMapPosition q = conv.MGRStoLL(northing.toInt(), easting.toInt(), zone, square);
      if (!std::isfinite(q.lat) || !std::isfinite(q.lon))
        std::abort();
      FormatAll(q);
    } catch (const EOPXError &) {
      // no such square: the caller shows the message
    }
  }
  return 0;
}
