// A painted, plain-text paragraph that wraps to its width and stops after a
// number of lines, eliding the last one ("…"). With one line it is a label
// that elides instead of widening its row. Text is never read as markup.
// While it is cut short its tooltip holds the whole text (a long network,
// application or server name stays readable), and a screen reader reads
// the whole text as its name.
#pragma once

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QString>
#include <QWidget>

namespace app::gui {

class ClampedText : public QWidget {
  Q_OBJECT
 public:
  explicit ClampedText(QWidget* parent = nullptr);

  void setText(const QString& text);
  // The text takes the width its layout gives it, whatever its length (a
  // paragraph in a fixed-width card): once laid out, its size hint is that
  // width, and a new text asks for a new layout only when its line count
  // there changes. A verdict that changes with every status would otherwise
  // lay out the whole card each time.
  void setFillsWidth(bool fills);
  QString text() const { return text_; }
  void setColor(const QColor& color);
  QColor color() const { return color_; }
  // 0: as many lines as the text needs. Default 1.
  void setMaxLines(int lines);
  int maxLines() const { return maxLines_; }
  // Each line's place across the width: left (default), centre or right.
  void setAlignment(Qt::Alignment alignment);
  Qt::Alignment alignment() const { return alignment_; }
  // The lines as drawn at `width` (elided where clamped).
  QStringList linesAt(int width) const;
  // Whether the text is cut short at `width`.
  bool isElidedAt(int width) const;

  bool hasHeightForWidth() const override { return maxLines_ != 1; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void forgetLines();
  void updateElisionTip();

  QString text_;
  bool fillsWidth_ = false;
  QColor color_ = Qt::white;
  int maxLines_ = 1;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  // Lines by width: a layout pass asks for the same few widths again and
  // again, and breaking a paragraph into lines means shaping all of it.
  mutable QHash<int, QStringList> linesByWidth_;
  mutable QHash<int, bool> elidedByWidth_;
  mutable int naturalWidth_ = -1;  // the text on one line; -1 until measured
};

}  // namespace app::gui
