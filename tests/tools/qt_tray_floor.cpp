// qt-tray-floor: the least a Qt 6 tray application costs, the floor
// Korvanelle's own cost is measured against (tests/gui/measure-light). A
// tray icon whose tooltip changes once for each status event read from
// standard input (a `zr-client subscribe` piped in), so it updates at the
// same rate as the application beside it. With --card, it also shows what
// an overlay costs at the least: a translucent always-on-top card whose
// 9-pixel dot breathes as the overlay's does (the same steps at the same
// moments, at an incident's pace while the last status read is one), each
// step a plain repaint of the dot.
//
// Usage: zr-client ... subscribe | qt-tray-floor [--card]
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <regex>

#include "core/present/shell/breathing.h"
#include "tool_usage.h"

namespace {

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A dot that breathes in the overlay's steps: repainted when its step
// changes, its timer set for that moment.
class Dot : public QWidget {
 public:
  explicit Dot(QWidget* parent) : QWidget(parent) {
    setFixedSize(9, 9);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      update();
      schedule();
    });
    schedule();
  }
  void setIncident(bool on) {
    if (on == incident_) return;
    incident_ = on;
    update();
    schedule();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto pulse = app::present::shell::steppedPulse(state(), nowMs());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setOpacity(pulse.look.opacity);
    p.setBrush(incident_ ? QColor(255, 69, 58) : QColor(48, 209, 88));
    const double d = 9 * pulse.look.scale;
    p.drawEllipse(QRectF((9 - d) / 2, (9 - d) / 2, d, d));
  }

 private:
  app::ConnectionState state() const {
    return incident_ ? app::ConnectionState::incident : app::ConnectionState::healthy;
  }
  void schedule() {
    const int64_t now = nowMs();
    timer_.start(int(
        std::max<int64_t>(1, app::present::shell::steppedPulse(state(), now).nextChangeMs - now)));
  }
  QTimer timer_;
  bool incident_ = false;
};

class Card : public QWidget {
 public:
  Card() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(266, 200);
    dot_ = new Dot(this);
    dot_->move(16, 16);
  }
  Dot* dot() const { return dot_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 28, 34, 235));
    p.drawRoundedRect(rect(), 12, 12);
  }

 private:
  Dot* dot_;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: zr-client ... subscribe | qt-tray-floor [--card]\n"
      "A minimal Qt tray application whose tooltip changes once per status event read\n"
      "from standard input: the floor Korvanelle's own cost is measured against.\n"
      "--card  also a translucent always-on-top card whose dot breathes as the\n"
      "        overlay's does, at an incident's pace while the last status is one\n";
  tool::answer_help(argc, argv, kUsage);
  const bool withCard = argc == 2 && std::string(argv[1]) == "--card";
  if (argc > 1 && !withCard) {
    tool::refuse("qt-tray-floor", kUsage, std::string("unknown argument ") + argv[1]);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qt-tray-floor"));
  app.setQuitOnLastWindowClosed(false);
  QPixmap face(22, 22);
  face.fill(QColor(48, 209, 88));
  QSystemTrayIcon tray{QIcon(face)};
  tray.setToolTip(QStringLiteral("no status yet"));
  tray.show();

  std::unique_ptr<Card> card;
  if (withCard) {
    card = std::make_unique<Card>();
    card->setWindowTitle(QStringLiteral("qt-tray-floor card"));
    card->move(40, 500);
    card->show();
  }
  // What the overlay's dot follows: an incident, or a network that is down.
  const std::regex incident(
      R"((^|[ {])(state: CONNECTION_STATE_INCIDENT|net_state: NETWORK_STATE_KIND_DOWN)\b)");

  QByteArray partial;  // the last line read so far, when unfinished
  long statuses = 0;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[65536];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return input.setEnabled(false);
    partial.append(chunk, n);
    const qsizetype end = partial.lastIndexOf('\n') + 1;
    const QByteArray lines = partial.first(end);
    const qsizetype seen = lines.count("status_changed {");
    if (card && seen > 0) {
      // The last status read decides the pace.
      const qsizetype at = lines.lastIndexOf("status_changed {");
      const qsizetype lineEnd = lines.indexOf('\n', at);
      const std::string last = lines.mid(at, lineEnd - at).toStdString();
      card->dot()->setIncident(std::regex_search(last, incident));
    }
    partial.remove(0, end);
    if (seen > 0) tray.setToolTip(QStringLiteral("%1 statuses").arg(statuses += seen));
  });
  return app.exec();
}
