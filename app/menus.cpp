/*
 * Builds the menu bar and the windows its actions open: About, Donate and the usage guide.
 * build_menubar ties the actions to the show functions or to the caller's open_history, and
 * About's own donate button closes that window and goes on to Donate. The show functions work
 * alike: they create a ChildWindow, fill a column with the shared label and button helpers, show
 * it and return without waiting for the user. Only the guide changes lasting state: its checkbox
 * goes into the SettingsFile when the window closes, so the settings must outlive it.
 */
#include "app/menus.h"

#include "app/services/handoff_texts.h"
#include "app/services/settings.h"
#include "app/ui/theme.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quenlix {

// QStringLiteral accepts only a literal, so the build has to define the macro with its quotes
// included. The same holds for the alias below.
const QString APP_VERSION = QStringLiteral(QUENLIX_VERSION);

const QString DONATE_ALIAS = QStringLiteral(QUENLIX_DONATE_ALIAS);

// The fixed text ends in a space, not a line break, so what handoff_guide_text returns continues
// its last paragraph.
QString help_text(const HandoffTarget& target) {
  return QString::fromUtf8(
             "FAST INGEST\n"
             "Baja el último evento de la tarjeta a Año/Mes/Día_Evento. Recuerda el nombre del evento: si volvés a "
             "bajar a mitad de un trabajo, suma solo las fotos nuevas a la misma carpeta.\n"
             "\n"
             "ANALIZAR LA TARJETA\n"
             "Todas las jornadas con miniaturas. Marcá jornadas enteras con el checkbox y «Copiar seleccionadas», o "
             "hacé clic en una miniatura para entrar al visor.\n"
             "\n"
             "VISOR DE FOTOS\n"
             "←  →  navegar   ·   ESPACIO  seleccionar   ·   G  miniaturas\n"
             "F  punto de foco   ·   Inicio/Fin  extremos   ·   ESC  cerrar\n"
             "Z  lupa al 100 % donde enfocó la cámara   ·   B  la más nítida de la ráfaga\n"
             "En miniaturas: flechas para moverse, ESPACIO selecciona, Enter o doble clic abre la foto grande.\n"
             "Reanuda solo en la primera foto nueva de cada jornada. ") +
         handoff_guide_text(target);
}

namespace {

constexpr const char* STUDIO_TOWN = "Rosario, Argentina";
// The Donate window's side margins of the alias box and the button.
constexpr int DONATE_SIDE = 60;
// The usage guide's text wraps at this width however wide the window is.
constexpr int GUIDE_WRAP = 520;

// Runs `on_close` when the watched window is about to close, whether by a
// button that calls close() or by the window's own close control.
class CloseWatcher : public QObject {
 public:
  // The watched window is also the parent, so Qt deletes the watcher with it and callers need not
  // keep the pointer.
  CloseWatcher(QWidget* window, std::function<void()> on_close) : QObject(window), _on_close(std::move(on_close)) {
    window->installEventFilter(this);
  }

 protected:
  // A filter sees the event before the window does, so the callback can still read the window's
  // widgets. Passing on the base class's false lets the close go ahead; returning true would
  // swallow it and leave the window open.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) _on_close();
    return QObject::eventFilter(watched, event);
  }

 private:
  // Called from inside the close event: whatever it captures by reference must live as long as the
  // window.
  std::function<void()> _on_close;
};

// The transparent background lets whatever lies behind the label show through, such as the filled
// alias box in the Donate window. The style sheet set here replaces any the label already had.
QLabel* text_label(const QString& text, const QString& colour, const QFont& font,
                   Qt::Alignment align = Qt::AlignHCenter) {
  QLabel* label = make_label(text, font);
  label->setAlignment(align);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
  return label;
}

// `widget` with `side` pixels of space on its left and right.
QHBoxLayout* inset(QWidget* widget, int side) {
  // The row has no parent until the caller adds it to a column, which then takes over both the row
  // and the widget. With 60 pixels a side in a 460 pixel window, the widget gets 460 - 2 * 60 =
  // 340.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(side, 0, side, 0);
  row->addWidget(widget);
  return row;
}

QPushButton* button(const QString& text, const QString& style, const QFont& font) {
  QPushButton* b = make_button(text, font);
  b->setStyleSheet(style);
  return b;
}

}  // namespace

// The guide's action keeps references to `settings` and `handoff`, so both must live as long as
// the window's menus. `handoff.target()` is asked on each click, not here, so a target that
// changes later is still named correctly.
void build_menubar(QMainWindow& window, SettingsFile& settings, const LightroomHandoff& handoff,
                   std::function<void()> open_history) {
  // QMainWindow creates the bar on the first call and returns the same one afterwards, so running
  // this function twice would add every menu twice.
  QMenuBar* bar = window.menuBar();
#ifdef Q_OS_MACOS
  // The menu roles below move About and Donate into the application menu;
  // hosting them in "Ayuda" leaves no empty menu of their own behind.
  QMenu* app_menu = nullptr;
#else
  QMenu* app_menu = bar->addMenu(QStringLiteral("Quenlix"));
#endif
  QMenu* help_menu = bar->addMenu(QStringLiteral("Ayuda"));
  QWidget* owner = &window;
  QAction* guide =
      help_menu->addAction(QStringLiteral("Cómo se usa"), owner,
                           [owner, &settings, &handoff] { show_help(owner, settings, handoff.target()); });
  // By default Qt on macOS guesses a role from an action's text and may move it to the application
  // menu; NoRole keeps this one in "Ayuda".
  guide->setMenuRole(QAction::NoRole);
  QAction* history = help_menu->addAction(QStringLiteral("Historial de copias"), owner, std::move(open_history));
  history->setMenuRole(QAction::NoRole);
  // Null only on macOS, where the two entries below are added to "Ayuda" and then moved by their
  // roles.
  if (!app_menu) app_menu = help_menu;

  QAction* about = app_menu->addAction(QStringLiteral("Acerca de Quenlix"), owner, [owner] { show_about(owner); });
  about->setMenuRole(QAction::AboutRole);
  QAction* donate = app_menu->addAction(QStringLiteral("Donar…"), owner, [owner] { show_donar(owner); });
  donate->setMenuRole(QAction::ApplicationSpecificRole);
#ifndef Q_OS_MACOS
  // macOS gives every application menu its own Quit; elsewhere nothing does.
  app_menu->addSeparator();
  // Closes the window instead of quitting the application, so the window's closeEvent runs first
  // and can refuse.
  QAction* quit = app_menu->addAction(QStringLiteral("Salir"), owner, [owner] { owner->close(); });
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setMenuRole(QAction::QuitRole);
#endif
}

QWidget* show_about(QWidget* owner) {
  auto* win = new ChildWindow(owner, QStringLiteral("Acerca de Quenlix"), QSize(420, 360));
  // Pins the window to the size its constructor gave it, so the user cannot resize it and the
  // spacings below hold.
  win->setFixedSize(win->size());
  auto* column = new QVBoxLayout(win);
  column->setContentsMargins(20, 44, 20, 20);
  column->setSpacing(0);
  column->addWidget(text_label(QStringLiteral("QUENLIX"), CREAM, display_font(40)));
  column->addSpacing(2);
  column->addWidget(text_label(QStringLiteral("Ingesta y culling de tarjetas"), MUTED, body_font(14)));
  column->addSpacing(14);
  column->addWidget(text_label(QStringLiteral("Versión %1").arg(APP_VERSION), MUTED, body_font(12)));
  column->addSpacing(26);
  column->addWidget(text_label(QStringLiteral("HALVORN FOTOGRAFÍA"), GOLD, body_font(12, true)));
  column->addWidget(text_label(QString::fromUtf8(STUDIO_TOWN), MUTED, body_font(11)));
  column->addSpacing(30);

  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  QPushButton* donate = button(QStringLiteral("Donar ♥"), primary_button_style(), body_font(13, true));
  QPushButton* close = button(QStringLiteral("Cerrar"), secondary_button_style(), body_font(13));
  donate->setFixedWidth(110);
  close->setFixedWidth(110);
  // Equal stretches on both sides centre the pair. In a 420 pixel window the margins leave 380,
  // the buttons and their gap take 110 + 10 + 110 = 230, and each side gets 75.
  row->addStretch(1);
  row->addWidget(donate);
  row->addWidget(close);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);

  // The owner is the context because the new window belongs to it, not to the one being closed.
  // After close() only `owner` is used, so it does not matter whether closing also deletes `win`.
  QObject::connect(donate, &QPushButton::clicked, owner, [owner, win] {
    win->close();
    show_donar(owner);
  });
  QObject::connect(close, &QPushButton::clicked, win, &QWidget::close);
  win->show();
  return win;
}

QWidget* show_donar(QWidget* owner) {
  auto* win = new ChildWindow(owner, QStringLiteral("Donar"), QSize(460, 400));
  win->setFixedSize(win->size());
  auto* column = new QVBoxLayout(win);
  // Only the alias box and the button keep 60 pixels from the sides: the
  // centred lines, the status line among them, take the whole width.
  column->setContentsMargins(0, 38, 0, 18);
  column->setSpacing(0);
  column->addWidget(text_label(QStringLiteral("QUENLIX ES GRATIS"), CREAM, display_font(26)));
  column->addSpacing(6);
  column->addWidget(text_label(QStringLiteral("Si te sirve para laburar y querés apoyar el\n"
                                              "desarrollo, podés mandar lo que quieras por\n"
                                              "transferencia (sin comisiones):"),
                               MUTED, body_font(13)));
  column->addSpacing(20);

  auto* box = new QFrame;
  // The name confines the style to this frame. QLabel derives from QFrame, so a plain QFrame rule
  // would also draw the border and fill around the two labels inside.
  box->setObjectName(QStringLiteral("AliasBox"));
  box->setStyleSheet(QStringLiteral("QFrame#AliasBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(SURFACE_2, GOLD));
  auto* box_column = new QVBoxLayout(box);
  box_column->setContentsMargins(8, 12, 8, 12);
  box_column->setSpacing(2);
  box_column->addWidget(text_label(QStringLiteral("ALIAS"), MUTED, body_font(11, true)));
  box_column->addWidget(text_label(DONATE_ALIAS, GOLD, mono_font(26, true)));
  column->addLayout(inset(box, DONATE_SIDE));
  column->addSpacing(18);

  QPushButton* copy = button(QStringLiteral("Copiar alias"), primary_button_style(), body_font(14, true));
  copy->setFixedHeight(40);
  column->addLayout(inset(copy, DONATE_SIDE));
  column->addSpacing(6);
  // Empty until the copy button's handler below writes its confirmation here.
  QLabel* status = text_label(QString(), OK_GREEN, body_font(12));
  column->addWidget(status);
  column->addStretch(1);
  column->addWidget(text_label(QStringLiteral("¡Gracias! — Halvorn Fotografía"), MUTED, body_font(12)));

  // With the label as context, the connection ends when the label goes, so the captured pointer is
  // not used after that. The confirmation stays until the window closes, and a second click writes
  // the same line again.
  QObject::connect(copy, &QPushButton::clicked, status, [status] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(DONATE_ALIAS);
    status->setText(QStringLiteral("✓ Alias copiado — pegalo en tu app de banco o Mercado Pago"));
  });
  win->show();
  return win;
}

QWidget* show_help(QWidget* owner, SettingsFile& settings, const HandoffTarget& target) {
  auto* win = new ChildWindow(owner, QStringLiteral("Cómo se usa"), QSize(600, 560));
  // The guide scrolls inside the window when the screen is too short for it.
  auto* content = new QWidget;
  // The name keeps the background on this panel alone; a bare QWidget rule would reach the labels,
  // checkbox and button inside it too.
  content->setObjectName(QStringLiteral("guia"));
  content->setStyleSheet(QStringLiteral("QWidget#guia { background: %1; }").arg(BG));
  auto* scroll = new QScrollArea;
  // Makes the content follow the width of the visible area. With the horizontal bar switched off
  // below, anything wider could not be scrolled to.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  auto* window_column = new QVBoxLayout(win);
  window_column->setContentsMargins(0, 0, 0, 0);
  window_column->addWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 24, 28, 22);
  column->setSpacing(0);
  column->addWidget(text_label(QStringLiteral("QUENLIX"), CREAM, display_font(28), Qt::AlignLeft));
  column->addSpacing(2);
  column->addWidget(
      text_label(QStringLiteral("Ingesta y culling de tarjetas, sin vueltas."), MUTED, body_font(13), Qt::AlignLeft));
  column->addSpacing(14);
  QLabel* guide = text_label(help_text(target), CREAM, body_font(13), Qt::AlignLeft);
  guide->setWordWrap(true);
  // In a 600 pixel window the margins leave 600 - 2 * 28 = 544, so it is this limit that sets the
  // line length, not the window.
  guide->setMaximumWidth(GUIDE_WRAP);
  column->addWidget(guide);
  column->addSpacing(18);

  auto* hide = new QCheckBox(QStringLiteral("No mostrar al iniciar"));
  hide->setFont(body_font(12));
  hide->setStyleSheet(check_box_style());
  // Ticking the box stores nothing by itself; the close handler below reads its state.
  hide->setChecked(settings.ocultar_ayuda());
  column->addWidget(hide);
  column->addSpacing(8 + 4);

  QPushButton* ok = button(QStringLiteral("Entendido"), primary_button_style(), body_font(14, true));
  ok->setFixedHeight(40);
  column->addWidget(ok);
  column->addStretch(1);

  // However the guide closes, the choice is kept.
  new CloseWatcher(win, [&settings, hide] {
    // Runs while the window is closing, when the checkbox still exists. It saves on every close,
    // whether or not the box was changed.
    settings.set_ocultar_ayuda(hide->isChecked());
    settings.save();
  });
  QObject::connect(ok, &QPushButton::clicked, win, &QWidget::close);
  // Comes after the column is filled and before show(), so the height is settled when the window
  // appears.
  win->fit_height_to_screen();
  win->show();
  return win;
}

}  // namespace quenlix
