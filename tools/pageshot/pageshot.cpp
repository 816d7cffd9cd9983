// pageshot: renders pages of the display headless into PNG pictures.
//
//   pageshot [--install DIR] [--out DIR] [--einsatz N] [--width W] [--height H] [PAGE...]
//
// PAGE is "main" (the standard view "main.txt" of the installation folder with the deployment
// --einsatz, default 26030), "idle" (the standard view without a deployment) or the name of an
// embedded view ("res_kez", ...). Without pages all of them are rendered. The database is the
// one the tests use (WACHTAFEL_TEST_DB_HOST/PORT/NAME/USER/PASSWORD/CA, see scripts/db.sh env);
// the page goes through the same producer and the same HTML viewer as on the station display,
// with the installation folder as base address so that "main.css" applies.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <memory>

#include "TestContext.h"
#include "WachtafelResources.h"
#include "mdlpageproducer.h"

namespace {

QString Env(const char *name, const char *def = "") {
  const QString v = qEnvironmentVariable(name);
  return v.isEmpty() ? QString::fromUtf8(def) : v;
}

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  WachtafelInitResources();

  QString install = QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo");
  QString out = QStringLiteral(WACHTAFEL_SOURCE_DIR "/docs/screenshots");
  QString einsatz = QStringLiteral("26030");
  int width = 1920, height = 1080;
  QStringList pages;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    if (a == QLatin1String("--install") && i + 1 < args.size())
      install = args[++i];
    else if (a == QLatin1String("--out") && i + 1 < args.size())
      out = args[++i];
    else if (a == QLatin1String("--einsatz") && i + 1 < args.size())
      einsatz = args[++i];
    else if (a == QLatin1String("--width") && i + 1 < args.size())
      width = args[++i].toInt();
    else if (a == QLatin1String("--height") && i + 1 < args.size())
      height = args[++i].toInt();
    else
      pages << a;
  }
  if (pages.isEmpty())
    pages = {QStringLiteral("main"), QStringLiteral("idle"), QStringLiteral("res_dashboard"),
             QStringLiteral("res_zovidoduzu"), QStringLiteral("res_kez"), QStringLiteral("res_kez_ort"),
             QStringLiteral("res_letzteeinsaetze"), QStringLiteral("res_uhs"), QStringLiteral("res_unwetter")};
  install = QDir(install).absolutePath() + u'/';
  QDir().mkpath(out);

  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("pageshot"));
  db.setHostName(Env("WACHTAFEL_TEST_DB_HOST", "127.0.0.2"));
  db.setPort(Env("WACHTAFEL_TEST_DB_PORT", "3306").toInt());
  db.setDatabaseName(Env("WACHTAFEL_TEST_DB_NAME", "OPXdb"));
  db.setUserName(Env("WACHTAFEL_TEST_DB_USER"));
  db.setPassword(Env("WACHTAFEL_TEST_DB_PASSWORD"));
  db.setConnectOptions(QStringLiteral("SSL_CA=%1;MYSQL_OPT_CONNECT_TIMEOUT=10").arg(Env("WACHTAFEL_TEST_DB_CA")));
  if (!db.open()) {
    std::fprintf(stderr, "pageshot: Datenbank nicht erreichbar: %s\n", qPrintable(db.lastError().text()));
    return 2;
  }

  QTemporaryDir logDir;
  TTestContext ctx(install, logDir.filePath(QStringLiteral("pageshot.log")));
  ctx.db = db;
  ctx.alarmtimestamp = QDateTime::currentDateTime().addSecs(-12 * 60 - 37);

  QWebEngineView view;
  view.resize(width, height);
  view.show();
  int failures = 0;
  for (const QString &page : pages) {
    ctx.einsatznummer = page == QLatin1String("main") ? einsatz : QStringLiteral("-1");
    const bool standard = page == QLatin1String("main") || page == QLatin1String("idle");
    const QString name = standard ? install + QStringLiteral("main.txt") : page;
    const QString html = ProducePage(ctx, name);
    QEventLoop loop;
    bool ok = false;
    auto conn = QObject::connect(&view, &QWebEngineView::loadFinished, &loop, [&](bool done) {
      ok = done;
      loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    view.setHtml(html, QUrl::fromLocalFile(install));
    loop.exec();
    QObject::disconnect(conn);
    Wait(1500); // let layout and fonts settle before the picture is taken
    const QString file = QDir(out).filePath(page + QStringLiteral(".png"));
    if (!ok || !view.grab().save(file)) {
      std::fprintf(stderr, "pageshot: %s konnte nicht aufgenommen werden\n", qPrintable(page));
      ++failures;
      continue;
    }
    std::printf("%s\n", qPrintable(file));
  }
  QFile log(logDir.filePath(QStringLiteral("pageshot.log")));
  if (log.open(QIODevice::ReadOnly))
    std::fprintf(stderr, "%s", log.readAll().constData());
  return failures == 0 ? 0 : 1;
}
