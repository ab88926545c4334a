/*
 * Tests the Qt configuration dialog against the configuration object: the control layout in dialog
 * units, how Fill copies the stored values into the fields and Store copies the fields back
 * (trimmed), and the full PIDECONFIG flow, which pauses any running timer or scheduler, refuses
 * bad input with a reason and reopens the dialog as typed, saves through ApplyConfirmed and
 * restarts the timer. Because exec() blocks, each test queues its user actions with WhenOpen
 * before calling PIDECONFIG; a second WhenOpen queued from inside the first action drives the
 * reopened dialog. The mail page's fields and its test-send button are covered last.
 */
#include "ui/qt/config_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/trace.h"
#include "shell/process_context.h"
#include "support/fake_transport.h"
#include "support/odbc_test_env.h"
#include "platform/manual_timer.h"
#include "ui/qt/dialog_units.h"
#include "platform/recording_platform.h"

namespace qtface {
namespace {

using Page = ConfigDialog::Page;

// Accepts every connection and records what it was asked to open.
class RecordingChecker : public config::ConnectionChecker {
 public:
  // Accepts any pair and records it as "dsn|user|password", so a fully typed dialog yields
  // "QUORIX|sa|s3cret"; the security settings are ignored.
  bool CanConnect(const std::string& dsn, const std::string& user,
                  const std::string& password, const config::ConnectionSecurity&) override {
    calls.push_back(dsn + "|" + user + "|" + password);
    return true;
  }
  // Only drops this holder's reference to the connection.
  void EndConnection(std::shared_ptr<db::TOdbc>& connection) override { connection.reset(); }
  // Kept in call order, so a test can check that the origin is tried before the destination.
  std::vector<std::string> calls;
};

// Replaces the field's text by typing, as the user would.
void Type(QLineEdit* edit, const QString& text) {
  // An ASSERT in a void helper only returns from the helper; the calling test goes on and fails at
  // its next use of the field.
  ASSERT_NE(edit, nullptr);
  // Selecting everything first makes the first typed character replace the old text, so typing "
  // " leaves three blanks rather than appending them.
  edit->selectAll();
  // QTest maps ASCII characters to keys; others are sent as typed text.
  for (const QChar ch : text) {
    // For example, the "ñ" and "é" in "peñalolén" are sent as text events, since they are not
    // ASCII.
    if (ch.unicode() < 0x80) {
      QTest::keyClick(edit, ch.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
}

// Runs `action` on the dialog once exec() has shown it; a dialog the action
// left open is cancelled so that exec() returns.
void WhenOpen(std::function<void(ConfigDialog&)> action) {
  // A zero-delay shot only runs once an event loop spins, which is inside the dialog's exec(); it
  // must therefore be queued before the blocking call. The action is copied into the lambda
  // because the caller's argument is gone by then.
  QTimer::singleShot(0, [action] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<ConfigDialog*>(widget);
      // Hidden dialogs are skipped, so a dialog that has just closed is not taken for the one
      // being shown.
      if (dialog == nullptr || !dialog->isVisible()) continue;
      action(*dialog);
      // Without this, a dialog the action left open would keep exec() and the test waiting
      // forever.
      if (dialog->isVisible()) dialog->reject();
      // Only the first visible dialog gets the action.
      return;
    }
    ADD_FAILURE() << "the configuration dialog is not open";
  });
}

// Buttons are found by an object name that is their decimal id, so Grabar is "210" and Salir is
// "200".
QPushButton* Button(ConfigDialog& dialog, int id) {
  return dialog.findChild<QPushButton*>(QString::number(id));
}

// children() holds direct children only, in creation order, so the expected lists follow the order
// the page builds its labels and group boxes.
std::vector<std::string> ChildTexts(QWidget* page) {
  std::vector<std::string> texts;
  for (QObject* child : page->children()) {
    if (auto* label = qobject_cast<QLabel*>(child)) texts.push_back(label->text().toStdString());
    if (auto* group = qobject_cast<QGroupBox*>(child)) texts.push_back(group->title().toStdString());
  }
  return texts;
}

struct ConfigDialogTest : ::testing::Test {
  // The configuration object of a first start: nothing stored, every
  // connection value 200 blanks.
  config::TInicio Fresh() {
    // Starting from true proves that New cleared the flag: a fresh directory has nothing stored.
    // Its messages are cleared so that each test counts only its own.
    bool ok = true;
    auto ini = config::TInicio::New(testsupport::FreshDir("qt-config-dialog"), platform, ok);
    EXPECT_FALSE(ok);
    platform.messages.clear();
    return ini;
  }
  // Types a complete configuration, with blanks around some values.
  void TypeComplete(ConfigDialog& dialog) {
    // The blanks around the values check trimming on save: "  QUORIX " must be stored as "QUORIX".
    // Field 108 gets only blanks, so the origin collation ends up empty, and the interval "0" is
    // turned into 250 by the save.
    Type(dialog.Edit(ConfigDialog::kConexiones, 100), "  QUORIX ");
    Type(dialog.Edit(ConfigDialog::kConexiones, 101), "sa");
    Type(dialog.Edit(ConfigDialog::kConexiones, 102), " s3cret");
    Type(dialog.Edit(ConfigDialog::kConexiones, 108), "   ");
    Type(dialog.Edit(ConfigDialog::kConexiones, 103), "VELMORA");
    Type(dialog.Edit(ConfigDialog::kConexiones, 104), "vel");
    Type(dialog.Edit(ConfigDialog::kConexiones, 105), "pw ");
    Type(dialog.Edit(ConfigDialog::kConexiones, 106), "VELMORADB");
    Type(dialog.Edit(ConfigDialog::kConexiones, 107), "Modern_Spanish_CI_AS");
    Type(dialog.Edit(ConfigDialog::kOtros, 100), " peñalolén@example.com ");
    Type(dialog.Edit(ConfigDialog::kOtros, 101), "0");
  }
  ui::RecordingPlatform platform;
  RecordingChecker checker;
};

TEST_F(ConfigDialogTest, TemplateControlsTextsAndPositions) {
  ConfigDialog dialog;
  const DialogUnits du(dialog.font());
  EXPECT_EQ(dialog.objectName(), "CONFIG");
  EXPECT_EQ(dialog.windowTitle(), "Conexiones");
  EXPECT_EQ(dialog.size(), QSize(du.X(453), du.Y(272)));

  // The tab widget is looked up by the object name "99" and must be the same object that Tabs()
  // returns.
  QTabWidget* tabs = dialog.findChild<QTabWidget*>("99");
  ASSERT_EQ(tabs, dialog.Tabs());
  EXPECT_EQ(tabs->geometry(), du.Rect(10, 6, 431, 234));
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), "&Conexiones");
  EXPECT_EQ(tabs->widget(0)->objectName(), "CONFIG_001");
  EXPECT_EQ(tabs->tabText(1), "&Otros");
  EXPECT_EQ(tabs->widget(1)->objectName(), "CONFIG_002");
  EXPECT_EQ(tabs->tabText(2), "C&ifrado");
  EXPECT_EQ(tabs->tabText(3), "Co&rreo");
  EXPECT_EQ(tabs->widget(2)->objectName(), "CONFIG_003");
  EXPECT_EQ(tabs->widget(3)->objectName(), "CONFIG_004");

  struct ButtonCase { int id; const char* text; QRect rect; };
  for (const ButtonCase& c : {ButtonCase{200, "Salir", du.Rect(10, 245, 65, 14)},
                              ButtonCase{210, "Grabar", du.Rect(80, 245, 65, 14)}}) {
    QPushButton* button = Button(dialog, c.id);
    ASSERT_NE(button, nullptr) << c.id;
    EXPECT_EQ(button->text(), c.text);
    EXPECT_EQ(button->geometry(), c.rect);
    EXPECT_FALSE(button->autoDefault());  // Enter in a field neither saves nor leaves
  }

  // The page value doubles as the tab index, as the parent check below relies on.
  struct EditCase { Page page; int id; int x, y, w, h; int max_length; };
  const EditCase edits[] = {
      {ConfigDialog::kConexiones, 100, 75, 17, 116, 12, 200},
      {ConfigDialog::kConexiones, 101, 244, 17, 100, 12, 200},
      {ConfigDialog::kConexiones, 102, 244, 33, 100, 12, 200},
      {ConfigDialog::kConexiones, 108, 74, 50, 270, 12, 200},
      {ConfigDialog::kConexiones, 103, 74, 88, 116, 12, 200},
      {ConfigDialog::kConexiones, 104, 243, 88, 100, 12, 200},
      {ConfigDialog::kConexiones, 105, 243, 104, 100, 12, 200},
      {ConfigDialog::kConexiones, 106, 73, 123, 270, 12, 200},
      {ConfigDialog::kConexiones, 107, 73, 139, 270, 12, 200},
      {ConfigDialog::kOtros, 100, 113, 18, 242, 12, 200},
      {ConfigDialog::kOtros, 101, 113, 46, 44, 12, 4},
      {ConfigDialog::kOtros, 102, 113, 86, 44, 12, 5},
      {ConfigDialog::kOtros, 103, 113, 102, 44, 12, 5},
  };
  for (const EditCase& c : edits) {
    QLineEdit* edit = dialog.Edit(c.page, c.id);
    ASSERT_NE(edit, nullptr) << c.page << "/" << c.id;
    EXPECT_EQ(edit->parentWidget(), tabs->widget(c.page));
    EXPECT_EQ(edit->geometry(), du.Rect(c.x, c.y, c.w, c.h)) << c.page << "/" << c.id;
    EXPECT_EQ(edit->maxLength(), c.max_length) << c.page << "/" << c.id;
    // Passwords are masked; every other field is shown as typed.
    const bool password = c.page == ConfigDialog::kConexiones && (c.id == 102 || c.id == 105);
    EXPECT_EQ(edit->echoMode(), password ? QLineEdit::Password : QLineEdit::Normal)
        << c.page << "/" << c.id;
  }

  // The texts come in creation order, with group titles mixed in where their boxes were made.
  EXPECT_EQ(ChildTexts(tabs->widget(0)),
            (std::vector<std::string>{
                " Origen ", " Destino ", "DNS :", "Usuario :", "Password :",
                "Intercalación :", "DNS :", "Usuario :", "Password :", "Nombre BD :",
                "Intercalación :",
                "La siguiente instrucción rescata la intercalación de todas las bases de "
                "datos, copie la que corresponde a esta base de datos. ",
                "SELECT NAME,COLLATION_NAME FROM sys.databases ORDER BY NAME",
                "Nota: Los datos de las conexiones serán encriptados al grabarse."}));
  EXPECT_EQ(ChildTexts(tabs->widget(1)),
            (std::vector<std::string>{
                " Funcionamiento y errores ", "Destinatario de correos :",
                "( a este correo se enviarán los problemas del proceso )",
                "Intervalo de actualización :", "default=250 ciclos - aprox:10 segundos",
                " Tiempos de espera ", "Tiempo de conexion :",
                "segundos (0 = sin límite; default=30)", "Tiempo de consulta :",
                "segundos (0 = sin límite; default=600)"}));
}

// The time limits: filled and stored as seconds; an emptied one is refused
// with the reason and the dialog opens again with everything as typed, so
// that nothing is lost; once it holds seconds the configuration is saved.
TEST_F(ConfigDialogTest, TimeLimitsAreSecondsAndAnEmptyOneIsAskedAgain) {
  auto ini = Fresh();
  ini.nTiempoConexion = 12;
  {
    ConfigDialog dialog;
    dialog.Fill(ini);
    EXPECT_EQ(dialog.Edit(ConfigDialog::kOtros, 102)->text(), "12");
    EXPECT_EQ(dialog.Edit(ConfigDialog::kOtros, 103)->text(), "600");
    QLineEdit* query = dialog.Edit(ConfigDialog::kOtros, 103);
    // The limit field takes digits only, up to five: the "-" is refused and "1234567" stops at
    // "12345".
    query->clear();
    QTest::keyClicks(query, "-1234567");
    EXPECT_EQ(query->text(), "12345");
  }
  bool reopened_as_typed = false;
  // Grabar with the query limit emptied is refused, and the dialog opens again; the inner
  // WhenOpen, queued while the first dialog is up, fires in the reopened dialog's exec() and
  // finishes the entry with "0".
  WhenOpen([&](ConfigDialog& dialog) {
    TypeComplete(dialog);
    dialog.Edit(ConfigDialog::kOtros, 103)->clear();
    WhenOpen([&](ConfigDialog& again) {
      // The untrimmed text proves that the reopened dialog shows what was typed, not what was
      // stored.
      reopened_as_typed = again.Edit(ConfigDialog::kConexiones, 100)->text() == "  QUORIX ";
      Type(again.Edit(ConfigDialog::kOtros, 103), "0");
      QTest::mouseClick(Button(again, 210), Qt::LeftButton);
    });
    QTest::mouseClick(Button(dialog, 210), Qt::LeftButton);
  });
  // The cast picks the overload that takes a timer pointer; another overload takes a scheduler.
  // PIDECONFIG returns true once a save goes through.
  EXPECT_TRUE(PIDECONFIG(ini, platform, checker, static_cast<ui::Timer*>(nullptr)));
  EXPECT_TRUE(reopened_as_typed);
  // The first message is the refusal; the save's own notices follow it.
  ASSERT_GE(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform.messages[0].text,
            "Tiempo de consulta: indique un número de segundos entre 0 y 99999 (0 = sin "
            "límite)");
  // The 12 set before the dialog survives, and the second entry's "0" is in force.
  EXPECT_EQ(ini.nTiempoConexion, 12);
  EXPECT_EQ(ini.nTiempoConsulta, 0);
  bool ok = false;
  // Reloading from the file's folder shows that the save really wrote the value.
  const auto saved = config::TInicio::New(ini.cRuta, platform, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(saved.nTiempoConsulta, 0);
}

// A collation that is not a name is named, and the dialog opens again with
// everything as typed; nothing is stored or saved until it is one.
TEST_F(ConfigDialogTest, ABadCollationIsNamedAndAskedAgain) {
  auto ini = Fresh();
  std::string reopened_with;
  WhenOpen([&](ConfigDialog& dialog) {
    TypeComplete(dialog);
    Type(dialog.Edit(ConfigDialog::kConexiones, 107), "Modern_Spanish_CI_AS'--");
    WhenOpen([&](ConfigDialog& again) {
      reopened_with = again.Edit(ConfigDialog::kConexiones, 107)->text().toStdString();
      Type(again.Edit(ConfigDialog::kConexiones, 107), "Modern_Spanish_CI_AS");
      QTest::mouseClick(Button(again, 210), Qt::LeftButton);
    });
    QTest::mouseClick(Button(dialog, 210), Qt::LeftButton);
  });
  EXPECT_TRUE(PIDECONFIG(ini, platform, checker, static_cast<ui::Timer*>(nullptr)));
  // The rejected text comes back exactly as typed, quote and dashes included.
  EXPECT_EQ(reopened_with, "Modern_Spanish_CI_AS'--");
  ASSERT_GE(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform.messages[0].text,
            "Intercalación de destino no válida: \"Modern_Spanish_CI_AS'--\" (solo letras, "
            "dígitos y _)");
  // Only the corrected name reaches the configuration.
  EXPECT_EQ(ini.cCollation, "Modern_Spanish_CI_AS");
}

TEST_F(ConfigDialogTest, IntervalTakesAtMostFourDigits) {
  ConfigDialog dialog;
  QLineEdit* interval = dialog.Edit(ConfigDialog::kOtros, 101);
  // Each pair traces the field's filter: "-12" drops the sign, "12345" stops at four digits, "9a9"
  // drops the letter, and empty stays empty.
  for (const auto& [typed, shown] : std::vector<std::pair<QString, QString>>{
           {"-12", "12"}, {"12345", "1234"}, {"9a9", "99"}, {"", ""}}) {
    interval->clear();
    QTest::keyClicks(interval, typed);
    EXPECT_EQ(interval->text(), shown) << typed.toStdString();
  }
  config::TInicio ini;
  // Store reads an empty interval as 0.
  dialog.Store(ini);
  EXPECT_EQ(ini.nLapso, 0);  // an emptied field is 0, which the save turns into 250
}

TEST_F(ConfigDialogTest, FillsFromTheConfiguration) {
  ConfigDialog dialog;
  auto ini = Fresh();
  // The Otros tab is selected first, so the check below shows that Fill always returns to the
  // Conexiones tab.
  dialog.Tabs()->setCurrentIndex(ConfigDialog::kOtros);
  dialog.Fill(ini);
  // A first start's 200-blank values leave the fields empty and typable.
  EXPECT_EQ(dialog.Edit(ConfigDialog::kConexiones, 100)->text(), "");
  // A fresh configuration's interval shows as 250.
  EXPECT_EQ(dialog.Edit(ConfigDialog::kOtros, 101)->text(), "250");
  EXPECT_EQ(dialog.Tabs()->currentIndex(), ConfigDialog::kConexiones);

  // The field keeps leading blanks but not trailing ones (" QUORIX  " shows as " QUORIX"), and the
  // 250-character collation is cut to the field's 200.
  ini.cDSN = " QUORIX  ";
  ini.cPassword = "s3cret";
  ini.cCollation = std::string(250, 'c');
  ini.cDestinatario = "ops@example.com";
  ini.nLapso = 9999;
  dialog.Fill(ini);
  EXPECT_EQ(dialog.Edit(ConfigDialog::kConexiones, 100)->text(), " QUORIX");
  EXPECT_EQ(dialog.Edit(ConfigDialog::kConexiones, 102)->text(), "s3cret");
  EXPECT_EQ(dialog.Edit(ConfigDialog::kConexiones, 107)->text(), QString(200, 'c'));
  EXPECT_EQ(dialog.Edit(ConfigDialog::kOtros, 100)->text(), "ops@example.com");
  EXPECT_EQ(dialog.Edit(ConfigDialog::kOtros, 101)->text(), "9999");
}

TEST_F(ConfigDialogTest, ConfirmStoresTrimmedValuesSavesAndConfirms) {
  auto ini = Fresh();
  ConfigDialog dialog;
  dialog.Fill(ini);
  TypeComplete(dialog);
  // Stores the fields, tries both connections through the checker, then saves.
  ApplyConfirmed(dialog, ini, platform, checker);

  EXPECT_EQ(ini.cDSN, "QUORIX");
  EXPECT_EQ(ini.cUser, "sa");
  EXPECT_EQ(ini.cPassword, "s3cret");
  EXPECT_EQ(ini.cCollationOrigen, "");  // may stay empty
  EXPECT_EQ(ini.cDSNDestino, "VELMORA");
  EXPECT_EQ(ini.cPasswordDestino, "pw");
  EXPECT_EQ(ini.BaseDestino, "VELMORADB");
  EXPECT_EQ(ini.cCollation, "Modern_Spanish_CI_AS");
  EXPECT_EQ(ini.cDestinatario, "peñalolén@example.com");
  EXPECT_EQ(ini.nLapso, 250);  // 0 as entered, turned into the default by the save
  EXPECT_EQ(checker.calls,
            (std::vector<std::string>{"QUORIX|sa|s3cret", "VELMORA|vel|pw"}));
  // The save's own notice, then the dialog's.
  ASSERT_EQ(platform.messages.size(), 2u);
  // rfind at position 0 only matches at the start, so this is a prefix test.
  EXPECT_EQ(platform.messages[0].text.rfind("Su configuración fue grabada", 0), 0u);
  EXPECT_EQ(platform.messages[1].kind, ui::MessageKind::kInformation);
  EXPECT_EQ(platform.messages[1].title, "ATENCION");
  EXPECT_EQ(platform.messages[1].text, "Datos fueron actualizados");

  bool ok = false;
  auto reloaded = config::TInicio::New(ini.cRuta, platform, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(reloaded.cPassword, "s3cret");
  EXPECT_EQ(reloaded.cDestinatario, "peñalolén@example.com");
}

// A refused save wrote nothing, and says so after its reason; it is never
// told as saved. The values typed are in force, and the dialog opens again
// with them (below).
TEST_F(ConfigDialogTest, RefusedSaveSaysNothingWasSaved) {
  auto ini = Fresh();
  ConfigDialog dialog;
  dialog.Fill(ini);
  TypeComplete(dialog);
  // A password of blanks becomes empty after trimming, which the save refuses.
  Type(dialog.Edit(ConfigDialog::kConexiones, 102), "  ");  // empty origin password
  EXPECT_FALSE(ApplyConfirmed(dialog, ini, platform, checker));

  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform.messages[0].text,
            "Debe completar todos los datos. Grabación no se efectuó");
  EXPECT_EQ(platform.messages[1].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform.messages[1].title, "ATENCION");
  EXPECT_EQ(platform.messages[1].text, "No se grabaron los datos");
  // The refusal comes before any connection is tried.
  EXPECT_TRUE(checker.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(ini.IniPath()));
  // In force at once, though not saved.
  EXPECT_EQ(ini.cPassword, "");
  EXPECT_EQ(ini.cDSN, "QUORIX");
}

// After a refused save the dialog stays: it opens again with everything as
// typed, and the next "Grabar" that saves ends it.
TEST_F(ConfigDialogTest, RefusedSaveOpensTheDialogAgainAsTyped) {
  auto ini = Fresh();
  std::string reopened_with;
  WhenOpen([&](ConfigDialog& dialog) {
    TypeComplete(dialog);
    Type(dialog.Edit(ConfigDialog::kConexiones, 102), "  ");
    WhenOpen([&](ConfigDialog& again) {
      reopened_with = again.Edit(ConfigDialog::kConexiones, 100)->text().toStdString();
      Type(again.Edit(ConfigDialog::kConexiones, 102), "s3cret");
      QTest::mouseClick(Button(again, 210), Qt::LeftButton);
    });
    QTest::mouseClick(Button(dialog, 210), Qt::LeftButton);
  });
  EXPECT_TRUE(PIDECONFIG(ini, platform, checker, static_cast<ui::Timer*>(nullptr)));
  EXPECT_EQ(reopened_with, "  QUORIX ");
  std::vector<std::string> texts;
  for (const auto& m : platform.messages) texts.push_back(m.text);
  // The refusal was shown, and the success notice appears exactly once, as the last message.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No se grabaron los datos"), texts.end());
  EXPECT_EQ(texts.back(), "Datos fueron actualizados");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Datos fueron actualizados"), 1);
  EXPECT_TRUE(std::filesystem::exists(ini.IniPath()));
  EXPECT_EQ(ini.cPassword, "s3cret");
}

// Passwords are masked; the button beside each shows it only while held.
TEST_F(ConfigDialogTest, PasswordsAreMaskedAndShownOnlyWhileTheButtonIsHeld) {
  ConfigDialog dialog;
  config::TInicio ini;
  ini.cPassword = "s3cret";
  ini.cPasswordDestino = "pw";
  dialog.Fill(ini);
  // Pairs each password field with its reveal button: 102 with 120, 105 with 121.
  for (const auto& [edit_id, button_id] : {std::pair{102, 120}, std::pair{105, 121}}) {
    QLineEdit* edit = dialog.Edit(ConfigDialog::kConexiones, edit_id);
    QPushButton* reveal = Button(dialog, button_id);
    ASSERT_NE(reveal, nullptr) << button_id;
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << edit_id;
    // While masked, the shown text differs from the real text.
    EXPECT_NE(edit->displayText(), edit->text());
    // Pressing the button unmasks the field; releasing it masks it again.
    QTest::mousePress(reveal, Qt::LeftButton);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << edit_id;
    EXPECT_EQ(edit->displayText(), edit->text());
    QTest::mouseRelease(reveal, Qt::LeftButton);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << edit_id;
  }
  // Other fields are shown as they are.
  EXPECT_EQ(dialog.Edit(ConfigDialog::kConexiones, 101)->echoMode(), QLineEdit::Normal);
}

// Each connection's encryption: filled from the file, the CA field usable
// only for "estricto", stored with the rest; a file without the key shows a
// blank choice and keeps it.
TEST_F(ConfigDialogTest, EncryptionOfEachConnectionIsFilledAndStored) {
  ConfigDialog dialog;
  config::TInicio ini;
  ini.oCifradoOrigen = {config::Encryption::kStrict, "/etc/ssl/erp-ca.pem"};
  ini.oCifradoDestino = {config::Encryption::kUnset, ""};
  dialog.Fill(ini);
  // The encryption choices are combos 100 (origin) and 102 (destination); their CA-file fields are
  // 101 and 103.
  QComboBox* origin = dialog.Mode(100);
  QComboBox* destination = dialog.Mode(102);
  ASSERT_NE(origin, nullptr);
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(origin->currentText(), "estricto");
  EXPECT_EQ(dialog.Edit(ConfigDialog::kCifrado, 101)->text(), "/etc/ssl/erp-ca.pem");
  EXPECT_TRUE(dialog.Edit(ConfigDialog::kCifrado, 101)->isEnabled());
  // kUnset shows as a blank choice, and Store keeps it as kUnset.
  EXPECT_EQ(destination->currentText(), "");
  EXPECT_FALSE(dialog.Edit(ConfigDialog::kCifrado, 103)->isEnabled());

  config::TInicio kept;
  dialog.Store(kept);
  EXPECT_EQ(kept.oCifradoOrigen.encryption, config::Encryption::kStrict);
  EXPECT_EQ(kept.oCifradoOrigen.ca_file, "/etc/ssl/erp-ca.pem");
  EXPECT_EQ(kept.oCifradoDestino.encryption, config::Encryption::kUnset);

  // Choosing "si" stores kRequired and disables the origin's CA field.
  origin->setCurrentIndex(origin->findText("si"));
  EXPECT_FALSE(dialog.Edit(ConfigDialog::kCifrado, 101)->isEnabled());
  destination->setCurrentIndex(destination->findText("estricto"));
  EXPECT_TRUE(dialog.Edit(ConfigDialog::kCifrado, 103)->isEnabled());
  // The CA path is stored trimmed.
  Type(dialog.Edit(ConfigDialog::kCifrado, 103), " /etc/ssl/vel.pem ");
  config::TInicio changed;
  dialog.Store(changed);
  EXPECT_EQ(changed.oCifradoOrigen.encryption, config::Encryption::kRequired);
  EXPECT_EQ(changed.oCifradoDestino.encryption, config::Encryption::kStrict);
  EXPECT_EQ(changed.oCifradoDestino.ca_file, "/etc/ssl/vel.pem");
}

TEST_F(ConfigDialogTest, GrabarHoldsTheRunningTimerAndSaves) {
  auto ini = Fresh();
  ui::ManualTimer timer;
  // A running timer must be stopped while the dialog is open and started again afterwards.
  timer.Start(shell::kCyclePeriod);
  bool held = false;
  WhenOpen([&](ConfigDialog& dialog) {
    // Checked from inside the dialog, while exec() is running.
    held = !timer.IsActive();
    EXPECT_EQ(dialog.Tabs()->currentIndex(), ConfigDialog::kConexiones);
    TypeComplete(dialog);
    // The timer is still held while the messages are shown.
    QTest::mouseClick(Button(dialog, 210), Qt::LeftButton);
  });
  EXPECT_TRUE(PIDECONFIG(ini, platform, checker, &timer));
  EXPECT_TRUE(held);
  EXPECT_EQ(ini.cDSN, "QUORIX");
  ASSERT_FALSE(platform.messages.empty());
  EXPECT_EQ(platform.messages.back().text, "Datos fueron actualizados");
  EXPECT_TRUE(timer.IsActive());
  // One stop when the dialog opens and one restart after it, on top of the test's own Start, with
  // the period unchanged.
  EXPECT_EQ(timer.stops, 1);
  EXPECT_EQ(timer.starts, 2);
  EXPECT_EQ(timer.period(), shell::kCyclePeriod);
}

TEST_F(ConfigDialogTest, SalirAndCloseChangeNothing) {
  config::TInicio ini;
  ini.cDSN = "QUORIX";
  ini.nLapso = 300;
  // Three ways to cancel: the Salir button (200), closing the window and Escape; each one discards
  // the typed values.
  const std::vector<std::function<void(ConfigDialog&)>> cancels = {
      [](ConfigDialog& dialog) { QTest::mouseClick(Button(dialog, 200), Qt::LeftButton); },
      [](ConfigDialog& dialog) { dialog.close(); },
      [](ConfigDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
  };
  for (size_t i = 0; i < cancels.size(); ++i) {
    // A fresh timer for each case keeps the expected count of two starts right.
    ui::ManualTimer timer;
    timer.Start(shell::kCyclePeriod);
    WhenOpen([&](ConfigDialog& dialog) {
      EXPECT_FALSE(timer.IsActive()) << i;
      Type(dialog.Edit(ConfigDialog::kConexiones, 100), "OTRO");
      Type(dialog.Edit(ConfigDialog::kOtros, 101), "5");
      cancels[i](dialog);
      EXPECT_FALSE(dialog.isVisible()) << i;
    });
    // A cancel returns false, keeps the stored values and shows no message.
    EXPECT_FALSE(PIDECONFIG(ini, platform, checker, &timer)) << i;
    EXPECT_EQ(ini.cDSN, "QUORIX");
    EXPECT_EQ(ini.nLapso, 300);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_TRUE(timer.IsActive()) << i;
    EXPECT_EQ(timer.starts, 2) << i;
  }
}

TEST_F(ConfigDialogTest, AStoppedOrMissingTimerIsLeftAlone) {
  config::TInicio ini;
  ui::ManualTimer stopped;
  // An empty action leaves the dialog open, so WhenOpen rejects it.
  WhenOpen([](ConfigDialog&) {});
  EXPECT_FALSE(PIDECONFIG(ini, platform, checker, &stopped));
  // A stopped timer is neither started nor stopped, and a null timer is accepted.
  EXPECT_FALSE(stopped.IsActive());  // the dialog does not start a scheduler
  EXPECT_EQ(stopped.starts + stopped.stops, 0);
  WhenOpen([](ConfigDialog&) {});
  EXPECT_FALSE(PIDECONFIG(ini, platform, checker, nullptr));
}

TEST_F(ConfigDialogTest, TheSchedulerPausesAndKeepsItsCounts) {
  const auto dir = testsupport::FreshDir("qt-config-scheduler");
  config::MonitorTrace trace{dir};
  shell::ProcessContext ctx{platform, trace};
  ctx.ini.cModalidad = "PDA";
  ctx.ini.nLapso = 1000;
  ui::ManualTimer* timer = nullptr;
  // The factory keeps a raw pointer to the timer it hands over, so the test can tick the
  // scheduler's own timer.
  shell::CycleScheduler scheduler(
      ctx,
      [&timer] {
        auto made = std::make_unique<ui::ManualTimer>();
        timer = made.get();
        return made;
      },
      shell::CycleHooks{});
  ASSERT_TRUE(scheduler.ACTIVAR());
  ASSERT_TRUE(timer->Tick());
  ASSERT_TRUE(timer->Tick());
  WhenOpen([&](ConfigDialog& dialog) {
    // Tick returns false while the scheduler is paused by the open dialog.
    EXPECT_FALSE(timer->Tick());  // no tick counts while the dialog is open
    QTest::mouseClick(Button(dialog, 200), Qt::LeftButton);
  });
  EXPECT_FALSE(PIDECONFIG(ctx.ini, platform, checker, scheduler));
  EXPECT_TRUE(timer->IsActive());
  // The count from before the dialog is kept, and the next tick raises it from 2 to 3.
  EXPECT_EQ(scheduler.orders_count(), 2);
  ASSERT_TRUE(timer->Tick());
  EXPECT_EQ(scheduler.orders_count(), 3);
}

// The "Co&rreo" page: its fields are filled from and stored into the mail's
// keys (the password masked), a repeat that is not minutes is asked again,
// and "Probar correo" sends a test message with the values as typed and shows
// the outcome, sent or not, in a box.
TEST_F(ConfigDialogTest, MailPageFieldsAndProbarCorreo) {
  ConfigDialog dialog;
  auto ini = Fresh();
  ini.cServidorCorreo = "smtps://mail.example.com:465";
  ini.cUsuarioCorreo = "avisos";
  ini.cClaveCorreo = "clave-correo";
  ini.nRepetirCorreo = 30;
  dialog.Fill(ini);
  // Mail page ids: 100 server, 102 password, 103 sender, 104 CA file, 105 repeat minutes.
  QLineEdit* password = dialog.Edit(ConfigDialog::kCorreo, 102);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.Edit(ConfigDialog::kCorreo, 100)->text(), "smtps://mail.example.com:465");
  EXPECT_EQ(dialog.Edit(ConfigDialog::kCorreo, 105)->text(), "30");

  Type(dialog.Edit(ConfigDialog::kCorreo, 103), " avisos@example.com ");
  Type(dialog.Edit(ConfigDialog::kCorreo, 104), "/etc/qv/ca.pem");
  Type(dialog.Edit(ConfigDialog::kCorreo, 105), "0");
  Type(dialog.Edit(ConfigDialog::kOtros, 100), "jefe@example.com");
  config::TInicio stored = ini;
  dialog.Store(stored);
  EXPECT_EQ(stored.cRemitente, "avisos@example.com");
  EXPECT_EQ(stored.cCACorreo, "/etc/qv/ca.pem");
  // The password was not retyped, so its filled value is kept.
  EXPECT_EQ(stored.cClaveCorreo, "clave-correo");
  EXPECT_EQ(stored.nRepetirCorreo, 0);
  // An empty repeat field makes Problem() name "Repetir correo"; typing "60" clears it.
  dialog.Edit(ConfigDialog::kCorreo, 105)->clear();
  EXPECT_NE(dialog.Problem().find("Repetir correo"), std::string::npos) << dialog.Problem();
  Type(dialog.Edit(ConfigDialog::kCorreo, 105), "60");
  EXPECT_EQ(dialog.Problem(), "");

  // The button, with a transport that records the message.
  auto fake = std::make_shared<testsupport::FakeMail>();
  dialog.SetMailTrial(
      [&] { TryMail(dialog, ini, platform, testsupport::FakeTransportFactory(fake)); });
  QPushButton* probar = Button(dialog, 300);
  ASSERT_NE(probar, nullptr);
  EXPECT_EQ(probar->text(), "Probar correo");
  probar->click();
  ASSERT_EQ(fake->Sent().size(), 1u);
  EXPECT_EQ(fake->Sent()[0].recipients, (std::vector<std::string>{"jefe@example.com"}));
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kInformation);
  EXPECT_EQ(platform.messages[0].text, "Correo de prueba enviado a jefe@example.com (smtp (fake))");

  // A failed send shows a Stop box with the transport's reason.
  fake->FailWith("535 5.7.8 Authentication failed");
  probar->click();
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[1].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform.messages[1].text,
            "Correo de prueba no enviado a jefe@example.com (smtp): 535 5.7.8 Authentication "
            "failed");
  // After both trials, the typed sender has not reached the configuration.
  EXPECT_EQ(ini.cRemitente, "") << "a trial changes nothing of the configuration";
}

}  // namespace
}  // namespace qtface
