// zr-export: writes the documents a user would save, straight from a
// running service, so they can be checked without a file dialog.
//
//   zr-export [OPTIONS] incident ID REPORT.html
//   zr-export [OPTIONS] session ID PAGE.html [CARD.png]
//
// Options: --socket PATH (default: the support folder's zr.sock),
// --locale NAME (e.g. en_US; default: the environment's), --tz ZONE (e.g.
// UTC; default: the system's), --now MS (the report's "Generated" time;
// default: now).
//
// The documents are built exactly as the application builds them (the same
// exports, time formatter and card painter) and written atomically. A path
// that names a folder takes the document under its suggested name, as the
// save dialog does when its suggestion is kept. Prints one line per file:
// "<path> (suggested name: <name>)". Exit status 0 on success, 1 when the
// service gave no detail or a write failed, 2 on usage.
#include <QGuiApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "core/export/evidence_export.h"
#include "core/export/session_export.h"
#include "core/link/transport.h"
#include "core/live/direct_client.h"
#include "core/live/service_requests.h"
#include "core/present/session/card.h"
#include "gui/session/share_card.h"
#include "qt/format/qt_time_text.h"
#include "tool_usage.h"
#include "util/clock.h"

namespace {

constexpr const char kUsage[] =
    "usage: zr-export [--socket PATH] [--locale NAME] [--tz ZONE] [--now MS]\n"
    "         incident ID REPORT.html | session ID PAGE.html [CARD.png]\n"
    "Writes the application's exports of an incident or a session, read from the\n"
    "service (a FOLDER in place of a file takes the suggested name).\n";

int usage(const std::string& why = "") { tool::refuse("zr-export", kUsage, why); }

bool write(std::string path, const QByteArray& bytes, const std::string& suggested) {
  if (QFileInfo(QString::fromStdString(path)).isDir()) path += "/" + suggested;
  QSaveFile out(QString::fromStdString(path));
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    std::cerr << "zr-export: cannot write " << path << ": " << out.errorString().toStdString() << "\n";
    return false;
  }
  std::cout << path << " (suggested name: " << suggested << ")\n";
  return true;
}

template <typename T, typename Fetch>
std::optional<T> await(Fetch fetch) {
  std::promise<std::optional<T>> promise;
  auto result = promise.get_future();
  fetch([&promise](std::optional<T> value) { promise.set_value(std::move(value)); });
  return result.get();
}

}  // namespace

int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  std::string socket = app::link::defaultSocketPath();
  QLocale locale;
  QTimeZone zone = QTimeZone::systemTimeZone();
  uint64_t now = zr::util::epoch_ms();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--socket") {
      socket = value();
    } else if (a == "--locale") {
      locale = QLocale(QString::fromStdString(value()));
    } else if (a == "--tz") {
      zone = QTimeZone(QByteArray::fromStdString(value()));
      if (!zone.isValid()) return usage();
    } else if (a == "--now") {
      now = std::strtoull(value().c_str(), nullptr, 10);
    } else if (a.rfind('-', 0) == 0) {
      return usage("unknown option " + a);
    } else {
      args.push_back(a);
    }
  }
  const bool incident = args.size() == 3 && args[0] == "incident";
  const bool session = (args.size() == 3 || args.size() == 4) && args[0] == "session";
  if (!incident && !session) return usage();
  // Nothing is shown: the card is painted offscreen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const app::qt::QtTimeText tt(locale, zone);
  app::live::DirectClient client(socket);

  if (incident) {
    auto detail = await<app::IncidentDetail>(
        [&](auto done) { app::live::fetchIncidentDetail(client, args[1], std::move(done)); });
    if (!detail) {
      std::cerr << "zr-export: no incident " << args[1] << " from " << socket << "\n";
      return 1;
    }
    const std::string html = app::exports::EvidenceExport::html(*detail, now, tt);
    return write(args[2], QByteArray::fromStdString(html),
                 app::exports::EvidenceExport::fileName(detail->incident, tt))
               ? 0
               : 1;
  }
  if (session) {
    auto detail = await<app::SessionDetail>(
        [&](auto done) { app::live::fetchSessionDetail(client, args[1], std::move(done)); });
    if (!detail) {
      std::cerr << "zr-export: no session " << args[1] << " from " << socket << "\n";
      return 1;
    }
    bool ok = write(args[2],
                    QByteArray::fromStdString(app::exports::SessionEvidenceExport::render(*detail, tt)),
                    app::exports::SessionEvidenceExport::fileName(detail->summary));
    if (args.size() == 4) {
      const QByteArray png = app::gui::encodePng(app::gui::renderShareCard(detail->summary));
      ok = !png.isEmpty() && write(args[3], png, app::present::session::cardFileName(detail->summary)) && ok;
    }
    return ok ? 0 : 1;
  }
  return usage();
}
