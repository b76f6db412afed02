// qt-tray-floor: the least a Qt 6 tray application costs, the floor
// Korvanelle's own cost is measured against (tests/gui/measure-light). A
// tray icon whose tooltip changes once for each status event read from
// standard input (a `zr-client subscribe` piped in), so it updates at the
// same rate as the application beside it. With --dot, it also shows what
// an overlay costs that pulses the plain Qt way: a translucent always-on-top
// card whose 9-pixel dot is repainted STEPS times a second, as the overlay's
// dot steps in an incident (the overlay itself copies its steps into the
// window instead, where the desktop lets it).
//
// Usage: zr-client ... subscribe | qt-tray-floor [--dot STEPS]
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "tool_usage.h"

namespace {

// A dot whose opacity moves one step at each repaint.
class Dot : public QWidget {
 public:
  explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(9, 9); }
  void step() {
    phase_ = (phase_ + 1) % 26;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setOpacity(1 - 0.65 * std::abs(phase_ - 13) / 13.0);
    p.setBrush(QColor(255, 69, 58));
    p.drawEllipse(rect());
  }

 private:
  int phase_ = 0;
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
      "usage: zr-client ... subscribe | qt-tray-floor [--dot STEPS]\n"
      "A minimal Qt tray application whose tooltip changes once per status event read\n"
      "from standard input: the floor Korvanelle's own cost is measured against.\n"
      "--dot STEPS  also a translucent always-on-top card whose dot is repainted STEPS\n"
      "             times a second (an overlay that pulses by repainting)\n";
  tool::answer_help(argc, argv, kUsage);
  int dotSteps = 0;
  if (argc == 3 && std::string(argv[1]) == "--dot") {
    dotSteps = std::atoi(argv[2]);
    if (dotSteps <= 0 || dotSteps > 100) tool::refuse("qt-tray-floor", kUsage, "--dot takes 1 to 100");
  } else if (argc > 1) {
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
  QTimer steps;
  if (dotSteps > 0) {
    card = std::make_unique<Card>();
    card->setWindowTitle(QStringLiteral("qt-tray-floor card"));
    card->move(40, 500);
    card->show();
    steps.setTimerType(Qt::PreciseTimer);
    QObject::connect(&steps, &QTimer::timeout, [&] { card->dot()->step(); });
    steps.start(1000 / dotSteps);
  }

  QByteArray partial;  // the last line read so far, when unfinished
  long statuses = 0;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[65536];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return input.setEnabled(false);
    partial.append(chunk, n);
    const qsizetype end = partial.lastIndexOf('\n') + 1;
    const qsizetype seen = partial.first(end).count("status_changed {");
    partial.remove(0, end);
    if (seen > 0) tray.setToolTip(QStringLiteral("%1 statuses").arg(statuses += seen));
  });
  return app.exec();
}
