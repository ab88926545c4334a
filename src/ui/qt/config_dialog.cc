#include "ui/qt/config_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "config/collation.h"
#include "config/text.h"
#include "ui/qt/dialog_units.h"

namespace qtface {
namespace {

// Text fields hold at most this many characters (the 200-character buffers).
constexpr int kTextLength = 200;

// One edit field of a page and the configuration field it edits.
struct FieldBinding {
  ConfigDialog::Page page;
  int id;
  std::string config::TInicio::*field;
};

constexpr FieldBinding kTextFields[] = {
    {ConfigDialog::kConexiones, 100, &config::TInicio::cDSN},
    {ConfigDialog::kConexiones, 101, &config::TInicio::cUser},
    {ConfigDialog::kConexiones, 102, &config::TInicio::cPassword},
    {ConfigDialog::kConexiones, 108, &config::TInicio::cCollationOrigen},
    {ConfigDialog::kConexiones, 103, &config::TInicio::cDSNDestino},
    {ConfigDialog::kConexiones, 104, &config::TInicio::cUserDestino},
    {ConfigDialog::kConexiones, 105, &config::TInicio::cPasswordDestino},
    {ConfigDialog::kConexiones, 106, &config::TInicio::BaseDestino},
    {ConfigDialog::kConexiones, 107, &config::TInicio::cCollation},
    {ConfigDialog::kOtros, 100, &config::TInicio::cDestinatario},
};
constexpr int kIntervalId = 101;  // on "&Otros"

// The password fields on "&Conexiones" and the buttons beside them that show
// one while held down.
constexpr std::pair<int, int> kPasswordFields[] = {{102, 120}, {105, 121}};

// The encryption of each connection on "C&ifrado": the mode's list and the
// authorities' file (for "estricto").
struct SecurityBinding {
  int mode_id;
  int ca_id;
  config::ConnectionSecurity config::TInicio::*field;
};
constexpr SecurityBinding kSecurityFields[] = {
    {100, 101, &config::TInicio::oCifradoOrigen},
    {102, 103, &config::TInicio::oCifradoDestino},
};
constexpr config::Encryption kChosenModes[] = {
    config::Encryption::kNone, config::Encryption::kRequired, config::Encryption::kStrict};

// The time limits on "&Otros", in seconds: the field's id, its key (also its
// label) and the configuration field.
struct LimitBinding {
  int id;
  const char* key;
  int default_seconds;
  int config::TInicio::*field;
};
constexpr LimitBinding kLimitFields[] = {
    {102, config::kKeyTiempoConexion, config::kDefaultTiempoConexion,
     &config::TInicio::nTiempoConexion},
    {103, config::kKeyTiempoConsulta, config::kDefaultTiempoConsulta,
     &config::TInicio::nTiempoConsulta},
};

// Places controls on one page or frame in dialog units.
class TemplateBuilder {
 public:
  TemplateBuilder(QWidget* parent, const DialogUnits& units)
      : parent_(parent), units_(units) {}

  void Group(int x, int y, int w, int h, const char* title) {
    auto* frame = new QGroupBox(QString::fromUtf8(title), parent_);
    frame->setGeometry(units_.Rect(x, y, w, h));
  }
  QLabel* Label(int x, int y, int w, int h, const char* text, bool right_aligned) {
    auto* label = new QLabel(QString::fromUtf8(text), parent_);
    label->setGeometry(units_.Rect(x, y, w, h));
    label->setAlignment((right_aligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    label->setWordWrap(!right_aligned);
    return label;
  }
  QLineEdit* Edit(int id, int x, int y, int w, int h) {
    auto* edit = new QLineEdit(parent_);
    edit->setObjectName(QString::number(id));
    edit->setGeometry(units_.Rect(x, y, w, h));
    edit->setMaxLength(kTextLength);
    return edit;
  }
  QComboBox* Combo(int id, int x, int y, int w, int h) {
    auto* combo = new QComboBox(parent_);
    combo->setObjectName(QString::number(id));
    combo->setGeometry(units_.Rect(x, y, w, h));
    return combo;
  }
  QPushButton* Button(int id, int x, int y, int w, int h, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent_);
    button->setObjectName(QString::number(id));
    button->setGeometry(units_.Rect(x, y, w, h));
    // Enter in a field must neither save nor discard the dialog.
    button->setAutoDefault(false);
    return button;
  }

 private:
  QWidget* parent_;
  const DialogUnits& units_;
};

// A password is shown masked; the button beside it shows it only while it is
// held down, so that it is never left on screen.
void MaskWithRevealButton(QLineEdit* edit, QPushButton* reveal) {
  edit->setEchoMode(QLineEdit::Password);
  reveal->setToolTip(QStringLiteral("Mantenga presionado para ver la clave"));
  QObject::connect(reveal, &QPushButton::pressed, edit,
                   [edit] { edit->setEchoMode(QLineEdit::Normal); });
  QObject::connect(reveal, &QPushButton::released, edit,
                   [edit] { edit->setEchoMode(QLineEdit::Password); });
}

// CONFIG_001, the "&Conexiones" page. Frames first, so they lie below the
// controls they surround.
void BuildConexiones(QWidget* page, const DialogUnits& units) {
  page->setObjectName(QStringLiteral("CONFIG_001"));
  page->resize(units.X(385), units.Y(217));
  TemplateBuilder b(page, units);
  b.Group(10, 3, 360, 69, " Origen ");
  b.Group(10, 75, 360, 119, " Destino ");
  b.Label(31, 19, 41, 8, "DNS :", true);
  b.Edit(100, 75, 17, 116, 12);
  b.Label(200, 19, 41, 8, "Usuario :", true);
  b.Edit(101, 244, 17, 100, 12);
  b.Label(200, 35, 41, 8, "Password :", true);
  MaskWithRevealButton(b.Edit(102, 244, 33, 100, 12), b.Button(120, 346, 33, 20, 12, "ver"));
  b.Label(21, 52, 50, 8, "Intercalación :", true);
  b.Edit(108, 74, 50, 270, 12);
  b.Label(44, 90, 27, 8, "DNS :", true);
  b.Edit(103, 74, 88, 116, 12);
  b.Label(208, 90, 32, 8, "Usuario :", true);
  b.Edit(104, 243, 88, 100, 12);
  b.Label(199, 106, 41, 8, "Password :", true);
  MaskWithRevealButton(b.Edit(105, 243, 104, 100, 12), b.Button(121, 345, 104, 20, 12, "ver"));
  b.Label(22, 125, 48, 8, "Nombre BD :", true);
  b.Edit(106, 73, 123, 270, 12);
  b.Label(20, 141, 50, 8, "Intercalación :", true);
  b.Edit(107, 73, 139, 270, 12);
  b.Label(75, 155, 267, 19,
          "La siguiente instrucción rescata la intercalación de todas las bases "
          "de datos, copie la que corresponde a esta base de datos. ",
          false);
  // The user copies the query to run it elsewhere.
  b.Label(76, 176, 254, 8, "SELECT NAME,COLLATION_NAME FROM sys.databases ORDER BY NAME",
          false)
      ->setTextInteractionFlags(Qt::TextSelectableByMouse);
  b.Label(10, 198, 313, 8,
          "Nota: Los datos de las conexiones serán encriptados al grabarse.", false);
}

// CONFIG_003, the "C&ifrado" page: how each connection is protected.
void BuildCifrado(QWidget* page, const DialogUnits& units) {
  page->setObjectName(QStringLiteral("CONFIG_003"));
  page->resize(units.X(385), units.Y(217));
  TemplateBuilder b(page, units);
  const char* titles[] = {" Origen ", " Destino "};
  int y = 3;
  for (size_t i = 0; i < std::size(kSecurityFields); ++i) {
    const SecurityBinding& f = kSecurityFields[i];
    b.Group(10, y, 360, 52, titles[i]);
    b.Label(21, y + 16, 50, 8, "Cifrado :", true);
    QComboBox* mode = b.Combo(f.mode_id, 74, y + 14, 70, 12);
    for (const config::Encryption m : kChosenModes) {
      mode->addItem(QString::fromUtf8(config::EncryptionText(m)), static_cast<int>(m));
    }
    b.Label(21, y + 32, 50, 8, "CA :", true);
    QLineEdit* ca = b.Edit(f.ca_id, 74, y + 30, 270, 12);
    // The authorities' file counts only when the certificate is verified.
    QObject::connect(mode, &QComboBox::currentIndexChanged, ca, [mode, ca] {
      ca->setEnabled(mode->currentData().toInt() ==
                     static_cast<int>(config::Encryption::kStrict));
    });
    y += 58;
  }
  b.Label(10, y, 360, 40,
          "no: sin cifrado.  si: cifrado obligatorio, sin verificar el certificado del "
          "servidor.  estricto: cifrado con el certificado y el nombre del servidor "
          "verificados contra CA (vacío: las autoridades del sistema).",
          false);
}

// CONFIG_002, the "&Otros" page.
void BuildOtros(QWidget* page, const DialogUnits& units) {
  page->setObjectName(QStringLiteral("CONFIG_002"));
  page->resize(units.X(385), units.Y(179));
  TemplateBuilder b(page, units);
  b.Group(10, 3, 358, 65, " Funcionamiento y errores ");
  b.Label(27, 20, 83, 8, "Destinatario de correos :", true);
  b.Edit(100, 113, 18, 242, 12);
  b.Label(113, 33, 242, 8, "( a este correo se enviarán los problemas del proceso )",
          false);
  b.Label(15, 47, 95, 8, "Intervalo de actualización :", true);
  // Picture "9999": up to four digits, no sign.
  QLineEdit* interval = b.Edit(kIntervalId, 113, 46, 44, 12);
  interval->setMaxLength(4);
  interval->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,4}")), interval));
  b.Label(162, 47, 196, 8, "default=250 ciclos - aprox:10 segundos", false);

  b.Group(10, 72, 358, 50, " Tiempos de espera ");
  int y = 86;
  for (const LimitBinding& f : kLimitFields) {
    b.Label(15, y + 1, 95, 8, (std::string(f.key) + " :").c_str(), true);
    // Up to five digits, no sign: 0 to 99999 seconds.
    QLineEdit* seconds = b.Edit(f.id, 113, y, 44, 12);
    seconds->setMaxLength(5);
    seconds->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,5}")), seconds));
    b.Label(162, y + 1, 196, 8,
            ("segundos (0 = sin límite; default=" + std::to_string(f.default_seconds) + ")")
                .c_str(),
            false);
    y += 16;
  }
}

// ---- The problem mail: the "Co&rreo" page (CONFIG_004) ----------------------

constexpr FieldBinding kMailFields[] = {
    {ConfigDialog::kCorreo, 100, &config::TInicio::cServidorCorreo},
    {ConfigDialog::kCorreo, 101, &config::TInicio::cUsuarioCorreo},
    {ConfigDialog::kCorreo, 102, &config::TInicio::cClaveCorreo},
    {ConfigDialog::kCorreo, 103, &config::TInicio::cRemitente},
    {ConfigDialog::kCorreo, 104, &config::TInicio::cCACorreo},
};
constexpr int kMailPasswordId = 102;
constexpr int kRepeatId = 105;
constexpr int kTryMailId = 300;

void BuildCorreo(QWidget* page, const DialogUnits& units) {
  page->setObjectName(QStringLiteral("CONFIG_004"));
  page->resize(units.X(385), units.Y(179));
  TemplateBuilder b(page, units);
  b.Group(10, 3, 358, 150, " Correo de problemas ");
  b.Label(15, 20, 95, 8, "Servidor correo :", true);
  b.Edit(100, 113, 18, 242, 12);
  b.Label(113, 33, 242, 8, "( smtp://servidor:587 o smtps://servidor:465 )", false);
  b.Label(15, 47, 95, 8, "Usuario correo :", true);
  b.Edit(101, 113, 45, 242, 12);
  b.Label(15, 63, 95, 8, "Clave correo :", true);
  b.Edit(kMailPasswordId, 113, 61, 242, 12)->setEchoMode(QLineEdit::Password);
  b.Label(15, 79, 95, 8, "Remitente :", true);
  b.Edit(103, 113, 77, 242, 12);
  b.Label(15, 95, 95, 8, "CA correo :", true);
  b.Edit(104, 113, 93, 242, 12);
  b.Label(15, 111, 95, 8, "Repetir correo :", true);
  // Up to five digits, no sign: 0 to 99999 minutes.
  QLineEdit* minutes = b.Edit(kRepeatId, 113, 109, 44, 12);
  minutes->setMaxLength(5);
  minutes->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,5}")), minutes));
  b.Label(162, 111, 196, 8,
          ("minutos (0 = en cada ejecución; default=" +
           std::to_string(config::kDefaultRepetirCorreo) + ")")
              .c_str(),
          false);
  b.Button(kTryMailId, 113, 130, 80, 14, "Probar correo");
}

// Runs `body` with the cycle held; `release` runs even when `body` throws
// (a stop message may end the program through an exception in tests).
bool Held(const std::function<void()>& hold, const std::function<void()>& release,
          const std::function<bool()>& body) {
  struct Release {
    const std::function<void()>& release;
    ~Release() { release(); }
  };
  hold();
  Release guard{release};
  return body();
}

bool RunDialog(config::TInicio& ini, ui::Platform& platform,
               config::ConnectionChecker& checker, QWidget* parent) {
  ConfigDialog dialog(parent);
  dialog.Fill(ini);
  dialog.SetMailTrial([&dialog, &ini, &platform] { TryMail(dialog, ini, platform); });
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return false;
    // A field that cannot be stored is said, and the dialog opens again with
    // everything as typed.
    const std::string problem = dialog.Problem();
    if (!problem.empty()) {
      platform.Stop(problem, "ATENCION");
      continue;
    }
    // A refused save is said as such, and the dialog opens again as typed,
    // so that nothing typed is lost.
    if (ApplyConfirmed(dialog, ini, platform, checker)) return true;
  }
}

}  // namespace

ConfigDialog::ConfigDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CONFIG"));
  setWindowTitle(QStringLiteral("Conexiones"));
  setFont(DialogFont());
  const DialogUnits units(font());
  setFixedSize(units.X(453), units.Y(272));
  if (parent != nullptr) move(parent->mapToGlobal(QPoint(units.X(95), units.Y(33))));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("99"));
  tabs_->setGeometry(units.Rect(10, 6, 431, 234));
  pages_[kConexiones] = new QWidget;
  BuildConexiones(pages_[kConexiones], units);
  pages_[kOtros] = new QWidget;
  BuildOtros(pages_[kOtros], units);
  pages_[kCifrado] = new QWidget;
  BuildCifrado(pages_[kCifrado], units);
  tabs_->addTab(pages_[kConexiones], QStringLiteral("&Conexiones"));
  tabs_->addTab(pages_[kOtros], QStringLiteral("&Otros"));
  tabs_->addTab(pages_[kCifrado], QStringLiteral("C&ifrado"));
  pages_[kCorreo] = new QWidget;
  BuildCorreo(pages_[kCorreo], units);
  tabs_->addTab(pages_[kCorreo], QStringLiteral("Co&rreo"));
  connect(pages_[kCorreo]->findChild<QPushButton*>(QString::number(kTryMailId)),
          &QPushButton::clicked, this, [this] {
            if (mail_trial_) mail_trial_();
          });

  TemplateBuilder b(this, units);
  connect(b.Button(200, 10, 245, 65, 14, "Salir"), &QPushButton::clicked, this,
          &QDialog::reject);
  connect(b.Button(210, 80, 245, 65, 14, "Grabar"), &QPushButton::clicked, this,
          &QDialog::accept);
}

void ConfigDialog::Fill(const config::TInicio& ini) {
  // Trailing blanks are left out: a value padded to the full 200 characters
  // (as a first start leaves them) would leave no room to type, and saving
  // trims them anyway. setText keeps at most maxLength characters, so a longer
  // stored value is cut to the 200 the field holds.
  for (const FieldBinding& f : kTextFields) {
    const std::string& value = ini.*f.field;
    const size_t end = value.find_last_not_of(config::kBlankCharacters);
    Edit(f.page, f.id)->setText(
        QString::fromStdString(end == std::string::npos ? std::string() : value.substr(0, end + 1)));
  }
  Edit(kOtros, kIntervalId)->setText(QString::number(ini.nLapso));
  for (const LimitBinding& f : kLimitFields) {
    Edit(kOtros, f.id)->setText(QString::number(ini.*f.field));
  }
  // A file without the key keeps the data source's own setting: shown as a
  // blank choice, kept unless another is chosen.
  for (const SecurityBinding& f : kSecurityFields) {
    const config::ConnectionSecurity& security = ini.*f.field;
    QComboBox* mode = Mode(f.mode_id);
    const int unset = mode->findData(static_cast<int>(config::Encryption::kUnset));
    if (security.encryption == config::Encryption::kUnset && unset < 0) {
      mode->insertItem(0, QString(), static_cast<int>(config::Encryption::kUnset));
    } else if (security.encryption != config::Encryption::kUnset && unset >= 0) {
      mode->removeItem(unset);
    }
    mode->setCurrentIndex(mode->findData(static_cast<int>(security.encryption)));
    Edit(kCifrado, f.ca_id)->setText(QString::fromStdString(security.ca_file));
    Edit(kCifrado, f.ca_id)->setEnabled(security.encryption == config::Encryption::kStrict);
  }
  FillMail(ini);
  tabs_->setCurrentIndex(kConexiones);
}

void ConfigDialog::FillMail(const config::TInicio& ini) {
  for (const FieldBinding& f : kMailFields) {
    Edit(f.page, f.id)->setText(QString::fromStdString(config::Trim(ini.*f.field)));
  }
  Edit(kCorreo, kRepeatId)->setText(QString::number(ini.nRepetirCorreo));
}

void ConfigDialog::StoreMail(config::TInicio& ini) const {
  for (const FieldBinding& f : kMailFields) {
    ini.*f.field = config::Trim(Edit(f.page, f.id)->text().toStdString());
  }
  if (auto minutes = config::ParseSeconds(Edit(kCorreo, kRepeatId)->text().toStdString())) {
    ini.nRepetirCorreo = *minutes;
  }
}

std::string ConfigDialog::MailProblem() const {
  if (!config::ParseSeconds(Edit(kCorreo, kRepeatId)->text().toStdString())) {
    return std::string(config::kKeyRepetirCorreo) +
           ": indique un número de minutos entre 0 y 99999 (0 = en cada ejecución)";
  }
  return {};
}

void TryMail(const ConfigDialog& dialog, const config::TInicio& ini, ui::Platform& platform,
             const shell::MailTransportFactory& factory) {
  config::TInicio trial = ini;
  dialog.Store(trial);
  const shell::MailTrial outcome = shell::SendTestMail(trial, factory);
  if (outcome.ok) {
    platform.Information(outcome.text, "Probar correo");
  } else {
    platform.Stop(outcome.text, "Probar correo");
  }
}

void ConfigDialog::Store(config::TInicio& ini) const {
  for (const FieldBinding& f : kTextFields) {
    ini.*f.field = config::Trim(Edit(f.page, f.id)->text().toStdString());
  }
  // The validator lets through digits only, at most four: 0 to 9999.
  ini.nLapso = Edit(kOtros, kIntervalId)->text().toInt();
  for (const LimitBinding& f : kLimitFields) {
    if (auto seconds = config::ParseSeconds(Edit(kOtros, f.id)->text().toStdString())) {
      ini.*f.field = *seconds;
    }
  }
  for (const SecurityBinding& f : kSecurityFields) {
    config::ConnectionSecurity& security = ini.*f.field;
    security.encryption = static_cast<config::Encryption>(Mode(f.mode_id)->currentData().toInt());
    security.ca_file = config::Trim(Edit(kCifrado, f.ca_id)->text().toStdString());
  }
  StoreMail(ini);
}

std::string ConfigDialog::Problem() const {
  // A collation goes after COLLATE in every statement: a name only.
  for (auto [id, label] : {std::pair{108, "de origen"}, std::pair{107, "de destino"}}) {
    const std::string bad =
        config::CollationProblem(label, Edit(kConexiones, id)->text().toStdString());
    if (!bad.empty()) return bad;
  }
  for (const LimitBinding& f : kLimitFields) {
    if (!config::ParseSeconds(Edit(kOtros, f.id)->text().toStdString())) {
      return std::string(f.key) + ": indique un número de segundos entre 0 y " +
             std::to_string(config::kMaxTiempo) + " (0 = sin límite)";
    }
  }
  return MailProblem();
}

QLineEdit* ConfigDialog::Edit(Page page, int id) const {
  return pages_[page]->findChild<QLineEdit*>(QString::number(id),
                                              Qt::FindDirectChildrenOnly);
}

QComboBox* ConfigDialog::Mode(int id) const {
  return pages_[kCifrado]->findChild<QComboBox*>(QString::number(id),
                                                 Qt::FindDirectChildrenOnly);
}

bool ApplyConfirmed(const ConfigDialog& dialog, config::TInicio& ini,
                    ui::Platform& platform, config::ConnectionChecker& checker) {
  // The values are in force even when Actualizar refuses to save them.
  dialog.Store(ini);
  // A refused save wrote nothing: said after Actualizar's own reason, never
  // as saved.
  if (!ini.Actualizar(platform, checker)) {
    platform.Stop("No se grabaron los datos", "ATENCION");
    return false;
  }
  platform.Information("Datos fueron actualizados", "ATENCION");
  return true;
}

bool PIDECONFIG(config::TInicio& ini, ui::Platform& platform,
                config::ConnectionChecker& checker, ui::Timer* cycle_timer,
                QWidget* parent, std::chrono::milliseconds period) {
  // Only a running timer is held and started again: the dialog must not start
  // a scheduler that was not running.
  const bool running = cycle_timer != nullptr && cycle_timer->IsActive();
  return Held([&] { if (running) cycle_timer->Stop(); },
              [&] { if (running) cycle_timer->Start(period); },
              [&] { return RunDialog(ini, platform, checker, parent); });
}

bool PIDECONFIG(config::TInicio& ini, ui::Platform& platform,
                config::ConnectionChecker& checker, shell::CycleScheduler& scheduler,
                QWidget* parent) {
  return Held([&] { scheduler.Suspend(); }, [&] { scheduler.Resume(); },
              [&] { return RunDialog(ini, platform, checker, parent); });
}

}  // namespace qtface
