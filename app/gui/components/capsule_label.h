// A short text on a capsule: the header's "losing packets" and culprit
// pills. Painted, plain text; hidden, it takes no room in its row.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace app::gui {

class CapsuleLabel : public QWidget {
  Q_OBJECT
 public:
  // Text `px` pixels bold, padded `padH` left and right and `padV` above
  // and below.
  explicit CapsuleLabel(double px = 9.5, int padH = 6, int padV = 2, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  void setColors(const QColor& text, const QColor& background);
  QColor textColor() const { return textColor_; }
  QColor backgroundColor() const { return background_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor textColor_ = Qt::white;
  QColor background_ = Qt::transparent;
  int padH_, padV_;
};

}  // namespace app::gui
