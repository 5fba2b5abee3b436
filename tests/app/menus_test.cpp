// Menu bar, About, Donate and the usage guide.

#include "tests/app/main_window_fixture.h"

#include "app/menus.h"
#include "app/ui/path_text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QWindow>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The open child windows of the main window with that title.
QList<QWidget*> windows_titled(MainWindow& app, const QString& title) {
  // findChildren searches the whole object tree, so isWindow() drops the widgets embedded in other
  // windows, and isVisible() drops a window that is closed but still waits for its deletion.
  QList<QWidget*> found;
  for (QWidget* w : app.findChildren<QWidget*>())
    if (w->isWindow() && w->isVisible() && w->windowTitle() == title) found << w;
  return found;
}

// Returns the first button with exactly this text. A miss is recorded as a failure but does not
// stop the test, so the caller still gets the null pointer.
QPushButton* button_in(QWidget* window, const QString& text) {
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Unlike button_in, a miss is not a failure here: the null result is for the caller to check. The
// match is on the whole text, so a label that changes is found only under the text it shows now.
QLabel* label_in(QWidget* window, const QString& text) {
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->text() == text) return l;
  return nullptr;
}

// The window's own close control: the close request comes from the platform
// window, not from a button.
void close_by_window_control(QWidget* window) {
  // windowHandle() exists only once the native window has been created, so the window must have
  // been shown before.
  QCloseEvent close;
  QApplication::sendEvent(window->windowHandle(), &close);
  // Deletions asked for with deleteLater() normally wait for the event loop, which a test body
  // does not return to. Naming the event type runs them now, for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A separator has no text and gives an empty string, which keeps its place in the list.
QStringList action_texts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  return texts;
}

// Looks one level deep, in menu bar order, and not into submenus. Each entry of the menu bar must
// carry a menu, because menu->menu() is used unchecked.
QAction* find_action(MainWindow& app, const QString& text) {
  for (QAction* menu : app.menuBar()->actions())
    for (QAction* action : menu->menu()->actions())
      if (action->text() == text) return action;
  ADD_FAILURE() << "no menu item " << text.toStdString();
  return nullptr;
}

TEST_F(MainWindowTest, MenuBarHoldsAboutDonateAndTheGuide) {
  MainWindow& w = make_window();
  QAction* about = find_action(w, "Acerca de Quenlix");
  QAction* donate = find_action(w, "Donar…");
  QAction* guide = find_action(w, "Cómo se usa");
  // find_action has already named the missing item; this stops the test before the pointers are
  // used.
  ASSERT_TRUE(about && donate && guide);
  // On macOS these roles put About and Donate into the application menu.
  EXPECT_EQ(about->menuRole(), QAction::AboutRole);
  EXPECT_EQ(donate->menuRole(), QAction::ApplicationSpecificRole);
  // NoRole keeps Qt from moving the item on macOS, where the default role guesses from the item's
  // text.
  EXPECT_EQ(guide->menuRole(), QAction::NoRole);
  const QList<QAction*> menus = w.menuBar()->actions();
  EXPECT_EQ(menus.last()->text(), "Ayuda");
  EXPECT_EQ(menus.last()->menu()->actions().first(), guide);
#ifndef Q_OS_MACOS
  // The size is asserted because menus[0] is read next. The empty string in the expected list
  // below is the separator before "Salir".
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "Quenlix");
  EXPECT_THAT(action_texts(menus[0]->menu()), ElementsAre("Acerca de Quenlix", "Donar…", "", "Salir"));
#endif

  // All three are triggered before any check, so each must return without blocking and leave the
  // windows opened before it open.
  about->trigger();
  donate->trigger();
  guide->trigger();
  EXPECT_EQ(windows_titled(w, "Acerca de Quenlix").size(), 1);
  EXPECT_EQ(windows_titled(w, "Donar").size(), 1);
  EXPECT_EQ(windows_titled(w, "Cómo se usa").size(), 1);
}

#ifndef Q_OS_MACOS
// macOS puts Quit in every application menu; elsewhere the menu bar has it.
TEST_F(MainWindowTest, SalirWithControlQClosesTheMainWindow) {
  MainWindow& w = make_window();
  w.show();
  // Qt matches a window's shortcuts only while that window is active, so the key press has to wait
  // for this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QAction* quit = find_action(w, "Salir");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(w.isVisible());
}
#endif

TEST_F(MainWindowTest, TheGuideFitsTheScreenAndScrollsItsText) {
  MainWindow& w = make_window();
  QWidget* guide = show_help(&w, w.session().settings());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(guide));
  // The available geometry leaves out what the desktop reserves, such as a task bar or dock.
  const QRect screen = guide->screen()->availableGeometry();
  EXPECT_LE(guide->frameGeometry().height(), screen.height());
  EXPECT_LE(guide->height(), screen.height() - 40) << "room for a title bar the platform may add";
  EXPECT_NE(guide->findChild<QScrollArea*>(), nullptr);
}

TEST_F(MainWindowTest, HistorialDeCopiasOpensTheHistoryOrSaysThereIsNoneYet) {
  MainWindow& w = make_window();
  QAction* history = find_action(w, "Historial de copias");
  ASSERT_NE(history, nullptr);
  history->trigger();
  EXPECT_EQ(log_lines().last(), "Todavía no hay copias en el historial.");

  // The desktop's program for it: a text browser that loads what it is given.
  QTextBrowser program;
  // Sends file URLs opened through QDesktopServices to the setSource slot of the browser, found by
  // name, so no real program starts. The handler is global to the process and must be removed
  // before the browser is destroyed.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &program, "setSource");
  write_file(dir / "historial.log", "── 15/05/2026 09:05:07 ──\nCopiando 1 foto a /a…\n");
  // Counted after the first trigger, whose message is already in the log. An equal count later
  // means that opening the existing history logged nothing.
  const auto lines = log_lines().size();
  history->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_EQ(program.source(), QUrl::fromLocalFile(to_qstring(dir / "historial.log")));
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(MainWindowTest, DonateInAboutClosesItAndOpensDonate) {
  MainWindow& w = make_window();
  QWidget* about = show_about(&w);
  EXPECT_EQ(about->size(), QSize(420, 360));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(about->minimumSize(), about->maximumSize());
  ASSERT_NE(label_in(about, "Versión 1.0"), nullptr);

  QTest::mouseClick(button_in(about, QStringLiteral("Donar ♥")), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(windows_titled(w, "Acerca de Quenlix").isEmpty());
  ASSERT_EQ(windows_titled(w, "Donar").size(), 1);
  EXPECT_EQ(windows_titled(w, "Donar")[0]->size(), QSize(460, 400));
}

TEST_F(MainWindowTest, CopyAliasPutsTheAliasAloneOnTheClipboard) {
  MainWindow& w = make_window();
  // Puts other text there first, so the check cannot pass on an alias left over from before.
  QGuiApplication::clipboard()->setText(QStringLiteral("algo anterior"));
  QWidget* donate = show_donar(&w);
  ASSERT_NE(label_in(donate, DONATE_ALIAS), nullptr);

  // The second press must find the button under the same text and give the same result as the
  // first.
  for (int press = 0; press < 2; ++press) {
    QTest::mouseClick(button_in(donate, QStringLiteral("Copiar alias")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), DONATE_ALIAS);
    EXPECT_NE(label_in(donate, QStringLiteral("✓ Alias copiado — pegalo en tu app de banco o Mercado Pago")), nullptr);
  }
  EXPECT_FALSE(DONATE_ALIAS.contains(QLatin1Char('\n')));
}

TEST_F(MainWindowTest, GuideShowsTheHelpTextAndItsBoxStartsFromTheSettings) {
  cfg_text = R"({"ocultar_ayuda": "sí"})";  // not a boolean: counts as missing
  MainWindow& w = make_window();
  QWidget* guide = show_help(&w, w.session().settings());
  EXPECT_EQ(guide->size(), QSize(600, 560));
  // Different limits leave the guide resizable, unlike About.
  EXPECT_NE(guide->minimumSize(), guide->maximumSize());
  EXPECT_NE(label_in(guide, help_text()), nullptr);
  EXPECT_FALSE(guide->findChild<QCheckBox*>()->isChecked());

  const QStringList lines = help_text().split(QLatin1Char('\n'));
  // Asserted because the checks below index the list up to lines[11].
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[7], "←  →  navegar   ·   ESPACIO  seleccionar   ·   G  miniaturas");
  EXPECT_EQ(lines[9], "Z  lupa al 100 % donde enfocó la cámara   ·   B  la más nítida de la ráfaga");
  EXPECT_TRUE(lines[11].endsWith("«Abrir en Lightroom» copia tu selección y la importa."));
}

TEST(HelpText, NamesTheEditorFoundInsteadOfLightroom) {
  // An editor as target changes the name and also the verb: "la importa" becomes "la abre en
  // darktable".
  const QString text = help_text({HandoffTarget::Kind::editor, QStringLiteral("darktable")});
  EXPECT_TRUE(text.endsWith("«Abrir en darktable» copia tu selección y la abre en darktable.")) << text.toStdString();
  EXPECT_FALSE(text.contains("Lightroom"));
}

TEST_F(MainWindowTest, GuideStoresItsChoiceWhenClosedByTheWindowControl) {
  MainWindow& w = make_window();
  QWidget* guide = show_help(&w, w.session().settings());
  guide->findChild<QCheckBox*>()->setChecked(true);
  close_by_window_control(guide);
  EXPECT_TRUE(windows_titled(w, "Cómo se usa").isEmpty());
  // The guide is gone by now, so the choice is read from the session's settings and then from the
  // stored text.
  EXPECT_EQ(w.session().settings().values()["ocultar_ayuda"], true);
  EXPECT_THAT(config_text(), HasSubstr("\"ocultar_ayuda\": true"));
}

TEST_F(MainWindowTest, GuideStoresAnUntickedBoxWhenClosedByItsButton) {
  // Starting from true makes the last check meaningful: if closing stored nothing, the text would
  // still say true.
  cfg_text = R"({"ocultar_ayuda": true})";
  MainWindow& w = make_window();
  QWidget* guide = show_help(&w, w.session().settings());
  QCheckBox* box = guide->findChild<QCheckBox*>();
  EXPECT_TRUE(box->isChecked());
  box->setChecked(false);
  QTest::mouseClick(button_in(guide, QStringLiteral("Entendido")), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(windows_titled(w, "Cómo se usa").isEmpty());
  EXPECT_THAT(config_text(), HasSubstr("\"ocultar_ayuda\": false"));
}

TEST_F(MainWindowTest, CopiedStatusLineFitsTheDonateWindow) {
  MainWindow& w = make_window();
  QWidget* donate = show_donar(&w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(donate));
  QTest::mouseClick(button_in(donate, QStringLiteral("Copiar alias")), Qt::LeftButton);
  QLabel* status = label_in(donate, QStringLiteral("✓ Alias copiado — pegalo en tu app de banco o Mercado Pago"));
  ASSERT_NE(status, nullptr);
  // Lets the layout take in the new text before the widths are compared.
  QCoreApplication::processEvents();
  // sizeHint() is the width the text asks for; a larger value than the label's width would cut the
  // line.
  EXPECT_LE(status->sizeHint().width(), status->width());
  EXPECT_EQ(status->width(), donate->width());
  // The alias box and the button keep their 60 pixels from each side.
  QPushButton* copy = button_in(donate, QStringLiteral("Copiar alias"));
  EXPECT_EQ(copy->geometry().left(), 60);
  // QRect::right() is the last pixel inside, left + width - 1. In a window 460 wide that is 399,
  // which leaves pixels 400 to 459, the 60 of the margin.
  EXPECT_EQ(copy->geometry().right(), donate->width() - 61);
  // The label sits inside the alias box, so the box is measured through the label's parent.
  EXPECT_EQ(label_in(donate, DONATE_ALIAS)->parentWidget()->geometry().left(), 60);
}

TEST_F(MainWindowTest, GuideWrapsItsTextAt520Pixels) {
  MainWindow& w = make_window();
  QWidget* guide = show_help(&w, w.session().settings());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(guide));
  QLabel* text = label_in(guide, help_text());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->width(), 520);
  EXPECT_EQ(text->x(), 28);
  // Widening the window must not widen the text, so its lines keep breaking at the same places.
  guide->resize(800, 560);
  QCoreApplication::processEvents();
  EXPECT_EQ(text->width(), 520);
}

// open is a plain function pointer: the lambdas given for it may not capture anything and must
// return exactly QWidget*.
struct WindowCase {
  const char* name;
  QWidget* (*open)(MainWindow&);
};

// GoogleTest finds this by argument lookup, so it stays in the namespace of the type. Without it,
// a failure would print the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class SmallWindows : public MainWindowTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SmallWindows, AreToolWindowsThatStayAboveTheMainWindow) {
  MainWindow& w = make_window();
  w.show();
  // Once the main window is exposed it has a native window, so the transient parent below is
  // compared with a real handle and not with null.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWidget* opened = GetParam().open(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(opened));
  EXPECT_EQ(opened->windowType(), Qt::Tool);
  ASSERT_NE(opened->windowHandle(), nullptr);
  EXPECT_EQ(opened->windowHandle()->transientParent(), w.windowHandle());
  EXPECT_EQ(opened->windowModality(), Qt::NonModal);
}

// The last argument turns each name into the end of the test's name, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Menus, SmallWindows,
    ::testing::Values(WindowCase{"About", [](MainWindow& w) { return show_about(&w); }},
                      WindowCase{"Donate", [](MainWindow& w) { return show_donar(&w); }},
                      WindowCase{"Guide", [](MainWindow& w) { return show_help(&w, w.session().settings()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A null config leaves the fixture's cfg_text as it is; guide_opens is what is expected with no
// click.
struct StartCase {
  const char* name;
  const char* config;
  bool guide_opens;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class GuideAtStart : public MainWindowTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(GuideAtStart, OpensAfterStartUnlessHiddenAndTheButtonAlwaysOpensIt) {
  if (GetParam().config) cfg_text = GetParam().config;
  options.schedule_help = true;
  MainWindow& w = make_window();
  // Used as the condition polled by pump_until and for the direct checks, so each call looks at
  // the windows afresh.
  const auto guide_open = [&w] { return !windows_titled(w, "Cómo se usa").isEmpty(); };
  EXPECT_FALSE(guide_open());
  // Absence needs a fixed wait well past the 400 ms; presence ends the wait early.
  pump_until(guide_open, GetParam().guide_opens ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(1500));
  EXPECT_EQ(guide_open(), GetParam().guide_opens);

  // Closes the guide if it opened by itself, so that the final check can only be met by the
  // button. In the Hidden case there is nothing to close.
  for (QWidget* open : windows_titled(w, "Cómo se usa")) open->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QPushButton* help_button = button_in(&w, QStringLiteral("?"));
  ASSERT_NE(help_button, nullptr);
  // The setting holds back only the opening at start: in the Hidden case too, the click must open
  // the guide at once, with no wait before the check.
  QTest::mouseClick(help_button, Qt::LeftButton);
  EXPECT_TRUE(guide_open());
}

// NotABoolean gives the number 1, which is not taken as true: it counts as missing, so the guide
// opens as with NoSettings.
INSTANTIATE_TEST_SUITE_P(Menus, GuideAtStart,
                         ::testing::Values(StartCase{"NoSettings", nullptr, true},
                                           StartCase{"Hidden", R"({"ocultar_ayuda": true})", false},
                                           StartCase{"Shown", R"({"ocultar_ayuda": false})", true},
                                           StartCase{"NotABoolean", R"({"ocultar_ayuda": 1})", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix::test
