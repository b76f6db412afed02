/*
 * Turns a status into a look and applies that look to a badge with its glow, a title with two
 * optional pills, and a verdict line. The badge sits left of a column holding the title row and
 * the verdict. The title row has no Qt layout: one function, arrange(), both measures and places
 * its parts, so the height it reports and the positions it gives cannot drift apart. Any change to
 * a text or pill must be followed by the row's refresh().
 */
#include "gui/components/status_header.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "gui/components/breathing_glow.h"
#include "gui/components/capsule_label.h"
#include "gui/components/clamped_text.h"
#include "gui/components/symbol_badge.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using G = present::shell::StatusHeaderGeometry;

// The title and its pills on one line; when they do not fit, the pills
// move under the title instead of squeezing it into an ellipsis.
class StatusHeader::TitleRow : public QWidget {
 public:
  // Takes over the title and the pills, which are created without a parent. The height-for-width
  // policy lets the surrounding layout give the row more height when the pills drop to a second
  // line.
  TitleRow(ClampedText* title, CapsuleLabel* first, CapsuleLabel* second, QWidget* parent)
      : QWidget(parent), title_(title), pills_{first, second} {
    title_->setParent(this);
    for (auto* pill : pills_) pill->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Call after a text or a pill's visibility changed.
  void refresh() {
    // The layout is told that the hints changed, but a resize event comes only if the row's size
    // really changes; place() covers the case where it stays the same.
    updateGeometry();
    place();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, nullptr); }
  QSize sizeHint() const override {
    int width = oneLineWidth();
    return QSize(width, arrange(width, nullptr));
  }
  // Only the title's own minimum counts for the width, so the row may become narrower than one
  // line needs and wrap its pills.
  QSize minimumSizeHint() const override {
    return QSize(title_->minimumSizeHint().width(), title_->sizeHint().height());
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  // isHidden() and not isVisible(): the latter is false until the whole window shows, and pills
  // would be missing from sizes computed before that.
  std::vector<CapsuleLabel*> visiblePills() const {
    std::vector<CapsuleLabel*> shown;
    for (auto* pill : pills_)
      if (!pill->isHidden()) shown.push_back(pill);
    return shown;
  }

  int oneLineWidth() const {
    int width = title_->sizeHint().width();
    for (auto* pill : visiblePills()) width += G::titleRowSpacing + pill->sizeHint().width();
    return width;
  }

  // Lays the parts out for `width` (into `rects` when given); returns the
  // height used.
  int arrange(int width, std::vector<std::pair<QWidget*, QRect>>* rects) const {
    auto pills = visiblePills();
    int titleHeight = title_->sizeHint().height();
    int pillHeight = 0;
    for (auto* pill : pills) pillHeight = std::max(pillHeight, pill->sizeHint().height());
    // Without a list this does nothing, so a measuring call moves no widget.
    auto add = [&](QWidget* w, QRect r) {
      if (rects) rects->emplace_back(w, r);
    };
    // At a width of 200, a title of 150 and a pill of 80 need at least 230, so the pills go below.
    // Without pills the title stays in this branch even when it is too wide, and is held to the
    // width.
    if (oneLineWidth() <= width || pills.empty()) {
      int titleWidth = std::min(title_->sizeHint().width(), width);
      // A long title (only ever without pills) wraps rather than losing its
      // end: "Can't measure — ICMP is not permitted" must be read whole.
      titleHeight = title_->heightForWidth(titleWidth);
      // The taller part sets the height and the others are centred in it: beside a title 20 high,
      // a pill of 16 sits at y 2.
      int height = std::max(titleHeight, pillHeight);
      add(title_, QRect(0, (height - titleHeight) / 2, titleWidth, titleHeight));
      int x = titleWidth;
      for (auto* pill : pills) {
        QSize size = pill->sizeHint();
        x += G::titleRowSpacing;
        add(pill, QRect(QPoint(x, (height - size.height()) / 2), size));
        x += size.width();
      }
      return height;
    }
    // Here the title has the full width to itself. With a title 40 high and pills of 16, the pills
    // start at 43 and the row is 59 high.
    titleHeight = title_->heightForWidth(width);
    add(title_, QRect(0, 0, width, titleHeight));
    int y = titleHeight + 3;
    int x = 0;
    for (auto* pill : pills) {
      QSize size = pill->sizeHint();
      add(pill, QRect(QPoint(x, y), size));
      x += size.width() + G::titleRowSpacing;
    }
    return y + pillHeight;
  }

  void place() {
    std::vector<std::pair<QWidget*, QRect>> rects;
    arrange(width(), &rects);
    // Hidden pills are not in the list and keep their old geometry until they are shown and placed
    // again.
    for (auto& [widget, rect] : rects) widget->setGeometry(rect);
  }

  ClampedText* title_;
  std::array<CapsuleLabel*, 2> pills_;
};

StatusHeader::StatusHeader(QWidget* parent) : QWidget(parent) {
  badge_ = new SymbolBadge(G::badgeDiameter, G::badgeSymbolPx, Weight::bold, this);
  glow_ = new BreathingGlow(badge_);

  title_ = new ClampedText;
  title_->setFont(pixelFont(G::titlePx, Weight::bold));
  title_->setMaxLines(G::titleMaxLines);
  title_->setColor(color(present::Token::textPrimary));
  lossPill_ = new CapsuleLabel(G::pillPx, G::pillPadH, G::pillPadV);
  culpritPill_ = new CapsuleLabel(G::pillPx, G::pillPadH, G::pillPadV);
  // An explicit hide() keeps a pill hidden when its parent is shown later.
  lossPill_->hide();
  culpritPill_->hide();
  titleRow_ = new TitleRow(title_, lossPill_, culpritPill_, this);

  verdict_ = new ClampedText;
  verdict_->setFont(pixelFont(G::verdictPx));
  verdict_->setColor(color(present::Token::textLabel));
  verdict_->setMaxLines(G::verdictMaxLines);

  auto* column = new QVBoxLayout;
  column->setSpacing(G::columnSpacing);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(titleRow_);
  column->addWidget(verdict_);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(G::padLeft, G::padTop, G::padRight, G::padBottom);
  row->setSpacing(G::spacing);
  row->addWidget(badge_, 0, Qt::AlignVCenter);
  // The stretch gives the column all the width the badge leaves.
  row->addLayout(column, 1);

  // The header starts with a complete look, so it can be shown before the first setStatus().
  apply(present::shell::statusHeaderLook(Status::initial()));
}

QWidget* StatusHeader::badge() const { return badge_; }

void StatusHeader::setStatus(const Status& status) {
  present::shell::StatusHeaderLook look = present::shell::statusHeaderLook(status);
  // Looks are compared, not statuses, so a status that changes nothing visible costs no layout or
  // repaint.
  if (applied_ && look == look_) return;
  apply(look);
}

void StatusHeader::apply(const present::shell::StatusHeaderLook& look) {
  look_ = look;
  applied_ = true;
  badge_->set(color(look.badgeFill), look.badgeSymbol, color(look.badgeSymbolColor));
  glow_->setColor(color(look.glowColor));
  glow_->setActive(look.glowActive);
  glow_->refresh();  // the badge it is shaped by may have changed

  title_->setText(QString::fromUtf8(look.title.data(), look.title.size()));
  // A pill without a value is only hidden; its old text and colours stay until a new value
  // replaces them.
  auto showPill = [](CapsuleLabel* pill, const std::optional<present::shell::HeaderPill>& value) {
    if (value) {
      pill->setText(QString::fromStdString(value->text));
      pill->setColors(color(value->textColor), color(value->background));
    }
    pill->setVisible(value.has_value());
  };
  showPill(lossPill_, look.lossPill);
  showPill(culpritPill_, look.culpritPill);
  // Must follow the title and both pills, since it reads their size hints and hidden flags.
  titleRow_->refresh();
  verdict_->setText(QString::fromStdString(look.verdict));
}

}  // namespace app::gui
