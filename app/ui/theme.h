#pragma once
// The shared dark look: palette, typefaces, the mode card, the icon button
// and the child window.

#include <QFont>
#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace quenlix {

inline const QString BG = "#141216";
inline const QString SURFACE = "#1D1A21";
inline const QString SURFACE_2 = "#26222C";
inline const QString BORDER = "#2E2935";
inline const QString RED = "#E63946";
inline const QString RED_HOVER = "#C42D39";
inline const QString GOLD = "#F0B429";
inline const QString CREAM = "#F3EFE7";
inline const QString MUTED = "#8E877B";
inline const QString OK_GREEN = "#7FBF7F";
inline const QString VIEWER_BG = "#0B0A0D";
inline const QString FOCUS_RED = "#FF2D2D";

inline const QString BODY = "Helvetica Neue";
inline const QString MONO = "Menlo";

// Font sizes are the layout's macOS point sizes, set in pixels: macOS draws
// one point as one pixel, so the layout's fixed widths fit the same text on
// every platform (a 96-dpi screen would draw points a third larger).

// BODY at a size; falls back to the platform's sans-serif face.
QFont body_font(int size, bool bold = false);
// The monospace face ("Menlo", else the platform's fixed-pitch face).
QFont mono_font(int size, bool bold = false);
// "Anton" at that size when installed, else BODY bold.
QFont display_font(int size);

// Style sheets shared by every window: the button filled RED with white
// text (hover RED_HOVER), the secondary SURFACE_2 button (hover BORDER), and
// the check box whose ticked box is filled RED with a CREAM tick, for the
// check boxes that `selector` picks (by default every one under the widget
// styled).
QString primary_button_style();
QString secondary_button_style();
QString check_box_style(const QString& selector = QStringLiteral("QCheckBox"));

// An unplaced label of `text` in `font`, named `name` (empty: unnamed) for
// its window's style sheet and for tests.
QLabel* make_label(const QString& text, const QFont& font, const QString& name = {});
// An unplaced push button of `text` in `font` that shows the pointing hand,
// named `name` (empty: unnamed) for its window's style sheet and for tests.
QPushButton* make_button(const QString& text, const QFont& font, const QString& name = {});

// Switches the application to Fusion with the dark palette; call before any
// widget exists.
void apply_dark_appearance();

// An unplaced square button of one symbol that runs `cmd` when pressed:
// 34 × 30, SURFACE_2 (hover BORDER), CREAM text, BODY 14.
QPushButton* icon_btn(QWidget* parent, const QString& text, std::function<void()> cmd);

// A window of its own for `owner`'s child windows (About, Donate, the guide,
// the analysis window, the viewers): background BG, the given title and
// initial size. A tool window whose transient parent is its owner's window:
// it stays in front of its owner, is minimised and closed with it, and blocks
// nothing: the owner stays usable while it is open. Deleted when closed.
// Made hidden: the caller fills it, decides whether it may be resized, and
// shows it.
class ChildWindow : public QWidget {
  Q_OBJECT
 public:
  ChildWindow(QWidget* owner, const QString& title, QSize size);

  // Keeps the window, title bar included, within the height its screen has
  // free (a 1080-pixel screen with a panel or dock): called once the content
  // is in, which must then be able to scroll.
  void fit_height_to_screen();
};

// A rounded card that runs `command` when pressed anywhere on it.
class ModeCard : public QFrame {
  Q_OBJECT
 public:
  ModeCard(QWidget* parent, const QString& title, const QString& desc, std::function<void()> command,
           bool primary = false);

  QLabel* title_label() const { return _title; }
  QLabel* desc_label() const { return _desc; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The hover handlers: the GOLD border and hover fill, and back.
  void _on_enter();
  void _on_leave();

  std::function<void()> _command;
  bool _primary;
  QLabel* _title;
  QLabel* _desc;
};

}  // namespace quenlix
