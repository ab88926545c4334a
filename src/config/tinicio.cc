#include "config/tinicio.h"

#include <iterator>
#include <optional>

#include "config/cipher.h"
#include "config/collation.h"
#include "config/credentials.h"
#include "config/codepage.h"
#include "config/ini_file.h"
#include "config/log_file.h"
#include "config/text.h"
#include "platform/platform.h"

namespace config {

namespace {

// Not empty, and matching no real modality.
const std::string kModalityPlaceholder = "\x05 \x05 \x05";

// The enciphered keys, in the order of the file and of loading and saving.
struct CipheredKey {
  const char* section;
  const char* key;
  std::string TInicio::*field;
  bool required;
};

const CipheredKey kCipheredKeys[] = {
    {kSectionOrigin, "DSN", &TInicio::cDSN, true},
    {kSectionOrigin, "USR", &TInicio::cUser, true},
    {kSectionOrigin, "PSW", &TInicio::cPassword, true},
    {kSectionOrigin, "COLL", &TInicio::cCollationOrigen, false},
    {kSectionDestination, "DSN", &TInicio::cDSNDestino, true},
    {kSectionDestination, "USR", &TInicio::cUserDestino, true},
    {kSectionDestination, "PSW", &TInicio::cPasswordDestino, true},
    {kSectionDestination, "DB", &TInicio::BaseDestino, true},
    {kSectionDestination, "COLL", &TInicio::cCollation, true},
    {kSectionOther, kKeyClaveCorreo, &TInicio::cClaveCorreo, false},
};

// The mail's keys held in clear; each is written only when it has a value or
// the file already holds it, so that a save adds no empty keys.
struct ClearKey {
  const char* key;
  std::string TInicio::*field;
};
const ClearKey kMailKeys[] = {
    {kKeyServidorCorreo, &TInicio::cServidorCorreo},
    {kKeyUsuarioCorreo, &TInicio::cUsuarioCorreo},
    {kKeyRemitente, &TInicio::cRemitente},
    {kKeyCaCorreo, &TInicio::cCACorreo},
};

constexpr const char* kKeyDestinatario = "Destinatario";
constexpr const char* kKeyLapso = "Intervalo de Actualizacion";
constexpr const char* kKeyListaVenta = "Lista venta";
constexpr const char* kKeyListaCompra = "Lista compra";
constexpr const char* kKeyListaInterna = "Lista interna";

bool AnyRequiredBlank(const TInicio& o) {
  for (const CipheredKey& k : kCipheredKeys) {
    if (k.required && IsBlank(o.*k.field)) return true;
  }
  return false;
}

// The credential that stands in for `key`, or null.
const CredentialName* CredentialFor(const CipheredKey& key) {
  for (const CredentialName& credential : kCredentialNames) {
    if (CredentialField(credential) == key.field) return &credential;
  }
  return nullptr;
}

bool SuppliedByCredential(const TInicio& o, const CipheredKey& key) {
  const CredentialName* credential = CredentialFor(key);
  if (!credential) return false;
  for (const std::string& name : o.aCredenciales) {
    if (name == credential->name) return true;
  }
  return false;
}

// The stored form of a value, in bytes of the file, that a read gives back
// whole: kIniMaxValueLength. An enciphered value takes two digits per byte.
bool FitsTheFile(const std::string& stored) { return stored.size() <= kIniMaxValueLength; }

// The refusal of a value too long to read back unchanged.
std::string TooLong(const std::string& key, size_t limit) {
  return key + ": a lo más " + std::to_string(limit) +
         " caracteres. Grabación no se efectuó";
}

// The stop text of a time limit out of range.
std::string LimitRefusal(const char* key) {
  return std::string(key) + ": un número de segundos entre 0 y " + std::to_string(kMaxTiempo) +
         " (0 = sin límite). Grabación no se efectuó";
}

}  // namespace

std::vector<std::string> CollationProblems(const TInicio& ini) {
  std::vector<std::string> problems;
  for (auto [label, value] : {std::pair{"de origen", &ini.cCollationOrigen},
                              std::pair{"de destino", &ini.cCollation}}) {
    std::string bad = CollationProblem(label, *value);
    if (!bad.empty()) problems.push_back(std::move(bad));
  }
  return problems;
}

std::vector<std::string> EncryptionProblems(const IniFile& ini) {
  std::vector<std::string> problems;
  for (const char* section : {kSectionOrigin, kSectionDestination}) {
    EncryptionSetting setting = ReadEncryption(section, ini.GetString(section, kKeyCifrado));
    if (!setting.problem.empty()) problems.push_back(std::move(setting.problem));
  }
  return problems;
}

std::optional<int> ParseSeconds(const std::string& text) {
  const std::string digits = Trim(text);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(digits);
}

TimeLimits ReadTimeLimits(const IniFile& ini) {
  TimeLimits limits;
  for (auto [key, target] : {std::pair{kKeyTiempoConexion, &limits.login},
                             std::pair{kKeyTiempoConsulta, &limits.query}}) {
    const std::string stored = ini.GetString(kSectionOther, key);
    if (IsBlank(stored)) continue;
    if (const std::optional<int> seconds = ParseSeconds(stored)) {
      *target = *seconds;
    } else {
      limits.problems.push_back(std::string(key) + " = \"" + stored +
                                "\" no es un número de segundos; se usa " +
                                std::to_string(*target));
    }
  }
  return limits;
}

// A whole number from `low` to `high` stored under `key` of "OTROS";
// `what` says in the problem text what the number counts.
NumberSetting ReadWholeNumber(const IniFile& ini, const char* key, int fallback, int low,
                              int high, const std::string& what) {
  NumberSetting setting{fallback, {}};
  const std::string stored = ini.GetString(kSectionOther, key);
  if (IsBlank(stored)) return setting;
  const std::optional<int> number = ParseSeconds(stored);
  if (number && *number >= low && *number <= high) {
    setting.value = *number;
  } else {
    setting.problem = std::string(key) + " = \"" + stored + "\" no es un número de " + what +
                      "; se usa " + std::to_string(fallback);
  }
  return setting;
}

NumberSetting ReadRetryWait(const IniFile& ini) {
  return ReadWholeNumber(ini, kKeyReintentarPedidos, kDefaultReintentarPedidos, 0, 99999,
                         "minutos");
}

NumberSetting ReadOrdersPerCycle(const IniFile& ini) {
  // 0 would never import an order.
  return ReadWholeNumber(ini, kKeyPedidosPorCiclo, kDefaultPedidosPorCiclo, 1,
                         kMaxPedidosPorCiclo,
                         "pedidos entre 1 y " + std::to_string(kMaxPedidosPorCiclo));
}

NumberSetting ReadMailRepeat(const IniFile& ini) {
  return ReadWholeNumber(ini, kKeyRepetirCorreo, kDefaultRepetirCorreo, 0, 99999, "minutos");
}

NumberSetting ReadRecordDays(const IniFile& ini) {
  return ReadWholeNumber(ini, kKeyDiasRegistros, kDefaultDiasRegistros, 0, 99999, "días");
}

std::filesystem::path TInicio::IniPath() const {
  return std::filesystem::path(cRuta + cIniFile);
}

TInicio TInicio::New(const std::filesystem::path& program_dir,
                     ui::Platform& platform, bool& lOk) {
  return New(program_dir, CredentialsDirectoryFromEnvironment(), platform, lOk);
}

TInicio TInicio::New(const std::filesystem::path& program_dir,
                     const std::filesystem::path& credentials_dir, ui::Platform& platform,
                     bool& lOk) {
  TInicio o;
  o.nLapso = kDefaultLapso;
  o.cIniFile = kIniFileName;
  // The directory as given, case kept, with one trailing separator.
  std::string dir = program_dir.string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = ".";
  o.cRuta = dir == "/" ? dir : dir + "/";
  o.cModalidad = kModalityPlaceholder;
  o.cEmpresa = "01";
  o.cSucursal = o.cBodega = o.cLista = "   ";
  o.cCollation.clear();
  o.cCollationOrigen.clear();

  IniFile ini(o.IniPath());
  // A missing file reads as one without keys; one that exists but cannot be
  // read is said so (the save will refuse to overwrite it).
  const bool loaded = ini.Load();
  if (!loaded && !ini.load_error().empty()) {
    platform.Stop("No se pudo leer " + o.IniPath().string() + " (" + ini.load_error() + ")",
                  "ATENCION");
  }
  // A new configuration is encrypted; a file written before the key existed
  // keeps what its data sources say until the key is set.
  const bool new_file = !loaded && ini.load_error().empty();
  for (auto [section, security] : {std::pair{kSectionOrigin, &o.oCifradoOrigen},
                                   std::pair{kSectionDestination, &o.oCifradoDestino}}) {
    security->encryption =
        new_file ? Encryption::kRequired
                 : ReadEncryption(section, ini.GetString(section, kKeyCifrado)).encryption;
    security->ca_file = Trim(ini.GetString(section, kKeyCA));
  }
  for (const CipheredKey& k : kCipheredKeys) {
    o.*k.field = ini.GetString(k.section, k.key);
  }
  o.cDestinatario = ini.GetString(kSectionOther, kKeyDestinatario);
  o.nLapso = ini.GetInt(kSectionOther, kKeyLapso);
  o.ListaVenta = ini.GetString(kSectionOther, kKeyListaVenta);
  o.ListaCompra = ini.GetString(kSectionOther, kKeyListaCompra);
  o.ListaInterna = ini.GetString(kSectionOther, kKeyListaInterna);
  const TimeLimits limits = ReadTimeLimits(ini);
  o.nTiempoConexion = limits.login;
  o.nTiempoConsulta = limits.query;
  o.nReintentarPedidos = ReadRetryWait(ini).value;
  o.nPedidosPorCiclo = ReadOrdersPerCycle(ini).value;
  o.cComandoCorreo = Trim(ini.GetString(kSectionOther, kKeyComandoCorreo));
  for (const ClearKey& k : kMailKeys) o.*k.field = Trim(ini.GetString(kSectionOther, k.key));
  o.nRepetirCorreo = ReadMailRepeat(ini).value;
  o.nDiasRegistros = ReadRecordDays(ini).value;

  // Credentials stand in for the file's values; the file may lack them.
  std::vector<std::pair<std::string TInicio::*, std::string>> credentials;
  for (const CredentialName& credential : kCredentialNames) {
    std::string TInicio::*field = CredentialField(credential);
    if (!field) continue;
    std::string value, error;
    if (ReadCredential(credentials_dir, credential.name, value, error)) {
      credentials.emplace_back(field, Trim(value));
      o.aCredenciales.push_back(credential.name);
      // Blank-checked and deciphered like the file's value, then replaced.
      o.*field = "X";
    } else if (!error.empty()) {
      platform.Stop("No se pudo leer la credencial " + std::string(credential.name) + " (" +
                        error + ")",
                    "ATENCION");
    }
  }

  // The check is made on the stored text, before deciphering.
  if (AnyRequiredBlank(o)) {
    o.aCredenciales.clear();
    const std::string blank200(200, ' ');
    const std::string blank8(8, ' ');
    for (const CipheredKey& k : kCipheredKeys) o.*k.field = blank200;
    o.cDestinatario = blank200;
    o.nLapso = kDefaultLapso;
    o.ListaVenta = o.ListaCompra = o.ListaInterna = blank8;
    platform.Stop("Conexiones no definidas", "ATENCION");
    lOk = false;
    return o;
  }

  for (const CipheredKey& k : kCipheredKeys) {
    o.*k.field = Encriptar(Trim(o.*k.field), 2);
  }
  for (auto& [field, value] : credentials) o.*field = std::move(value);
  o.cDestinatario = Trim(o.cDestinatario);
  if (o.nLapso == 0) o.nLapso = kDefaultLapso;
  o.ListaVenta = Trim(o.ListaVenta);
  o.ListaCompra = Trim(o.ListaCompra);
  o.ListaInterna = Trim(o.ListaInterna);
  // A collation that is not a name is kept, so that the dialog shows it for
  // correction; the cycles refuse to run with it.
  for (const std::string& bad : CollationProblems(o)) platform.Stop(bad, "ATENCION");
  for (const std::string& bad : EncryptionProblems(ini)) platform.Stop(bad, "ATENCION");
  lOk = true;
  return o;
}

bool TInicio::Actualizar(ui::Platform& platform, ConnectionChecker& checker) {
  for (const CipheredKey& k : kCipheredKeys) this->*k.field = Trim(this->*k.field);
  cDestinatario = Trim(cDestinatario);
  if (nLapso == 0) nLapso = kDefaultLapso;
  ListaVenta = Trim(ListaVenta);
  ListaCompra = Trim(ListaCompra);
  ListaInterna = Trim(ListaInterna);
  for (const ClearKey& k : kMailKeys) this->*k.field = Trim(this->*k.field);

  if (nRepetirCorreo < 0 || nRepetirCorreo > 99999) {
    platform.Stop(std::string(kKeyRepetirCorreo) +
                      ": un número de minutos entre 0 y 99999 (0 = en cada ejecución). "
                      "Grabación no se efectuó",
                  "ATENCION");
    return false;
  }

  for (auto [key, seconds] : {std::pair{kKeyTiempoConexion, nTiempoConexion},
                              std::pair{kKeyTiempoConsulta, nTiempoConsulta}}) {
    if (seconds < 0 || seconds > kMaxTiempo) {
      platform.Stop(LimitRefusal(key), "ATENCION");
      return false;
    }
  }

  if (AnyRequiredBlank(*this)) {
    platform.Stop("Debe completar todos los datos. Grabación no se efectuó",
                  "ATENCION");
    return false;
  }

  // A collation goes after COLLATE in every statement: only a name is saved.
  if (const std::vector<std::string> bad = CollationProblems(*this); !bad.empty()) {
    platform.Stop(bad.front() + ". Grabación no se efectuó", "ATENCION");
    return false;
  }

  // Every value must survive the file's code page: a character replaced on
  // the way would save a password or name other than the one just tested.
  std::string stored[std::size(kCipheredKeys)];
  bool storable = true;
  for (size_t i = 0; i < std::size(kCipheredKeys); ++i) {
    std::optional<std::string> hex = EncipherValue(this->*kCipheredKeys[i].field);
    if (!hex) storable = false;
    else stored[i] = *hex;
  }
  oCifradoOrigen.ca_file = Trim(oCifradoOrigen.ca_file);
  oCifradoDestino.ca_file = Trim(oCifradoDestino.ca_file);
  for (const std::string* clear : {&cDestinatario, &ListaVenta, &ListaCompra, &ListaInterna,
                                   &oCifradoOrigen.ca_file, &oCifradoDestino.ca_file}) {
    if (!ToCp1252(*clear)) storable = false;
  }
  for (const ClearKey& k : kMailKeys) {
    if (!ToCp1252(this->*k.field)) storable = false;
  }
  if (!storable) {
    platform.Stop(
        "Los datos contienen caracteres que no se pueden grabar. Grabación no "
        "se efectuó",
        "ATENCION");
    return false;
  }
  // Every value must read back whole: a read gives at most
  // kIniMaxValueLength bytes, two hexadecimal digits per enciphered byte.
  for (size_t i = 0; i < std::size(kCipheredKeys); ++i) {
    if (!FitsTheFile(stored[i])) {
      platform.Stop(TooLong(std::string("[") + kCipheredKeys[i].section + "] " +
                                kCipheredKeys[i].key,
                            kIniMaxValueLength / 2),
                    "ATENCION");
      return false;
    }
  }
  for (auto [key, clear] : {std::pair{kKeyDestinatario, &cDestinatario},
                            std::pair{kKeyListaVenta, &ListaVenta},
                            std::pair{kKeyListaCompra, &ListaCompra},
                            std::pair{kKeyListaInterna, &ListaInterna},
                            std::pair{kKeyCA, &oCifradoOrigen.ca_file},
                            std::pair{kKeyCA, &oCifradoDestino.ca_file}}) {
    if (!FitsTheFile(*ToCp1252(*clear))) {
      platform.Stop(TooLong(key, kIniMaxValueLength), "ATENCION");
      return false;
    }
  }
  for (const ClearKey& k : kMailKeys) {
    if (!FitsTheFile(*ToCp1252(this->*k.field))) {
      platform.Stop(TooLong(k.key, kIniMaxValueLength), "ATENCION");
      return false;
    }
  }

  // The file is read before anything else: one that exists but cannot be
  // read is never rewritten, since what it holds besides these keys (the
  // mail command, the metrics address, an operator's own keys) would be lost.
  IniFile ini(IniPath());
  if (!ini.Load() && !ini.load_error().empty()) {
    platform.Stop("No se pudo leer " + IniPath().string() + " (" + ini.load_error() +
                      "): no se sobrescribe. Grabación no se efectuó",
                  "ATENCION");
    return false;
  }

  // A save ends the current connection; the next cycle opens a new one.
  if (oODBC) {
    checker.EndConnection(oODBC);
    oODBC.reset();
  }

  // The password is never shown in clear.
  if (!checker.CanConnect(cDSN, cUser, cPassword, oCifradoOrigen)) {
    platform.Stop("Fallo de conexion hacia origen : " + cDSN + " " + cUser +
                      " " + kMaskedPassword,
                  "Stop");
    return false;
  }
  if (!checker.CanConnect(cDSNDestino, cUserDestino, cPasswordDestino, oCifradoDestino)) {
    platform.Stop("Fallo de conexion hacia destino : " + cDSNDestino + " " +
                      cUserDestino + " " + kMaskedPassword,
                  "Stop");
    return false;
  }

  // Passwords to be kept as credentials are written first: the file then
  // holds none, and a failure leaves the file as it was.
  std::string error;
  std::vector<bool> in_file(std::size(kCipheredKeys), true);
  for (size_t i = 0; i < std::size(kCipheredKeys); ++i) {
    const CipheredKey& k = kCipheredKeys[i];
    const CredentialName* credential = CredentialFor(k);
    // A value that came from a credential is not the file's to hold.
    if (SuppliedByCredential(*this, k)) in_file[i] = false;
    if (cGrabarCredenciales.empty() || !credential || !credential->secret) continue;
    // An optional password left empty (no mail login) is no credential.
    if (!k.required && (this->*k.field).empty()) continue;
    if (!WriteCredential(cGrabarCredenciales, credential->name, this->*k.field, error)) {
      platform.Stop("No se pudo grabar la credencial " + std::string(credential->name) + " (" +
                        error + "). Grabación no se efectuó",
                    "ATENCION");
      return false;
    }
    in_file[i] = false;
    ini.SetString(k.section, k.key, "");
  }
  for (size_t i = 0; i < std::size(kCipheredKeys); ++i) {
    if (!in_file[i]) continue;
    const CipheredKey& k = kCipheredKeys[i];
    // An optional key of "OTROS" (the mail's password) is not added empty.
    if (std::string(k.section) == kSectionOther && stored[i].empty() &&
        ini.GetString(k.section, k.key).empty()) {
      continue;
    }
    ini.SetString(k.section, k.key, stored[i]);
  }
  for (const ClearKey& k : kMailKeys) {
    if (!(this->*k.field).empty() || !ini.GetString(kSectionOther, k.key).empty()) {
      ini.SetString(kSectionOther, k.key, this->*k.field);
    }
  }
  if (nRepetirCorreo != kDefaultRepetirCorreo ||
      !ini.GetString(kSectionOther, kKeyRepetirCorreo).empty()) {
    ini.SetInt(kSectionOther, kKeyRepetirCorreo, nRepetirCorreo);
  }
  ini.SetString(kSectionOther, kKeyDestinatario, cDestinatario);
  ini.SetInt(kSectionOther, kKeyLapso, nLapso);
  ini.SetString(kSectionOther, kKeyListaVenta, ListaVenta);
  ini.SetString(kSectionOther, kKeyListaCompra, ListaCompra);
  ini.SetString(kSectionOther, kKeyListaInterna, ListaInterna);
  ini.SetInt(kSectionOther, kKeyTiempoConexion, nTiempoConexion);
  ini.SetInt(kSectionOther, kKeyTiempoConsulta, nTiempoConsulta);
  // A file without the key keeps it absent (its data sources decide).
  for (auto [section, security] : {std::pair{kSectionOrigin, &oCifradoOrigen},
                                   std::pair{kSectionDestination, &oCifradoDestino}}) {
    if (security->encryption != Encryption::kUnset) {
      ini.SetString(section, kKeyCifrado, EncryptionText(security->encryption));
    }
    if (!security->ca_file.empty() || !ini.GetString(section, kKeyCA).empty()) {
      ini.SetString(section, kKeyCA, security->ca_file);
    }
  }
  if (!ini.Save(&error)) {
    platform.Stop("No se pudo grabar la configuración (" + error +
                      "). Grabación no se efectuó",
                  "ATENCION");
    return false;
  }

  platform.Information(
      "Su configuración fue grabada. Reingrese al sistema para que sus "
      "cambios tomen efecto",
      "ATENCION");
  return true;
}

}  // namespace config
