// PIDECONFIG: the configuration dialog of the desktop face. Four tab pages
// ("&Conexiones", "&Otros", "C&ifrado", "Co&rreo") with the connection values of origin
// and destination (passwords masked, shown only while the "ver" button beside
// them is held), the mail recipient, the scheduler interval, the two time
// limits (seconds; "Grabar" with an empty one says so and opens the dialog
// again as it was) and each connection's encryption ("Cifrado", "CA");
// "Grabar" puts the values into the configuration object at once, trimmed,
// and asks it to validate, test and save them (Actualizar): "Datos fueron
// actualizados" when saved; when the save is refused, "No se grabaron los
// datos" and the dialog opens again as typed. The cycle timer does not tick
// while the dialog is open.
//
// The fourth page, "Co&rreo", holds the problem mail's keys (SMTP server, user,
// password shown masked, sender, CA file, minutes before the same problems
// are mailed again) and the button "Probar correo", which sends a test
// message with the values as typed and shows the outcome in a box.
//
// Every control carries its template id as its object name ("100", "210"...),
// each page its template name ("CONFIG_001" ... "CONFIG_004"), so code and tests
// find controls by id. The ids 100 and 101 exist on both pages: look them up
// through Edit(page, id).
#pragma once

#include <QDialog>
#include <chrono>
#include <functional>
#include <string>

#include "config/tinicio.h"
#include "shell/mail_trial.h"
#include "shell/scheduler.h"
#include "platform/platform.h"
#include "platform/timer.h"

class QComboBox;
class QLineEdit;
class QTabWidget;
class QWidget;

namespace qtface {

// The template CONFIG with its pages CONFIG_001 to CONFIG_004, positions in
// dialog units of DialogFont(). "Grabar" accepts, "Salir", Escape and the
// window's close reject.
class ConfigDialog : public QDialog {
  Q_OBJECT

 public:
  enum Page { kConexiones = 0, kOtros = 1, kCifrado = 2, kCorreo = 3 };

  explicit ConfigDialog(QWidget* parent = nullptr);

  // Fills the edit fields from `ini`: texts without their trailing blanks and
  // cut to 200 characters, the interval as a number. Shows "&Conexiones".
  void Fill(const config::TInicio& ini);

  // Stores the fields into `ini`: texts without surrounding blanks, the
  // interval as entered (an empty field is 0), the time limits when they hold
  // a number of seconds.
  void Store(config::TInicio& ini) const;

  // Why the fields cannot be stored as they are (a time limit left empty);
  // empty when they can.
  std::string Problem() const;

  // The edit field with template id `id` on `page`; null when there is none.
  QLineEdit* Edit(Page page, int id) const;
  // The encryption mode's list with template id `id` on "C&ifrado" (100
  // origin, 102 destination; their CA fields are 101 and 103).
  QComboBox* Mode(int id) const;
  QTabWidget* Tabs() const { return tabs_; }

  // What "Probar correo" (id 300 on "Co&rreo") does; nothing until set.
  void SetMailTrial(std::function<void()> trial) { mail_trial_ = std::move(trial); }

 private:
  // The "Co&rreo" page's own part of Fill, Store and Problem.
  void FillMail(const config::TInicio& ini);
  void StoreMail(config::TInicio& ini) const;
  std::string MailProblem() const;

  QTabWidget* tabs_;
  QWidget* pages_[4];
  std::function<void()> mail_trial_;
};

// "Probar correo": the dialog's values as typed over `ini` (a copy), a test
// message through the transport they choose (shell/mail_trial.h), and the
// outcome in an information box (sent) or a stop box (not sent). `factory`
// replaces the transport (tests).
void TryMail(const ConfigDialog& dialog, const config::TInicio& ini, ui::Platform& platform,
             const shell::MailTransportFactory& factory = {});

// What "Grabar" does once the dialog is closed: Store, Actualizar, then the
// information box "Datos fueron actualizados" when it saved, or the stop box
// "No se grabaron los datos" (after Actualizar's own reason) when it refused.
// True when saved.
bool ApplyConfirmed(const ConfigDialog& dialog, config::TInicio& ini,
                    ui::Platform& platform, config::ConnectionChecker& checker);

// Runs the dialog modally. When `cycle_timer` is given and running, it is
// stopped while the dialog is open and started again with `period` after it
// (the scheduler's counters are not touched). True when the user confirmed
// and the values were saved; a refused save opens the dialog again.
bool PIDECONFIG(config::TInicio& ini, ui::Platform& platform,
                config::ConnectionChecker& checker, ui::Timer* cycle_timer,
                QWidget* parent = nullptr,
                std::chrono::milliseconds period = shell::kCyclePeriod);

// The same, holding the scheduler's timer through Suspend/Resume (nothing
// happens to it before the scheduler's activation).
bool PIDECONFIG(config::TInicio& ini, ui::Platform& platform,
                config::ConnectionChecker& checker, shell::CycleScheduler& scheduler,
                QWidget* parent = nullptr);

}  // namespace qtface
