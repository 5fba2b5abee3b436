#include "app/ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace quenlix {

namespace {

// A tool window of its owner: the window system keeps it above the owner and
// minimises it with it (on X11 only a tool or dialog window gets
// WM_TRANSIENT_FOR; Qt sets the transient parent from the widget parent).
// Tool windows get no minimise or maximise buttons by default; the analysis
// window and the viewer keep them, which spells out the whole title bar.
constexpr Qt::WindowFlags CHILD_WINDOW_FLAGS = Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                               Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

// A face by name when installed, else the platform's face of that kind:
// "Helvetica Neue" and "Menlo" exist on macOS only, and an unknown family
// name would otherwise land on whatever the font matcher picks first.
QFont face(const QString& family, QFont::StyleHint hint, QFontDatabase::SystemFont fallback, int size,
           bool bold) {
  QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(fallback);
  font.setStyleHint(hint);
  font.setPixelSize(size);
  font.setBold(bold);
  return font;
}

}  // namespace

QFont body_font(int size, bool bold) {
  return face(BODY, QFont::SansSerif, QFontDatabase::GeneralFont, size, bold);
}

QFont mono_font(int size, bool bold) {
  return face(MONO, QFont::Monospace, QFontDatabase::FixedFont, size, bold);
}

QFont display_font(int size) {
  static const bool has_anton = QFontDatabase::families().contains(QStringLiteral("Anton"));
  if (!has_anton) return body_font(size, true);
  QFont font(QStringLiteral("Anton"));
  font.setPixelSize(size);
  return font;
}

QString primary_button_style() {
  return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                        " padding: 6px 18px; }"
                        "QPushButton:hover { background: %2; }")
      .arg(RED, RED_HOVER);
}

QString secondary_button_style() {
  return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                        " padding: 6px 18px; }"
                        "QPushButton:hover { background: %3; }"
                        "QPushButton:disabled { color: %4; }")
      .arg(SURFACE_2, CREAM, BORDER, MUTED);
}

QString check_box_style(const QString& selector) {
  return QStringLiteral("%4 { color: %1; spacing: 8px; }"
                        "%4::indicator { width: 18px; height: 18px; border: 1px solid %1;"
                        " border-radius: 4px; background: transparent; }"
                        "%4::indicator:checked { background: %2; border-color: %2; image: url(:/quenlix/check.png); }"
                        "%4::indicator:hover { border-color: %3; }"
                        "%4::indicator:checked:hover { background: %3; border-color: %3; }")
      .arg(MUTED, RED, RED_HOVER, selector);
}

QLabel* make_label(const QString& text, const QFont& font, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setFont(font);
  return label;
}

QPushButton* make_button(const QString& text, const QFont& font, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void apply_dark_appearance() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette p;
  const QColor bg(BG), surface(SURFACE), surface_2(SURFACE_2), cream(CREAM), muted(MUTED);
  p.setColor(QPalette::Window, bg);
  p.setColor(QPalette::WindowText, cream);
  p.setColor(QPalette::Base, surface_2);
  p.setColor(QPalette::AlternateBase, surface);
  p.setColor(QPalette::Text, cream);
  p.setColor(QPalette::Button, surface_2);
  p.setColor(QPalette::ButtonText, cream);
  p.setColor(QPalette::ToolTipBase, surface);
  p.setColor(QPalette::ToolTipText, cream);
  p.setColor(QPalette::PlaceholderText, muted);
  p.setColor(QPalette::Highlight, QColor(GOLD));
  p.setColor(QPalette::HighlightedText, bg);
  p.setColor(QPalette::Link, QColor(GOLD));
  p.setColor(QPalette::BrightText, QColor(RED));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, muted);
  QApplication::setPalette(p);
  QApplication::setFont(body_font(13));
}

QPushButton* icon_btn(QWidget* parent, const QString& text, std::function<void()> cmd) {
  auto* button = new QPushButton(text, parent);
  button->setFixedSize(34, 30);
  button->setFont(body_font(14));
  button->setStyleSheet(secondary_button_style() + QStringLiteral("QPushButton { padding: 0; border-radius: 6px; }"));
  QObject::connect(button, &QPushButton::clicked, button, [cmd = std::move(cmd)] { cmd(); });
  return button;
}

ChildWindow::ChildWindow(QWidget* owner, const QString& title, QSize size) : QWidget(owner, CHILD_WINDOW_FLAGS) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_StyledBackground);
  // On macOS a tool window hides while the application is not active: a
  // viewer would vanish while the photos are looked at in the editor.
  setAttribute(Qt::WA_MacAlwaysShowToolWindow);
  setObjectName(QStringLiteral("ChildWindow"));
  setStyleSheet(QStringLiteral("QWidget#ChildWindow { background: %1; }").arg(BG));
  setWindowTitle(title);
  resize(size);
}

void ChildWindow::fit_height_to_screen() {
  // The frame is not known before the window is shown: this much is kept
  // for a title bar.
  constexpr int TITLE_BAR = 40;
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const int usable = screen->availableGeometry().height() - TITLE_BAR;
  setMaximumHeight(usable);
  if (height() > usable) resize(width(), usable);
}

ModeCard::ModeCard(QWidget* parent, const QString& title, const QString& desc, std::function<void()> command,
                   bool primary)
    : QFrame(parent), _command(std::move(command)), _primary(primary) {
  setObjectName(QStringLiteral("ModeCard"));
  setAttribute(Qt::WA_StyledBackground);

  _title = new QLabel(title, this);
  _title->setFont(body_font(17, true));
  _title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(primary ? CREAM : GOLD));
  _title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  _desc = new QLabel(desc, this);
  _desc->setFont(body_font(13));
  _desc->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(primary ? QStringLiteral("#F8D7DA") : MUTED));
  _desc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  _desc->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 14, 20, 14);
  layout->setSpacing(1);
  layout->addWidget(_title);
  layout->addWidget(_desc);

  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(_title), static_cast<QWidget*>(_desc)}) {
    w->installEventFilter(this);
    w->setCursor(Qt::PointingHandCursor);
  }
  _on_leave();
}

void ModeCard::_on_enter() {
  setStyleSheet(QStringLiteral("QFrame#ModeCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                    .arg(_primary ? RED_HOVER : SURFACE_2, GOLD));
}

void ModeCard::_on_leave() {
  setStyleSheet(QStringLiteral("QFrame#ModeCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                    .arg(_primary ? RED : SURFACE, _primary ? RED : BORDER));
}

bool ModeCard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (_command) _command();
        return true;  // consumed, so a press on a label does not reach the card a second time
      }
      break;
    case QEvent::Enter:
      _on_enter();
      break;
    case QEvent::Leave:
      // The toolkit counts a label as inside the card: leaving a label for
      // the card's margin sends the label a Leave but the card no Enter.
      // Only the card's own Leave means the pointer left the whole surface.
      if (watched == this) _on_leave();
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace quenlix
