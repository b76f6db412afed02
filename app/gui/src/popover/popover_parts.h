// Small pieces the popover's views share: the 1-pixel divider, a strip that
// insets one section, a filled dot, and the bridge from the rules' UTF-8
// texts to Qt strings.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <string_view>

namespace app::gui::popover {

QString toQString(std::string_view text);

// One logical pixel of fill06 across its width.
class Divider : public QWidget {
  Q_OBJECT
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A filled circle `diameter` across.
class Dot : public QWidget {
  Q_OBJECT
 public:
  explicit Dot(int diameter, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// Holds `child` with `left`/`right` insets and `top`/`bottom` space; the
// strip hides with its child's section, taking no room.
QWidget* insetStrip(QWidget* child, int left, int top, int right, int bottom,
                    QWidget* parent = nullptr);

}  // namespace app::gui::popover
